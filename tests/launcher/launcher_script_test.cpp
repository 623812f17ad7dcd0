// The launcher as a user meets it: the built program run headless on a console of its own, driven
// by a pad script, with the texts of chosen frames read back from its `text` logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/script_console.h"

namespace {

class LauncherScript : public ScriptConsole {
 protected:
  LauncherScript() : ScriptConsole("kelp-launcher") {}
};

}  // namespace

TEST_F(LauncherScript, DefaultScreenListsTwoEntriesAndWaits) {
  ASSERT_EQ(run("wait 1\ntext first.txt\nwait 200\ntext later.txt\n"), 0);
  const std::vector<std::string> expected = {"     ○: FileBrowser", " SELECT: CONFIG"};
  // rows is given the text of one list row and has to return the whole list around it, here both
  // entries and nothing more. The later frame, 200 readings on, must still hold the same list.
  EXPECT_EQ(texts(rows("first.txt", expected[0])), expected);
  EXPECT_EQ(texts(rows("later.txt", expected[0])), expected);
  EXPECT_TRUE(shows("first.txt", "PUSH ANY BUTTON or D-PAD!"));
  EXPECT_TRUE(shows("first.txt", "No Disc"));  // disc control on, empty tray
}

TEST_F(LauncherScript, HugeSpacingValuesKeepTheScreenOnTheScreen) {
  for (const char* value : {"2147483647", "-2147483648"}) {
    SCOPED_TRACE(value);
    std::vector<std::string> lines;
    // All six margins are set together, so sums of them are tested too: two of 2147483647 already
    // pass the range of s32.
    for (const char* key : {"char_margin", "line_margin", "ascii_margin_top", "ascii_margin_left",
                            "aanji_margin_top", "aanji_margin_left"})
      lines.push_back(std::string(key) + "=" + value);
    configure(lines);
    ASSERT_EQ(run("wait 1\ntext first.txt\n"), 0);
    std::vector<DrawnLine> drawn = frame("first.txt");
    // Without this check a frame with nothing drawn would pass the loop below.
    EXPECT_FALSE(drawn.empty());
    for (const DrawnLine& line : drawn) {
      EXPECT_GT(line.x, -1000) << line.text;
      EXPECT_LT(line.x, 1000) << line.text;
      EXPECT_GT(line.y, -1000) << line.text;
      EXPECT_LT(line.y, 1000) << line.text;
    }
  }
}

TEST_F(LauncherScript, CountdownStartsDefaultInTheLastFrame) {
  struct Region {
    const char* romVersion;
    int rate;
  };
  // The two versions differ in one letter, A or E, and the launcher is expected to take its frame
  // rate from it.
  for (Region region : {Region{"0170AC20030227", 60}, Region{"0170EC20030227", 50}}) {
    writeHostFile("console/rom0/ROMVER", region.romVersion);
    configure({"DEFAULT=MISC/INFO", "timeout=10"});
    const int rate = region.rate;
    // At 60 frames a second the logs fall on frames 1, 2, 61, 62, 601, 602 and 603, at 50 on 1, 2,
    // 51, 52, 501, 502 and 503. They sit right at the changes: frame 61 is the last to show 10 and
    // frame 62 the first to show 9.
    std::ostringstream script;
    // Frame n is on display when the text step after n readings runs.
    script << "wait 1\ntext f1.txt\nwait 1\ntext f2.txt\nwait " << rate - 1 << "\ntext f" << rate + 1
           << ".txt\nwait 1\ntext f" << rate + 2 << ".txt\nwait " << 9 * rate - 1 << "\ntext last1.txt\n"
           << "wait 1\ntext zero.txt\nwait 1\ntext started.txt\n";
    ASSERT_EQ(run(script.str()), 0) << rate;
    EXPECT_TRUE(shows("f1.txt", "TIMEOUT: 11")) << rate;
    EXPECT_TRUE(shows("f2.txt", "TIMEOUT: 10")) << rate;
    EXPECT_TRUE(shows(std::string("f").append(std::to_string(rate + 1)).append(".txt"), "TIMEOUT: 10"))
        << rate;
    EXPECT_TRUE(shows(std::string("f").append(std::to_string(rate + 2)).append(".txt"), "TIMEOUT: 9"))
        << rate;
    EXPECT_TRUE(shows("last1.txt", "TIMEOUT: 1")) << rate;
    // Frame 10 x rate + 2 shows 0 and starts the entry: the information screen follows.
    EXPECT_TRUE(shows("zero.txt", "TIMEOUT: 0")) << rate;
    EXPECT_FALSE(shows("zero.txt", "ROM VERSION")) << rate;
    EXPECT_TRUE(shows("started.txt", "ROM VERSION : " + std::string(region.romVersion))) << rate;
  }
}

