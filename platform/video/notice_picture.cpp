/*
 * Turns lines of text into an RGB picture by setting pixels from font bitmaps. The picture is
 * cleared to black first, then the glyphs are loaded, and each line is wrapped and drawn from the
 * top down. Nothing is kept between calls, so each call reads the font file again.
 */
#include "platform/video/notice_picture.h"

#include <fstream>

#include "display/krom_layout.h"
#include "platform/video/gs_host.h"

namespace {

constexpr int NOTICE_GLYPH_WIDTH = 8;
constexpr int NOTICE_LINE_HEIGHT = 20;
constexpr int NOTICE_LEFT = 16;
constexpr int NOTICE_TOP = 48;
constexpr size_t NOTICE_COLUMNS = (TV_WIDTH - 2 * NOTICE_LEFT) / NOTICE_GLYPH_WIDTH;

// The ASCII glyphs (0x21-0x7F) of the ROM font, empty when the file is not one.
std::vector<u8> readAsciiGlyphs(const std::string& romFont) {
  std::ifstream file(romFont, std::ios::binary);
  std::vector<u8> glyphs(ROM_ASCII_BYTES);
  if (!file.seekg(ROM_ASCII_OFFSET) ||
      !file.read(reinterpret_cast<char*>(glyphs.data()), static_cast<std::streamsize>(glyphs.size())))
    return {};
  return glyphs;
}

// A line cut into pieces of at most NOTICE_COLUMNS characters, at a blank where there is one.
std::vector<std::string> wrapLine(const std::string& line) {
  std::vector<std::string> pieces;
  std::string rest = line;
  while (rest.size() > NOTICE_COLUMNS) {
    // The search includes index NOTICE_COLUMNS, so a blank right after 76 characters still allows
    // a full piece.
    size_t cut = rest.rfind(' ', NOTICE_COLUMNS);
    // Cutting at a blank at index 0 would give an empty piece.
    if (cut == std::string::npos || cut == 0) cut = NOTICE_COLUMNS;
    pieces.push_back(rest.substr(0, cut));
    rest = rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
  }
  // An empty line yields one empty piece, which keeps its row as a gap.
  pieces.push_back(rest);
  return pieces;
}

void drawGlyph(const std::vector<u8>& glyphs, unsigned char c, int x, int y, std::vector<u8>* rgb) {
  if (c < 0x20 || c > 0x7E) c = '?';
  if (c == ' ') return;
  // The table starts at 0x21, so blanks must have returned by now; 'A' (0x41) is glyph 32.
  const u8* glyph = glyphs.data() + (c - 0x21) * ROM_ASCII_GLYPH_BYTES;
  for (int row = 0; row < ROM_ASCII_GLYPH_BYTES; ++row) {
    for (int column = 0; column < NOTICE_GLYPH_WIDTH; ++column) {
      if ((glyph[row] & (0x80 >> column)) == 0) continue;
      size_t at = (static_cast<size_t>(y + row) * TV_WIDTH + static_cast<size_t>(x + column)) * 3;
      (*rgb)[at] = (*rgb)[at + 1] = (*rgb)[at + 2] = 0xFF;
    }
  }
}

}  // namespace

void renderNoticePicture(const std::vector<std::string>& lines, const std::string& romFont,
                         std::vector<u8>* rgb) {
  rgb->assign(static_cast<size_t>(TV_WIDTH) * TV_HEIGHT * 3, 0);
  std::vector<u8> glyphs = readAsciiGlyphs(romFont);
  if (glyphs.empty()) return;
  int y = NOTICE_TOP;
  for (const std::string& line : lines) {
    for (const std::string& piece : wrapLine(line)) {
      // Rows start at 48 and step by 20, so the twentieth, at 428, just fits in 448; later text is
      // dropped.
      if (y + NOTICE_LINE_HEIGHT > TV_HEIGHT) return;
      for (size_t i = 0; i < piece.size(); ++i) {
        drawGlyph(glyphs, static_cast<unsigned char>(piece[i]),
                  NOTICE_LEFT + static_cast<int>(i) * NOTICE_GLYPH_WIDTH, y, rgb);
      }
      y += NOTICE_LINE_HEIGHT;
    }
  }
}
