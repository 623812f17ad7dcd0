// Build-time generator of the host console's ROM font (rom0:KROM) and of FONTX2 font files for
// the demo console, all from GNU Unifont's Japanese hex file:
//   krom HEXFILE rom OUT          the ROM font file
//   krom HEXFILE fontx2-ascii OUT  a single-byte FONTX2 file (8 x 16, codes 0-255)
//   krom HEXFILE fontx2-kanji OUT  a double-byte FONTX2 file (16 x 16, every Shift-JIS block)
// Each Shift-JIS code is mapped to Unicode with iconv (CP932, the console's Shift-JIS).
#include <iconv.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/krom_layout.h"

namespace {

// A Unifont glyph: 16 rows of up to 16 pixels, the leftmost pixel in bit 15.
using Glyph = std::array<u16, 16>;

// Code points whose Unifont glyph is 8 pixels wide.
std::set<u32> halfWidth;

std::map<u32, Glyph> readHexFile(const char* path) {
  std::map<u32, Glyph> glyphs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    u32 codePoint = static_cast<u32>(std::strtoul(line.substr(0, colon).c_str(), nullptr, 16));
    std::string bits = line.substr(colon + 1);
    while (!bits.empty() && (bits.back() == '\r' || bits.back() == ' ')) bits.pop_back();
    Glyph glyph{};
    if (bits.size() == 32) {
      // Half-width glyphs keep their 8 columns at the left (findGlyph centres them in full-width cells).
      for (int r = 0; r < 16; ++r)
        glyph[r] = static_cast<u16>(std::strtoul(bits.substr(2 * r, 2).c_str(), nullptr, 16) << 8);
      halfWidth.insert(codePoint);
    } else if (bits.size() == 64) {
      for (int r = 0; r < 16; ++r)
        glyph[r] = static_cast<u16>(std::strtoul(bits.substr(4 * r, 4).c_str(), nullptr, 16));
    } else {
      continue;
    }
    glyphs[codePoint] = glyph;
  }
  return glyphs;
}

// The Unicode code point of a Shift-JIS character (one or two bytes), or 0 when it has none.
u32 toUnicode(iconv_t cd, const u8* bytes, size_t length) {
  char in[2] = {static_cast<char>(bytes[0]), length > 1 ? static_cast<char>(bytes[1]) : '\0'};
  u8 out[8] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  size_t inLeft = length, outLeft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || outLeft != 4) return 0;
  return static_cast<u32>(out[0]) << 24 | static_cast<u32>(out[1]) << 16 | static_cast<u32>(out[2]) << 8 |
         out[3];
}

// The glyph of a Shift-JIS code, or false when it has none. A double-byte code is a full-width
// character: a glyph Unifont draws 8 pixels wide (the pad symbols, Greek and Cyrillic letters) is
// centred in the 16-pixel cell instead of hugging its left half.
bool findGlyph(const std::map<u32, Glyph>& glyphs, iconv_t cd, u16 code, bool doubleByte, Glyph* glyph) {
  u8 bytes[2] = {static_cast<u8>(doubleByte ? code >> 8 : code), static_cast<u8>(code)};
  u32 codePoint = toUnicode(cd, bytes, doubleByte ? 2 : 1);
  if (codePoint == 0) return false;
  auto it = glyphs.find(codePoint);
  if (it == glyphs.end()) return false;
  *glyph = it->second;
  if (doubleByte && halfWidth.count(codePoint)) {
    for (u16& row : *glyph) row = static_cast<u16>(row >> 4);
  }
  return true;
}

int countBits(u16 row) {
  return __builtin_popcount(row);
}

// A ROM kanji glyph has 15 of Unifont's 16 rows. Drop a blank edge row when there is one (the
// bottom first: most glyphs leave it empty), else a row that repeats its neighbour (a stroke's
// thickness, invisible to lose), else the row with the fewest pixels.
std::vector<u16> dropOneRow(const Glyph& glyph) {
  int drop = -1;
  if (glyph[15] == 0) {
    drop = 15;
  } else if (glyph[0] == 0) {
    drop = 0;
  } else {
    for (int r = 1; r < 15 && drop < 0; ++r) {
      if (glyph[r] == glyph[r - 1] || glyph[r] == glyph[r + 1]) drop = r;
    }
    if (drop < 0) {
      drop = 15;
      for (int r = 0; r < 16; ++r) {
        if (countBits(glyph[r]) < countBits(glyph[drop])) drop = r;
      }
    }
  }
  std::vector<u16> rows;
  for (int r = 0; r < 16; ++r) {
    if (r != drop) rows.push_back(glyph[r]);
  }
  return rows;
}

// A ROM single-byte glyph. The loader places the ROM's single-byte glyphs one byte past their
// slots in the font image, so a glyph's first image byte is the previous glyph's last ROM row and
// the renderer shows that row twice at the top, then ROM rows 0 to 13. The last ROM row is
// therefore always blank, and ROM rows 0 to 13 carry Unifont's rows 2 to 15 (rows 0 and 1 are
// Unifont's blank space above the capitals; a glyph that uses row 1, the grave accent, keeps it
// and gives up its blank bottom row instead).
std::vector<u16> romAsciiRows(const Glyph& glyph) {
  int first = glyph[1] != 0 && glyph[15] == 0 ? 1 : 2;
  std::vector<u16> rows;
  for (int r = first; r < first + 14; ++r) rows.push_back(glyph[r]);
  rows.push_back(0);
  return rows;
}

