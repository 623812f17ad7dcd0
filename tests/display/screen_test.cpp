// The screen frame and the layout metrics: header positions, separators, line doubling, and a
// start-up-like frame saved as a PNG file to look at.
#include "display/screen.h"

#include <fstream>

#include "display/font.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/text.h"
#include "platform/scripts/capture.h"
#include "tests/display/display_fixture.h"

namespace {

using Line = RecordedPrimitive;

std::vector<Line> recordedLines() {
  std::vector<Line> lines;
  for (const RecordedPrimitive& p : recordedPrimitives()) {
    if ((p.prim & 7) == GS_PRIM_LINE) lines.push_back(p);
  }
  return lines;
}

class ScreenTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    setUpScreen();
    gsFlush();
    startGsRecording();
  }
  void setMode(int interlace, int ffmode, int flicker) {
    settings.interlace = interlace;
    settings.ffmode = ffmode;
    settings.flicker_control = flicker;
    updateLayoutMetrics();
  }
};

TEST_F(ScreenTest, MetricsOfTheBuiltInFonts) {
  struct Case {
    int interlace, ffmode;
    int height, rows, top;
  };
  const Case cases[] = {{1, 0, 448, 16, 14}, {1, 1, 224, 5, 12}, {0, 0, 224, 5, 12}, {0, 1, 224, 5, 12}};
  for (const Case& c : cases) {
    setMode(c.interlace, c.ffmode, 1);
    EXPECT_EQ(layoutHeight, c.height);
    EXPECT_EQ(charPitch, 10);
    EXPECT_EQ(lineHeight, 20);
    EXPECT_EQ(listRows, c.rows);
    EXPECT_EQ(topMargin, c.top);
  }
  // A line taller than a seventh of the layout leaves no list rows; stored as computed.
  setMode(0, 0, 1);
  setFontParam(FONT_PARAM_LINE_MARGIN, 30);
  EXPECT_EQ(listRows, 224 / 45 - 6);
  // A line height of 0 divides nothing.
  setFontParam(FONT_PARAM_LINE_MARGIN, -15);
  EXPECT_EQ(lineHeight, 0);
  EXPECT_EQ(listRows, -6);
  unloadAsciiFont();
  unloadKanjiFont();
  setFontParam(FONT_PARAM_LINE_MARGIN, 0);
  EXPECT_EQ(lineHeight, 0);
  EXPECT_EQ(charPitch, 2);
}

TEST_F(ScreenTest, HeaderPlacesTitleSeparatorsAndMessages) {
  drawHeader("top", "bottom");
  gsFlush();
  std::vector<Line> lines = recordedLines();
  std::vector<std::vector<int>> separators;
  for (const Line& l : lines) {
    if (l.x0 == 0 && l.x1 == 640) separators.push_back({l.y0, static_cast<int>(l.colour >> 24)});
  }
  // Doubled at 448 lines: the 0x90 copies one pixel lower first, then the lines.
  EXPECT_EQ(separators, std::vector<std::vector<int>>({{65, 0x90}, {405, 0x90}, {64, 0x80}, {404, 0x80}}));
  EXPECT_EQ(lines.back().colour & 0xFFFFFF, 0u + (settings.color_normal_text & 0xFFFFFF));

  // The texts' positions, from the screen-text record of this frame.
  presentFrame();
  std::filesystem::path textFile = folder / "text.txt";
  ASSERT_EQ(saveScreenText(textFile.c_str()), 0);
  std::ifstream in(textFile);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "530 14 808080 Kelp v0.52\n20 34 808080 top\n20 414 808080 bottom\n");
}

TEST_F(ScreenTest, LinesAreDoubledByFlickerControlOrA448LineLayout) {
  struct Case {
    int interlace, flicker;
    bool doubled;
  };
  const Case cases[] = {{1, 1, true}, {1, 0, true}, {0, 1, true}, {0, 0, false}};
  for (const Case& c : cases) {
    setMode(c.interlace, 0, c.flicker);
    startGsRecording();
    drawBox(10, 20, 30, 40, 0x00FF00);
    gsFlush();
    std::vector<Line> lines = recordedLines();
    ASSERT_EQ(lines.size(), c.doubled ? 6u : 4u);
    size_t first = c.doubled ? 2 : 0;
    if (c.doubled) {
      // Only the horizontal edges get a copy, one pixel lower, blended.
      EXPECT_EQ(lines[0].y0, 21);
      EXPECT_EQ(lines[0].y1, 21);
      EXPECT_EQ(lines[1].y0, 41);
      EXPECT_EQ(lines[1].x0, 30);
      EXPECT_EQ(lines[0].prim & (1u << 6), 1u << 6);
      EXPECT_EQ(lines[0].colour, 0x9000FF00u);
    }
    EXPECT_EQ(lines[first].colour, 0x8000FF00u);
    EXPECT_EQ(lines[first].prim & (1u << 6), 0u);
    std::vector<int> corners;
    for (size_t i = first; i < lines.size(); ++i) corners.insert(corners.end(), {lines[i].x0, lines[i].y0});
    EXPECT_EQ(corners, std::vector<int>({10, 20, 30, 20, 30, 40, 10, 40}));
  }
}