TEST_F(LauncherScript, AnyButtonStopsTheCountdown) {
  configure({"DEFAULT=MISC/INFO", "timeout=1"});
  // With timeout=1 the entry would start in frame 62 at 60 frames a second. L1 comes well before
  // that, and the 120 further readings run past it.
  ASSERT_EQ(run("wait 4\npress L1\ntext stopped.txt\nwait 120\ntext later.txt\n"), 0);
  EXPECT_TRUE(shows("stopped.txt", "TIMEOUT: -"));
  EXPECT_TRUE(shows("later.txt", "TIMEOUT: -"));
  EXPECT_FALSE(shows("later.txt", "ROM VERSION"));
}

TEST_F(LauncherScript, CursorModesHighlightAndWrap) {
  configure({"DEFAULT=mc0:/NONE.ELF", "CIRCLE=MISC/FileBrowser", "CROSS=MISC/INFO", "SELECT=MISC/CONFIG"});
  // Each press builds on the mode and cursor left by the one before, so the order matters. DOWN
  // enters on the first entry, UP wraps to the last and DOWN wraps back. RIGHT goes to the
  // built-in list, where UP wraps to its last row, and CROSS returns to direct mode.
  ASSERT_EQ(
      run("press DOWN\ntext down.txt\npress UP\ntext up.txt\npress DOWN\ntext wrap.txt\n"
          "press RIGHT\ntext builtins.txt\npress UP\ntext builtinsUp.txt\npress CROSS\ntext direct.txt\n"),
      0);
  // Gives all highlighted rows, not just the first, so a frame with two of them fails as well as
  // one with none.
  auto highlighted = [&](const std::string& name, const std::string& anyRow) {
    std::vector<std::string> result;
    for (const DrawnLine& line : rows(name, anyRow))
      if (line.colour == HIGHLIGHT) result.push_back(line.text);
    return result;
  };
  const std::string first = "     ○: FileBrowser";
  EXPECT_EQ(texts(rows("down.txt", first)), (std::vector<std::string>{"TIMEOUT: -", "DEFAULT: NONE", first,
                                                                      "     ×: INFO", " SELECT: CONFIG"}));
  EXPECT_EQ(highlighted("down.txt", first), std::vector<std::string>{"DEFAULT: NONE"});
  EXPECT_EQ(highlighted("up.txt", first), std::vector<std::string>{" SELECT: CONFIG"});
  EXPECT_EQ(highlighted("wrap.txt", first), std::vector<std::string>{"DEFAULT: NONE"});
  EXPECT_TRUE(shows("wrap.txt", "○:OK ×:CANCEL"));
  EXPECT_EQ(highlighted("builtins.txt", "         FileBrowser"),
            std::vector<std::string>{"         FileBrowser"});
  EXPECT_EQ(texts(rows("builtins.txt", "         FileBrowser")).size(), 6u);
  EXPECT_EQ(highlighted("builtinsUp.txt", "         FileBrowser"),
            std::vector<std::string>{"         CONFIG"});
  EXPECT_TRUE(highlighted("direct.txt", first).empty());
  for (const DrawnLine& line : rows("direct.txt", first)) EXPECT_EQ(line.colour, NORMAL);
}