bool writeFile(const char* path, const std::vector<u8>& data) {
  std::string temporary = std::string(path) + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

std::vector<u8> buildRom(const std::map<u32, Glyph>& glyphs, iconv_t cd) {
  std::vector<u8> rom(ROM_FILE_BYTES, 0);
  size_t at = 0;
  for (const KanjiBlock& block : romKanjiBlocks) {
    for (int code = block.first; code <= block.last; ++code) {
      Glyph glyph;
      if (findGlyph(glyphs, cd, static_cast<u16>(code), true, &glyph)) {
        std::vector<u16> rows = dropOneRow(glyph);
        for (int r = 0; r < 15; ++r) {
          rom[at + 2 * r] = static_cast<u8>(rows[r] >> 8);
          rom[at + 2 * r + 1] = static_cast<u8>(rows[r]);
        }
      }
      at += ROM_KANJI_GLYPH_BYTES;
    }
  }
  for (int i = 0; i < ROM_ASCII_GLYPHS; ++i) {
    Glyph glyph;
    if (!findGlyph(glyphs, cd, static_cast<u16>(0x21 + i), false, &glyph)) continue;
    std::vector<u16> rows = romAsciiRows(glyph);
    for (int r = 0; r < 15; ++r)
      rom[ROM_ASCII_OFFSET + i * ROM_ASCII_GLYPH_BYTES + r] = static_cast<u8>(rows[r] >> 8);
  }
  return rom;
}

void putHeader(std::vector<u8>* out, const char* name, int width, int height, int codeType) {
  out->insert(out->end(), {'F', 'O', 'N', 'T', 'X', '2'});
  char fontName[8] = {};
  std::memcpy(fontName, name, std::min<size_t>(8, std::strlen(name)));
  out->insert(out->end(), fontName, fontName + 8);
  out->push_back(static_cast<u8>(width));
  out->push_back(static_cast<u8>(height));
  out->push_back(static_cast<u8>(codeType));
}

std::vector<u8> buildFontx2Ascii(const std::map<u32, Glyph>& glyphs, iconv_t cd) {
  std::vector<u8> out;
  putHeader(&out, "UNIFONT", 8, 16, 0);
  for (int code = 0; code < 256; ++code) {
    Glyph glyph{};
    if (code >= 0x20) findGlyph(glyphs, cd, static_cast<u16>(code), false, &glyph);
    for (int r = 0; r < 16; ++r) out.push_back(static_cast<u8>(glyph[r] >> 8));
  }
  return out;
}

// Every Shift-JIS double-byte range: lead bytes 0x81-0x9F and 0xE0-0xFC, each in two blocks
// around the unused trail byte 0x7F.
std::vector<u8> buildFontx2Kanji(const std::map<u32, Glyph>& glyphs, iconv_t cd) {
  std::vector<KanjiBlock> blocks;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    blocks.push_back({static_cast<u16>(lead << 8 | 0x40), static_cast<u16>(lead << 8 | 0x7E)});
    blocks.push_back({static_cast<u16>(lead << 8 | 0x80), static_cast<u16>(lead << 8 | 0xFC)});
  }
  std::vector<u8> out;
  putHeader(&out, "UNIFONTK", 16, 16, 1);
  out.push_back(static_cast<u8>(blocks.size()));
  for (const KanjiBlock& block : blocks) {
    out.insert(out.end(), {static_cast<u8>(block.first), static_cast<u8>(block.first >> 8),
                           static_cast<u8>(block.last), static_cast<u8>(block.last >> 8)});
  }
  for (const KanjiBlock& block : blocks) {
    for (int code = block.first; code <= block.last; ++code) {
      Glyph glyph{};
      findGlyph(glyphs, cd, static_cast<u16>(code), true, &glyph);
      for (u16 row : glyph) {
        out.push_back(static_cast<u8>(row >> 8));
        out.push_back(static_cast<u8>(row));
      }
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s HEXFILE rom|fontx2-ascii|fontx2-kanji OUT\n", argv[0]);
    return 2;
  }
  std::map<u32, Glyph> glyphs = readHexFile(argv[1]);
  if (glyphs.empty()) {
    std::fprintf(stderr, "%s: no glyphs in %s\n", argv[0], argv[1]);
    return 1;
  }
  iconv_t cd = iconv_open("UCS-4BE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UCS-4BE", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "%s: no Shift-JIS conversion available\n", argv[0]);
    return 1;
  }
  std::vector<u8> data;
  std::string kind = argv[2];
  if (kind == "rom") {
    data = buildRom(glyphs, cd);
  } else if (kind == "fontx2-ascii") {
    data = buildFontx2Ascii(glyphs, cd);
  } else if (kind == "fontx2-kanji") {
    data = buildFontx2Kanji(glyphs, cd);
  } else {
    std::fprintf(stderr, "%s: unknown kind %s\n", argv[0], argv[2]);
    return 2;
  }
  iconv_close(cd);
  if (!writeFile(argv[3], data)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
    return 1;
  }
  return 0;
}
