// The software GS's pixels: sprite extent, line rasterisation, blending, dimming and clipping.
#include "display/gs.h"
#include "display/layout.h"
#include "display/screen.h"
#include "tests/display/display_fixture.h"

namespace {

class RasterTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    setUpScreen();
  }
  // Lit pixels of frame buffer 0 inside a window, as (x, y) pairs in row order.
  std::vector<std::pair<int, int>> litPixels(int x0, int y0, int x1, int y1) {
    gsFlush();
    std::vector<std::pair<int, int>> lit;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        if (framePixel(0, x, y) & 0xFFFFFF) lit.push_back({x, y});
      }
    }
    return lit;
  }
};

TEST_F(RasterTest, SpriteFillsUpToButNotIncludingItsSecondCorner) {
  gsSprite(0x000000FF, 10, 20, 13, 22);
  std::vector<std::pair<int, int>> expected = {{10, 20}, {11, 20}, {12, 20}, {10, 21}, {11, 21}, {12, 21}};
  EXPECT_EQ(litPixels(0, 0, 40, 40), expected);
  // The colour goes in unchanged, alpha byte included: blending is off.
  EXPECT_EQ(framePixel(0, 10, 20), 0x000000FFu);
  // Corners given the other way round cover the same pixels.
  gsSprite(0, 0, 0, 640, 448);
  gsSprite(0x000000FF, 13, 22, 10, 20);
  EXPECT_EQ(litPixels(0, 0, 40, 40), expected);
}

TEST_F(RasterTest, LinesLeaveOutTheirEndPoint) {
  struct Case {
    int x0, y0, x1, y1;
    std::vector<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {2, 5, 6, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},  // left to right
      {6, 5, 2, 5, {{3, 5}, {4, 5}, {5, 5}, {6, 5}}},  // right to left: starts at 6, stops before 2
      {4, 1, 4, 4, {{4, 1}, {4, 2}, {4, 3}}},          // downwards
      {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}}},          // diagonal
      {3, 3, 3, 3, {}},                                // a line of no length draws nothing
      {7, 9, 9, 9, {{7, 9}, {8, 9}}},                  // the bold pixel: two pixels wide
  };
  for (const Case& c : cases) {
    gsSprite(0, 0, 0, 640, 448);
    gsLine(0x80FFFFFF, c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(litPixels(0, 0, 20, 20), c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
}

TEST_F(RasterTest, BoxOutlineCoversEachEdgePixelOnce) {
  settings.flicker_control = 0;
  settings.interlace = 0;  // 224-line layout: no doubled lines
  updateLayoutMetrics();
  gsSprite(0, 0, 0, 640, 448);
  drawBox(2, 2, 5, 4, 0xFFFFFF);
  std::vector<std::pair<int, int>> expected = {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {2, 3},
                                               {5, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 4}};
  EXPECT_EQ(litPixels(0, 0, 10, 10), expected);
}

TEST_F(RasterTest, FlickerCopyBlendsAtAlpha0x90) {
  // Destination 0x40 everywhere; a 0x90 copy of 0xC0 gives 0x40 + (0xC0 - 0x40) x 0x90 / 0x80 = 0xD0.
  gsSprite(0x00404040, 0, 0, 640, 448);
  gsSetBlend(1);
  gsLine(0x90C0C0C0, 0, 10, 4, 10);
  gsSetBlend(0);
  gsFlush();
  EXPECT_EQ(framePixel(0, 0, 10) & 0xFFFFFF, 0xD0D0D0u);
  EXPECT_EQ(framePixel(0, 0, 10) >> 24, 0x90u);  // the source alpha is written
  // A brighter source clamps at 0xFF instead of wrapping.
  gsSetBlend(1);
  gsLine(0x90FFFFFF, 0, 11, 4, 11);
  gsLine(0x90FFFFFF, 0, 11, 4, 11);
  gsSetBlend(0);
  gsFlush();
  EXPECT_EQ(framePixel(0, 0, 11) & 0xFFFFFF, 0xFFFFFFu);
  // Blending off: the 0x80 glyph colour replaces what is there.
  gsLine(0x80102030, 0, 12, 4, 12);
  gsFlush();
  EXPECT_EQ(framePixel(0, 1, 12), 0x80102030u);
}

TEST_F(RasterTest, DimmedListAreaKeepsSevenEighthsOfEachColour) {
  gsSprite(0x00F08040, 0, 0, 640, 448);
  dimListArea();
  gsFlush();
  // The band between the separators, y 64 to 403, is dimmed; the rows around it are not.
  EXPECT_EQ(framePixel(0, 0, 63) & 0xFFFFFF, 0xF08040u);
  EXPECT_EQ(framePixel(0, 0, 64) & 0xFFFFFF, 0xD27038u);  // 0xF0, 0x80, 0x40 times 7/8
  EXPECT_EQ(framePixel(0, 639, 403) & 0xFFFFFF, 0xD27038u);
  EXPECT_EQ(framePixel(0, 0, 404) & 0xFFFFFF, 0xF08040u);
  // Twice: 7/8 of 7/8, rounded down by the GS's shift.
  dimListArea();
  gsFlush();
  EXPECT_EQ(framePixel(0, 100, 100) & 0xFF, (0x40 * 7 / 8) * 7 / 8u);
}

TEST_F(RasterTest, ScissorClipsNegativeCoordinates) {
  gsSprite(0x000000FF, -5, -5, 2, 2);
  gsLine(0x800000FF, -10, 5, 3, 5);
  gsPoint(0x800000FF, -1, 7);
  gsSprite(0x000000FF, 638, 446, 700, 500);
  std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 5}, {1, 5}, {2, 5}};
  EXPECT_EQ(litPixels(0, 0, 20, 20), expected);
  EXPECT_EQ(litPixels(630, 440, 640, 448).size(), 4u);
  // Nothing spilled into the other frame buffer or wrapped to the far side.
  EXPECT_EQ(framePixel(1, 0, 0), 0u);
  EXPECT_EQ(framePixel(0, 639, 0), 0u);
  EXPECT_EQ(framePixel(0, 0, 447), 0u);
}