TEST_F(LauncherScript, CircleAndCrossTogetherStartOnlyCircle) {
  configure({"CIRCLE=MISC/INFO", "CROSS=mc0:/NONE.ELF"});
  // The first CIRCLE, pressed with CROSS, opens the information screen; the second closes it. If
  // CROSS had been acted on too, its missing file should have left a Not Found report in the last
  // frame.
  ASSERT_EQ(run("press CIRCLE+CROSS\ntext info.txt\npress CIRCLE\nwait 1\ntext back.txt\n"), 0);
  EXPECT_TRUE(shows("info.txt", "ROM VERSION : 0170AC20030227"));
  EXPECT_TRUE(shows("back.txt", "PUSH ANY BUTTON"));
  EXPECT_FALSE(shows("back.txt", "Not Found"));
}

TEST_F(LauncherScript, NotFoundEntryIsReportedAndTheLauncherStays) {
  configure({"CROSS=mc:/BOOT/X.ELF"});  // disc control on, empty tray
  ASSERT_EQ(run("wait 1\ntext empty.txt\npress CROSS\nwait 30\ntext report.txt\n"), 0);
  EXPECT_TRUE(shows("empty.txt", "No Disc"));
  // The report names the entry as the settings give it, mc: without a slot number. The prompt
  // checked next shows that the launcher is still running.
  EXPECT_TRUE(shows("report.txt", "mc:/BOOT/X.ELF is Not Found."));
  EXPECT_TRUE(shows("report.txt", "PUSH ANY BUTTON"));
}

TEST_F(LauncherScript, InformationScreenMovesItsCursorAndReturnsOnCircle) {
  configure({"CROSS=MISC/INFO"});
  // RIGHT jumps from the first row to the last. After CIRCLE one more reading passes before the
  // launcher's own screen is logged.
  ASSERT_EQ(run("press CROSS\npress UP\ntext top.txt\npress RIGHT\ntext last.txt\npress CIRCLE\nwait 1\n"
                "text back.txt\n"),
            0);
  const std::string first = "ROM VERSION : 0170AC20030227";
  // Started with no arguments: from host:, without an IOP reset.
  EXPECT_EQ(texts(rows("top.txt", first)),
            (std::vector<std::string>{first, "ELF DIR     : host:", "BOOT        : HOST_BOOT",
                                      "RESET IOP   : NO"}));
  // The cursor is a text of its own, ">", drawn at the height of the row it marks. This finds the
  // mark, then the other text with the same y, and returns that text with its colour, or "none"
  // when no mark has a row beside it.
  auto markedRow = [&](const std::string& name) {
    std::vector<DrawnLine> all = frame(name);
    for (const DrawnLine& mark : all)
      if (mark.text == ">")
        for (const DrawnLine& line : all)
          if (line.y == mark.y && line.text != ">") return line.text + " " + line.colour;
    return std::string("none");
  };
  EXPECT_EQ(markedRow("top.txt"), first + " " + HIGHLIGHT);  // up on the first line stays there
  EXPECT_EQ(markedRow("last.txt"), std::string("RESET IOP   : NO ") + HIGHLIGHT);
  EXPECT_TRUE(shows("last.txt", "INFO"));
  EXPECT_TRUE(shows("last.txt", "○:OK"));
  EXPECT_TRUE(shows("back.txt", "PUSH ANY BUTTON"));
}

