// Text rendering: each lit glyph pixel becomes a GS point, or a two-pixel line when bold.
#include "display/text.h"

#include "display/font.h"
#include "display/gs.h"
#include "display/settings_view.h"
#include "platform/byte_order.h"
#include "platform/host_only.h"

namespace {

// The glyph's bytes, or nullptr when any of them would lie outside the image.
const u8* glyphBytes(const LoadedFont& font, long long index) {
  if (index < 0 || font.info.glyphBytes <= 0) return nullptr;
  long long start = font.info.dataOffset + index * font.info.glyphBytes;
  if (start + font.info.glyphBytes > font.imageSize) return nullptr;
  return font.image + start;
}

void drawPixel(u64 colour, int x, int y, bool bold) {
  if (bold) {
    gsLine(colour, x, y, x + 2, y);
  } else {
    gsPoint(colour, x, y);
  }
}

// Coordinates reach the GS as unsigned 16-bit values.
int wrap16(int v) {
  return static_cast<int>(static_cast<u16>(v));
}

using GlyphDrawer = void (*)(u16 code, int x, int y, u64 colour);

void drawAsciiCode(u16 code, int x, int y, u64 colour) {
  drawAsciiGlyph(static_cast<u8>(code), x, y, colour);
}

}  // namespace

// A negative character margin tightens the text down to glyphs on one another, never further: a
// text runs to the right whatever the margin.
int findAsciiAdvance() {
  int advance = asciiFont.info.width + fontParams.char_margin;
  return advance > 0 ? advance : 0;
}

int findKanjiAdvance() {
  int advance = kanjiFont.info.width + 2 * fontParams.char_margin;
  return advance > 0 ? advance : 0;
}

bool isLeadByte(u8 b) {
  return (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
}

void drawAsciiGlyph(u8 ch, int x, int y, u64 colour) {
  if (!asciiFont.loaded || ch == ' ') return;
  const FontInfo& info = asciiFont.info;
  // Rows 0 to height inclusive read bytes p[0], p[0], p[1], ... p[height - 1]: one byte a row
  // whatever the width, so the glyph occupies height + 1 rows with its first row doubled.
  const u8* p = glyphBytes(asciiFont, ch);
  if (p == nullptr) return;
  bool bold = displaySettings().font_bold != 0;
  int columns = info.width < 8 ? info.width : 8;
  for (int r = 0; r <= info.height; ++r) {
    u8 row = p[r == 0 ? 0 : r - 1];
    for (int k = 0; k < columns; ++k) {
      if (row & (0x80 >> k)) drawPixel(colour, wrap16(x + k), wrap16(y + r), bold);
    }
  }
}

void drawKanjiGlyph(u16 code, int x, int y, u64 colour) {
  if (!kanjiFont.loaded) return;
  const FontInfo& info = kanjiFont.info;
  long long index = 0;
  bool found = false;
  for (int b = 0; b < info.blockCount; ++b) {
    const u8* entry = kanjiFont.image + 18 + 4 * b;
    int first = readLe16(entry);
    int last = readLe16(entry + 2);
    if (first <= code && code <= last) {
      index += code - first;
      found = true;
      break;
    }
    index += last - first + 1;  // a block whose end lies before its start counts as given
  }
  if (!found) return;
  const u8* p = glyphBytes(kanjiFont, index);
  if (p == nullptr) return;
  bool bold = displaySettings().font_bold != 0;
  int rowBytes = (info.width - 1) / 8 + 1;
  // Only the first two bytes of a row are drawn: columns past 16 stay blank.
  int columns = info.width < 16 ? info.width : 16;
  for (int r = 0; r < info.height; ++r) {
    const u8* row = p + r * rowBytes;
    for (int k = 0; k < columns; ++k) {
      u8 byte = k < 8 ? row[0] : rowBytes > 1 ? row[1] : 0;
      if (byte & (0x80 >> (k & 7))) drawPixel(colour, wrap16(x + k), wrap16(y + r), bold);
    }
  }
}

int drawText(const char* text, int x, int y, u64 colour, int draw) {
  u64 main = plainColour(colour);
  u64 shadow = flickerColour(colour);
  bool flicker = draw && displaySettings().flicker_control != 0;
  if (draw && text[0] != '\0')
    noteTextDrawn(gsState.frameAddress[gsState.drawContext] / 8192, x, y, colour, text);
  // The flicker-control copy goes one row lower, blended, just before the glyph itself.
  // A glyph that starts past the drawing area's right edge is not drawn: coordinates wrap at 4096
  // pixels, and a long text would overprint its own start.
  auto drawGlyph = [&](GlyphDrawer drawer, u16 code, int gx, int gy) {
    if (gx >= gsState.width) return;
    if (flicker) {
      gsSetBlend(1);
      drawer(code, gx, gy + 1, shadow);
      gsSetBlend(0);
    }
    drawer(code, gx, gy, main);
  };
  const u8* s = reinterpret_cast<const u8*>(text);
  for (int i = 0; s[i] != 0;) {
    u8 b = s[i];
    if (isLeadByte(b)) {
      // A lead byte just before the terminator counts as a code with a second byte of 0.
      u16 code = static_cast<u16>(b << 8 | s[i + 1]);
      i += s[i + 1] != 0 ? 2 : 1;
      if (draw)
        drawGlyph(drawKanjiGlyph, code, x + fontParams.aanji_margin_left, y + fontParams.aanji_margin_top);
      x += findKanjiAdvance();
    } else {
      i += 1;
      if (draw)
        drawGlyph(drawAsciiCode, b, x + fontParams.ascii_margin_left, y + fontParams.ascii_margin_top);
      x += findAsciiAdvance();
    }
  }
  return x;
}
