// drawText: advances, the glyph row rule, bold and flicker copies, Shift-JIS decoding, and glyph
// reads that stay inside the font image whatever the font file claims.
#include "display/text.h"

#include "display/font.h"
#include "display/gs.h"
#include "display/screen.h"
#include "tests/display/display_fixture.h"

namespace {

using Prim = RecordedPrimitive;

class TextTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    setUpScreen();
    gsFlush();
    settings.font_bold = 0;
    settings.flicker_control = 0;
    startGsRecording();
  }
  std::vector<Prim> draw(const char* text, int x, int y) {
    drawText(text, x, y, 0x123456, 1);
    gsFlush();
    return recordedPrimitives();
  }
};

TEST_F(TextTest, Advances) {
  struct Case {
    const char* text;
    int advance;
  };
  const Case cases[] = {
      {"", 0},
      {"AB", 20},                // 8 + 2 each
      {"\x82\xA0", 20},          // one double-byte character: 16 + 2 x 2
      {" ", 10},                 // a space draws nothing but advances
      {"\x80\xA0\xDF", 30},      // 0x80 and 0xA0-0xDF are single-byte characters
      {"\xE0\x40\xFF\xFF", 40},  // 0xE0-0xFF begin a double-byte character
      {"\x85\x40", 20},          // a code in a gap between the ROM's blocks: blank, still advances
      {"A\x82", 30},             // a lone lead byte before the terminator counts as one character
  };
  for (const Case& c : cases) {
    gsFlush();
    startGsRecording();
    EXPECT_EQ(drawText(c.text, 100, 50, 0xFFFFFF, 0), 100 + c.advance) << c.text;
    gsFlush();
    EXPECT_TRUE(gsRecordedRegisterWrites().empty()) << "measuring draws nothing: " << c.text;
    EXPECT_EQ(drawText(c.text, 100, 50, 0xFFFFFF, 1), 100 + c.advance) << c.text;
  }
  gsFlush();
  startGsRecording();
  std::vector<Prim> gap = draw("\x85\x40 ", 0, 0);
  EXPECT_TRUE(gap.empty());
}

TEST_F(TextTest, AsciiGlyphsShowTheirFirstRowTwiceAndEndOneRowLower) {
  // A test font whose glyph 'A' lights the leftmost pixel of rows 0, 1 and 14 (one byte a row).
  std::vector<u8> font = makeFontx2(8, 15, 0, {}, 256, 0);
  u8* glyph = font.data() + 17 + 'A' * 15;
  glyph[0] = 0x80;
  glyph[1] = 0x40;
  glyph[14] = 0x01;
  writeConsoleFile("mass/T.FNT", font);
  ASSERT_EQ(loadAsciiFont("mass:T.FNT"), 0);
  std::vector<Prim> prims = draw("A", 10, 20);
  std::vector<std::pair<int, int>> pixels;
  for (const Prim& p : prims) pixels.push_back({p.x0, p.y0});
  // Rows 0 and 1 both take byte 0; row r takes byte r - 1; 16 rows in all.
  std::vector<std::pair<int, int>> expected = {{10, 20}, {10, 21}, {11, 22}, {17, 35}};
  EXPECT_EQ(pixels, expected);
  for (const Prim& p : prims) {
    EXPECT_EQ(p.prim, GS_PRIM_POINT);
    EXPECT_EQ(p.colour, 0x80123456u);
  }
}

TEST_F(TextTest, WideSingleByteGlyphsDrawOnlyTheirFirstByteARow) {
  std::vector<u8> font = makeFontx2(12, 4, 0, {}, 256, 0);
  u8* glyph = font.data() + 17 + 'B' * 8;
  glyph[0] = 0x01;  // row 0 and 1: column 7
  glyph[1] = 0xFF;  // row 2: 8 pixels, the next byte is row 3's
  writeConsoleFile("mass/W.FNT", font);
  ASSERT_EQ(loadAsciiFont("mass:W.FNT"), 0);
  std::vector<Prim> prims = draw("B", 0, 0);
  ASSERT_EQ(prims.size(), 2u + 8u);
  for (const Prim& p : prims) EXPECT_LT(p.x0, 8);
  EXPECT_EQ(drawText("B", 0, 0, 0, 0), 14);
}