TEST_F(LauncherScript, LongListsScrollWithTheCursor) {
  // 224 lines: five list rows for twelve entries.
  configure({"interlace=0", "CIRCLE=A.ELF", "CROSS=B.ELF", "SQUARE=C.ELF", "TRIANGLE=D.ELF", "L1=E.ELF",
             "R1=F.ELF", "L2=G.ELF", "R2=H.ELF", "L3=I.ELF", "R3=J.ELF", "START=K.ELF", "SELECT=L.ELF"});
  // DOWN puts the cursor on row 0 and UP wraps it to row 11. With five rows shown the list then
  // starts at row 11 - 5 + 1 = 7, which is H.
  ASSERT_EQ(run("press DOWN\ntext first.txt\npress UP\ntext last.txt\n"), 0);
  EXPECT_EQ(texts(rows("first.txt", "     ○: A")),
            (std::vector<std::string>{"     ○: A", "     ×: B", "     □: C", "     △: D", "     L1: E"}));
  EXPECT_EQ(texts(rows("last.txt", " SELECT: L")),
            (std::vector<std::string>{"     R2: H", "     L3: I", "     R3: J", "  START: K", " SELECT: L"}));
}

TEST_F(LauncherScript, StartingTheLauncherFromACardHandsOverToIt) {
  fs::copy_file(fs::path(KELP_BUILD_DIR) / "kelp", folder / "console/mc0/BOOT/BOOT.ELF");
  // CROSS is meant for the started launcher, so these settings have to reach it too. The L1 entry
  // names no card slot, yet the new launcher must report mc0:, where the file lies.
  configure({"L1=mc:/BOOT/BOOT.ELF", "CROSS=MISC/INFO"});
  // The script runs on in the started launcher.
  ASSERT_EQ(run("wait 1\npress L1\nwait 1\npress CROSS\ntext info.txt\n"), 0);
  // The first launcher, started from host:, would show HOST_BOOT and no IOP reset here, so these
  // lines prove that the second one is running.
  EXPECT_EQ(texts(rows("info.txt", "ELF DIR     : mc0:/BOOT/")),
            (std::vector<std::string>{"ROM VERSION : 0170AC20030227", "ELF DIR     : mc0:/BOOT/",
                                      "BOOT        : MC_BOOT", "RESET IOP   : YES"}));
}

TEST_F(LauncherScript, DiscBootStartsTheBoot2Program) {
  // copy_file makes no folders, so this one has to be there first.
  fs::create_directories(folder / "console/cdrom");
  fs::copy_file(fs::path(KELP_BUILD_DIR) / "kelp", folder / "console/cdrom/KELP.ELF");
  // The path has a backslash and the ;1 version suffix of disc file names, while the file in the
  // console folder is plain KELP.ELF. The start works only if both are matched to it.
  writeHostFile("console/cdrom/SYSTEM.CNF", "BOOT2 = cdrom0:\\KELP.ELF;1\r\nVER = 1.00\r\n");
  configure({"START=MISC/PS2Disc", "CROSS=MISC/INFO"});
  ASSERT_EQ(run("wait 1\npress START\nwait 1\npress CROSS\ntext info.txt\n"), 0);
  EXPECT_TRUE(shows("info.txt", "ELF DIR     : cdrom0:"));
  EXPECT_TRUE(shows("info.txt", "BOOT        : CD_BOOT"));
}

TEST_F(LauncherScript, InformationScreenNamesTheUsbDriversOnceLoaded) {
  // A USB entry loads the USB group, even when its file is missing.
  configure({"CROSS=mass:/NONE.ELF", "CIRCLE=MISC/INFO"});
  // CROSS has to come first: its failed start is what loads the drivers that the information
  // screen then names.
  ASSERT_EQ(run("press CROSS\npress CIRCLE\ntext info.txt\n"), 0);
  std::vector<std::string> lines = texts(rows("info.txt", "ELF DIR     : host:"));
  // The four lines of a start without USB, then one for each of the two drivers. A shorter list
  // ends the test here, before lines[4] and lines[5] are read.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], "USBD.IRX    : DEFAULT USBD.IRX");
  EXPECT_EQ(lines[5], "USB_MASS.IRX: DEFAULT USB_MASS.IRX");
}