TEST_F(RasterTest, DisplayedPictureFollowsDispfb2AndTheLineMode) {
  gsSprite(0x000000FF, 0, 0, 640, 448);  // buffer 0 red
  gsSprite(0x0000FF00, 0, 300, 640, 448);
  presentFrame();  // buffer 0 now on display
  std::vector<u8> rgb;
  renderDisplayedPicture(&rgb);
  auto at = [&](int x, int y) {
    return rgb[(static_cast<size_t>(y) * TV_WIDTH + x) * 3 + 1] << 8 |
           rgb[(static_cast<size_t>(y) * TV_WIDTH + x) * 3];
  };
  EXPECT_EQ(at(5, 5), 0x00FF);
  EXPECT_EQ(at(5, 350), 0xFF00);
  // DW 2556 shows all 640 columns: the last starts inside the shown width.
  EXPECT_EQ(at(639, 5), 0x00FF);

  // 224 lines: only the top 224 frame-buffer lines, each shown twice.
  settings.interlace = 0;
  gsReset();
  setupScreen(1);
  gsSprite(0x000000FF, 0, 0, 640, 448);
  gsSprite(0x0000FF00, 0, 100, 640, 448);
  presentFrame();
  renderDisplayedPicture(&rgb);
  EXPECT_EQ(at(5, 199), 0x00FF);
  EXPECT_EQ(at(5, 200), 0xFF00);
  EXPECT_EQ(at(5, 447), 0xFF00);

  // The display position moves the picture on the TV: 10 pixels right, 5 lines (10 rows) down.
  gsSetDisplayPosition(170, 60);
  renderDisplayedPicture(&rgb);
  EXPECT_EQ(at(9, 15), 0);
  EXPECT_EQ(at(10, 9), 0);
  EXPECT_EQ(at(10, 10), 0x00FF);
  EXPECT_EQ(at(10, 209), 0x00FF);
  EXPECT_EQ(at(10, 210), 0xFF00);
}

}  // namespace

// The window shows a picture again only when its signature changes: equal drawings into either
// buffer give equal signatures, any change a different one, and a buffer never filled since the
// records started has none (it is always shown).
TEST_F(RasterTest, DisplayedSignatureFollowsWhatWasDrawn) {
  trackDisplayedPicture(true);
  auto frame = [](u64 textColour, bool fill) {
    if (fill) gsSprite(0x00402010, 0, 0, 640, 448);
    gsLine(textColour, 10, 20, 30, 20);
    gsSetBlend(1);
    gsLine(0x90FFFFFF, 10, 21, 30, 21);
    gsSetBlend(0);
    presentFrame();
    u64 signature = 0;
    return findDisplayedSignature(&signature) ? signature : 0;
  };
  EXPECT_EQ(frame(0x80FFFFFF, false), 0u);  // drawn over whatever the buffer held: not known
  u64 first = frame(0x80FFFFFF, true);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(frame(0x80FFFFFF, true), first);  // the other buffer, drawn the same
  EXPECT_EQ(frame(0x80FFFFFF, true), first);
  EXPECT_NE(frame(0x80FFFF00, true), first);    // one line in another colour
  u64 blendedTwice = frame(0x80FFFFFF, false);  // the blended line again over the last picture
  EXPECT_NE(blendedTwice, 0u);
  EXPECT_NE(blendedTwice, first);
  // Moving the picture changes it.
  EXPECT_EQ(frame(0x80FFFFFF, true), first);
  gsSetDisplayPosition(settings.screen_pos_x + 4, settings.screen_pos_y);
  EXPECT_NE(frame(0x80FFFFFF, true), first);
  trackDisplayedPicture(false);
}