TEST_F(ScreenTest, ClearKeepsTheSettingsAlphaByteAndStatusLineUsesTopMarginAsX) {
  clearScreen(settings.color_background);
  drawHeader("Browsing", "");
  showStatusLine("Copying");
  // clearScreen drew into buffer 0, now on display; the colour's alpha byte (0) is stored.
  EXPECT_EQ(framePixel(0, 600, 300), 0x00321E1Eu);
  std::filesystem::path textFile = folder / "status.txt";
  ASSERT_EQ(saveScreenText(textFile.c_str()), 0);
  std::ifstream in(textFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The status message replaces the top message in the record too.
  EXPECT_EQ(lines, std::vector<std::string>({"530 14 808080 Kelp v0.52", "14 34 808080 Copying"}));
}

TEST_F(ScreenTest, PanelFillsThenOutlinesInside) {
  setMode(0, 0, 0);
  drawPanel(100, 100, 200, 150, 0x101010, 0xFFFFFF);
  gsFlush();
  std::vector<Line> lines = recordedLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].x0, 102);
  EXPECT_EQ(lines[0].y0, 102);
  EXPECT_EQ(lines[2].x0, 198);
  EXPECT_EQ(lines[2].y0, 148);
  EXPECT_EQ(framePixel(0, 100, 100), 0x00101010u);
  EXPECT_EQ(framePixel(0, 199, 149), 0x00101010u);
  EXPECT_EQ(framePixel(0, 200, 150), 0u);
}

// A start-up-like frame: header, separators, a row of English and a row of Japanese, saved as
// display-frame.png in the build folder (and in both line modes' text records).
TEST_F(ScreenTest, StartUpFrameAsPicture) {
  for (int round = 0; round < 2; ++round) {
    clearScreen(settings.color_background);
    int y = topMargin + 3 * lineHeight;
    drawText("CIRCLE: MISC/FileBrowser", 3 * charPitch, y, settings.color_highlight_text, 1);
    drawText(
        "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8A\x4A\x82\xAD\x81\x40\x90\xDD\x92\xE8\x81\x69\x8F\x49\x97"
        "\xB9\x81\x6A",
        3 * charPitch, y + lineHeight, settings.color_normal_text, 1);
    drawText("SELECT: MISC/CONFIG  0123456789 !?#$%&()[]{}<>/\\|_-+=*~^'\"`@;:,.", 3 * charPitch,
             y + 2 * lineHeight, settings.color_normal_text, 1);
    drawText(
        "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45\x81\x42\x83\x81\x83\x82\x83\x8A\x81"
        "\x5B\x83\x4A\x81\x5B\x83\x68",
        3 * charPitch, y + 3 * lineHeight, settings.color_normal_text, 1);
    drawHeader("Load Config (mc0:/SYS-CONF/KELP.CNF)", "\x81\x9B:OK \x81\x7E:Cancel  Time: 10");
    presentFrame();
  }
  std::filesystem::path png = std::filesystem::path(KELP_BUILD_DIR) / "display-frame.png";
  ASSERT_EQ(saveDisplayedPicture(png.c_str()), 0);
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
  std::filesystem::path textFile = folder / "frame.txt";
  ASSERT_EQ(saveScreenText(textFile.c_str()), 0);
  std::ifstream in(textFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "30 94 808080 ファイルを開く　設定（終了）");
  EXPECT_EQ(lines[6], "20 414 808080 ○:OK ×:Cancel  Time: 10");
}

}  // namespace

namespace {

TEST_F(ScreenTest, SnapshotsReportFilesTheyCannotWriteAndReplaceBadShiftJis) {
  std::filesystem::path missing = folder / "no-such-folder" / "x.png";
  EXPECT_LT(saveDisplayedPicture(missing.c_str()), 0);
  EXPECT_LT(saveScreenText((folder / "no-such-folder" / "x.txt").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));

  clearScreen(0);
  // A lead byte with a trail byte Shift-JIS does not have, then a lone lead byte at the end.
  drawText("A\x81\x10Z\x82", 0, 100, 0xFFFFFF, 1);
  presentFrame();
  std::filesystem::path textFile = folder / "bad.txt";
  ASSERT_EQ(saveScreenText(textFile.c_str()), 0);
  std::ifstream in(textFile);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("0 100 FFFFFF A", 0), 0u) << line;
  EXPECT_NE(line.find("\xEF\xBF\xBD"), std::string::npos) << line;
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.txt.part"));
}

// A status line shown before the screen is set up (a start-up report) draws and presents without
// a packet half selected; the set-up that follows starts from its usual state.
TEST_F(DisplayTest, StatusLineBeforeTheScreenIsSetUp) {
  gsState = GsState{};
  showStatusLine("Loading");
  setUpScreen();
  EXPECT_EQ(gsState.drawContext, 0);
  EXPECT_EQ(gsState.displayedBuffer, 1);
  gsSprite(0x00ABCDEF, 0, 0, 640, 448);
  presentFrame();
  EXPECT_EQ(framePixel(0, 639, 447), 0x00ABCDEFu);
}

}  // namespace