TEST_F(TextTest, KanjiGlyphsTakeTwoBytesARow) {
  std::vector<u8> font = makeFontx2(16, 2, 1, {{0x8140, 0x8141}, {0x8150, 0x8150}}, 3, 0);
  u8* third = font.data() + 18 + 2 * 4 + 2 * 4;  // glyph of 0x8150: index 2 across blocks
  third[0] = 0x80;                               // row 0, column 0
  third[3] = 0x01;                               // row 1, column 15
  writeConsoleFile("mass/K.FNT", font);
  ASSERT_EQ(loadKanjiFont("mass:K.FNT"), 0);
  std::vector<Prim> prims = draw("\x81\x50", 30, 40);
  ASSERT_EQ(prims.size(), 2u);
  EXPECT_EQ(prims[0].x0, 30);
  EXPECT_EQ(prims[0].y0, 40);
  EXPECT_EQ(prims[1].x0, 45);
  EXPECT_EQ(prims[1].y0, 41);
}

TEST_F(TextTest, BoldPixelsAreTwoPixelLines) {
  settings.font_bold = 1;
  std::vector<Prim> prims = draw("I", 0, 0);
  ASSERT_FALSE(prims.empty());
  for (const Prim& p : prims) {
    EXPECT_EQ(p.prim, GS_PRIM_LINE);
    EXPECT_EQ(p.x1, p.x0 + 2);
    EXPECT_EQ(p.y1, p.y0);
  }
}

TEST_F(TextTest, FlickerCopyComesFirstOneRowLowerBlended) {
  std::vector<Prim> plain = draw("\x82\xA0", 0, 0);
  settings.flicker_control = 1;
  startGsRecording();
  std::vector<Prim> prims = draw("\x82\xA0", 0, 0);
  ASSERT_EQ(prims.size(), 2 * plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    const Prim& copy = prims[i];
    const Prim& glyph = prims[plain.size() + i];
    EXPECT_EQ(copy.prim, GS_PRIM_POINT | 1u << 6);  // blending on
    EXPECT_EQ(copy.colour, 0x90123456u);
    EXPECT_EQ(copy.y0, plain[i].y0 + 1);
    EXPECT_EQ(glyph.prim, GS_PRIM_POINT);
    EXPECT_EQ(glyph.colour, 0x80123456u);
    EXPECT_EQ(glyph.y0, plain[i].y0);
  }
}

TEST_F(TextTest, GlyphMarginsAndNegativePositions) {
  setFontParam(FONT_PARAM_ASCII_MARGIN_LEFT, 3);
  setFontParam(FONT_PARAM_ASCII_MARGIN_TOP, -2);
  std::vector<Prim> prims = draw("|", 0, 0);
  std::vector<Prim> base;
  setFontParam(FONT_PARAM_ASCII_MARGIN_LEFT, 0);
  setFontParam(FONT_PARAM_ASCII_MARGIN_TOP, 0);
  startGsRecording();
  base = draw("|", 0, 0);
  ASSERT_EQ(prims.size(), base.size());
  for (size_t i = 0; i < base.size(); ++i) {
    EXPECT_EQ(prims[i].x0, base[i].x0 + 3);
    EXPECT_EQ(prims[i].y0, base[i].y0 - 2);
  }
  // Above and left of the screen the coordinates wrap and the scissor drops the pixels.
  EXPECT_EQ(drawText("ABC", -30, -40, 0xFFFFFF, 1), 0);
  gsFlush();
  EXPECT_EQ(framePixel(0, 639, 447), 0u);
}

TEST_F(TextTest, GlyphsPastTheRightEdgeAreNotDrawnButStillAdvance) {
  // 465 characters of 10 pixels: past 4096 pixels the GS coordinates would wrap and overprint the
  // line's start.
  const std::string text(465, '|');
  std::vector<Prim> prims = draw(text.c_str(), 0, 100);
  ASSERT_FALSE(prims.empty());
  for (const Prim& prim : prims) EXPECT_LT(prim.x0, SCREEN_WIDTH);
  startGsRecording();
  std::vector<Prim> first = draw("|", 0, 100);
  int firstGlyph = static_cast<int>(first.size());
  EXPECT_EQ(static_cast<int>(prims.size()), firstGlyph * 64);  // x = 0, 10, ... 630
  EXPECT_EQ(drawText(text.c_str(), 0, 100, 0xFFFFFF, 1), 4650);
}

TEST_F(TextTest, FontsThatPromiseMoreThanTheyHoldDrawOnlyWhatIsInside) {
  // 255 blocks claimed over a file that holds one glyph's worth of data, and an ASCII font of
  // three glyphs: characters past the data are blank; nothing is read beyond the image.
  std::vector<std::pair<u16, u16>> blocks;
  for (int i = 0; i < 255; ++i)
    blocks.push_back({static_cast<u16>(0x8140 + i), static_cast<u16>(0x8140 + i)});
  writeConsoleFile("mass/HUGE.FNT", makeFontx2(16, 16, 1, blocks, 1, 0xFF));
  ASSERT_EQ(loadKanjiFont("mass:HUGE.FNT"), 0);
  writeConsoleFile("mass/SHORT.FNT", makeFontx2(8, 16, 0, {}, 3, 0xFF));
  ASSERT_EQ(loadAsciiFont("mass:SHORT.FNT"), 0);
  std::vector<Prim> inside = draw("\x81\x40\x02", 0, 0);
  EXPECT_EQ(inside.size(), 16u * 16 + 17 * 8);
  startGsRecording();
  std::vector<Prim> outside = draw("\x81\x41\x82\x3F\x03zZ\xFF\xFF", 0, 0);
  EXPECT_TRUE(outside.empty());
  // A huge width or height cannot make a glyph reach past the image either.
  std::vector<u8> wide = makeFontx2(255, 255, 0, {}, 0, 0);
  wide.resize(wide.size() + 100, 0xFF);
  writeConsoleFile("mass/WIDE.FNT", wide);
  ASSERT_EQ(loadAsciiFont("mass:WIDE.FNT"), 0);
  startGsRecording();
  EXPECT_TRUE(draw("\x01\xFF", 0, 0).empty());
}

TEST_F(TextTest, LeadBytes) {
  for (int b = 0; b < 256; ++b) {
    bool lead = (b >= 0x81 && b <= 0x9F) || b >= 0xE0;
    EXPECT_EQ(isLeadByte(static_cast<u8>(b)), lead) << b;
  }
}

}  // namespace

namespace {

// The ROM font as the build makes it: every single-byte glyph drawn through the row rule starts
// with two blank rows (its first image byte is the previous glyph's blank last ROM row) and shows
// the rest of its shape; the kana and kanji blocks hold glyphs.
TEST_F(TextTest, BuiltInGlyphsLookRightThroughTheRowRule) {
  EXPECT_EQ(std::filesystem::file_size(folder / "rom0" / "KROM"), 0x198DFu + 1425);
  for (int ch = 0x21; ch < 0x7F; ++ch) {
    const char text[2] = {static_cast<char>(ch), 0};
    gsFlush();
    startGsRecording();
    std::vector<Prim> prims = draw(text, 0, 0);
    EXPECT_FALSE(prims.empty()) << ch;
    for (const Prim& p : prims) EXPECT_GE(p.y0, 2) << static_cast<char>(ch);
  }
  for (const char* kanji : {"\x82\xA0", "\x8A\xBF", "\x83\x41", "\x81\x9B", "\x98\x72"}) {
    gsFlush();
    startGsRecording();
    std::vector<Prim> prims = draw(kanji, 0, 0);
    EXPECT_GT(prims.size(), 10u) << kanji;
    int left = 16, right = 0;
    for (const Prim& p : prims) {
      left = std::min(left, p.x0);
      right = std::max(right, p.x0);
    }
    // Centred in the 16-pixel cell, the half-width pad circle included.
    EXPECT_LT(left, 8) << kanji;
    EXPECT_GE(right, 8) << kanji;
  }
}

}  // namespace
