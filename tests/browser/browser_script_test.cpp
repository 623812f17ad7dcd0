// The browser as a user meets it: the built launcher run headless on a console of its own, "MISC/
// FileBrowser" opened with CIRCLE, and the frames read back from the script's `text` logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/script_console.h"

namespace {

class BrowserScript : public ScriptConsole {
 protected:
  BrowserScript() : ScriptConsole("kelp-browser") {}

  // The list rows of a frame, top to bottom: the texts at 7 characters from the left (5 without
  // colour marks); the cursor mark ">" at 3 characters gives the character width.
  std::vector<DrawnLine> listRows(const std::string& name) {
    std::vector<DrawnLine> all = frame(name);
    int width = 0;
    for (const DrawnLine& line : all)
      if (line.text == ">") width = line.x / 3;
    std::vector<DrawnLine> result;
    for (const DrawnLine& line : all)
      if (width > 0 && (line.x == 7 * width || line.x == 5 * width)) result.push_back(line);
    return result;
  }
  std::vector<std::string> listed(const std::string& name) { return texts(listRows(name)); }

  // The row the cursor is on: the highlighted row text.
  std::string cursorRow(const std::string& name) {
    for (const DrawnLine& line : listRows(name))
      if (line.colour == HIGHLIGHT) return line.text;
    return "";
  }

  int countText(const std::string& name, const std::string& text) {
    int n = 0;
    for (const DrawnLine& line : frame(name)) n += line.text == text;
    return n;
  }

  static std::string repeat(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
  }
};

}  // namespace

TEST_F(BrowserScript, CardFolderGoingUpMarksColumnsAndFreeSpace) {
  for (int i = 0; i < 50; ++i) fs::create_directories(folder / ("console/mc1/F" + std::to_string(10 + i)));
  writeHostFile("console/mc1/zz.txt", "12345");
  // 8000 clusters free: the card's size less what the folders and the file take.
  writeHostFile("console/console.ini", "mc1.clusters=8052\n");
  configure({"CIRCLE=MISC/FileBrowser"});
  std::string script =
      "wait 1\npress CIRCLE\nwait 1\ntext root.txt\npress DOWN\npress CIRCLE\nwait 2\ntext card.txt\n";
  script += repeat("press DOWN\n", 21) + "press CIRCLE\nwait 1\npress TRIANGLE\nwait 1\ntext up.txt\n";
  script += repeat("press UP\n", 30) + "press CROSS\nwait 1\ntext parent.txt\n";
  script += repeat("press RIGHT\n", 10) + "press CROSS\nwait 1\ntext last.txt\n";
  script += "press L2\nwait 1\ntext size.txt\npress L2\nwait 1\ntext date.txt\n";
  script += "press UP\npress UP\npress R3\nwait 1\ntext icons-off.txt\npress R3\nwait 1\ntext icons-on.txt\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  EXPECT_EQ(texts(rows("root.txt", "mc0:/")),
            (std::vector<std::string>{"mc0:/", "mc1:/", "hdd0:/", "cdfs:/", "mass:/"}));
  EXPECT_TRUE(shows("root.txt", "Path: "));
  std::vector<std::string> card = listed("card.txt");
  ASSERT_GE(card.size(), 3u);
  EXPECT_EQ(card[0], "..");  // once
  EXPECT_EQ(card[1], "F10/");
  EXPECT_TRUE(shows("card.txt", "[7.8MB free]")) << readHostFile("card.txt");

  // Back from F30 (entry 21): the cursor on it, three rows above it.
  EXPECT_EQ(cursorRow("up.txt"), "F30/");
  ASSERT_FALSE(listed("up.txt").empty());
  EXPECT_EQ(listed("up.txt")[0], "F27/");
  EXPECT_TRUE(shows("up.txt", "Path: mc1:/"));

  // CROSS on "..": no mark, the cursor moves on. On the last row: marked, the cursor stays there.
  EXPECT_EQ(countText("parent.txt", "*"), 0);
  EXPECT_EQ(cursorRow("parent.txt"), "F10/");
  EXPECT_EQ(cursorRow("last.txt"), "zz.txt");
  EXPECT_EQ(countText("last.txt", "*"), 1);

  EXPECT_TRUE(shows("size.txt", "<DIR>"));
  EXPECT_TRUE(shows("size.txt", "5 B "));
  int dates = 0;
  for (const DrawnLine& line : frame("date.txt"))
    dates += line.text.size() == 19 && line.text[4] == '/' && line.text[13] == ':' && line.text[16] == ':' &&
             line.text.find('-') == std::string::npos;
  EXPECT_GT(dates, 10);

  // Colour marks off: no reload, the cursor stays; on again: the folder is read again from the top.
  EXPECT_EQ(cursorRow("icons-off.txt"), "F58/");
  EXPECT_EQ(cursorRow("icons-on.txt"), "..");
}

TEST_F(BrowserScript, PartitionsLongNamesAndTheOtherDevicesColumns) {
  for (const char* part : {"__boot", "__common", "PP.HDL.GAME", "P"})
    fs::create_directories(folder / "console/hdd0" / part);
  const std::string sixty = "abcdefghij" + repeat("0123456789", 5);
  writeHostFile("console/hdd0/P/" + sixty, "x");
  // A Shift-JIS character whose lead byte is byte 52 of the name: cut before it.
  writeHostFile("console/hdd0/P/" + repeat("k", 52) + "\x88\x9F" + "tail", "y");
  writeHostFile("console/mass/USB.BIN", std::string(2048, 'u'));
  writeHostFile("console/cdrom/DISC.BIN", "d");
  configure({"CIRCLE=MISC/FileBrowser", "disc_control=0"});
  std::string script = "wait 1\npress CIRCLE\npress DOWN\npress DOWN\npress CIRCLE\nwait 1\n";
  script += "press DOWN\npress SQUARE\nwait 1\ntext disk.txt\n";
  script += "press CIRCLE\nwait 1\npress L2\nwait 1\ntext part.txt\n";
  script +=
      "press TRIANGLE\npress TRIANGLE\npress DOWN\npress DOWN\npress CIRCLE\nwait 1\ntext usb-size.txt\n";
  script +=
      "press L2\nwait 1\ntext usb-date.txt\npress TRIANGLE\npress UP\npress CIRCLE\nwait 1\ntext "
      "disc-date.txt\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  // "hdd0:/" in the disk's order with "__boot"; __common and PP.HDL.* hidden; SQUARE marks nothing.
  EXPECT_EQ(listed("disk.txt"), (std::vector<std::string>{"..", "P/", "__boot/"}));
  EXPECT_EQ(countText("disk.txt", "*"), 0);

  std::vector<std::string> part = listed("part.txt");
  ASSERT_EQ(part.size(), 3u) << readHostFile("part.txt");
  EXPECT_EQ(part[1], sixty.substr(0, 53) + "...");
  EXPECT_EQ(part[2], repeat("k", 52) + "...");
  EXPECT_TRUE(shows("part.txt", "1 B "));

  EXPECT_TRUE(shows("usb-size.txt", "- B "));  // USB reports no sizes
  bool usbDate = false;
  for (const DrawnLine& line : frame("usb-date.txt"))
    usbDate |= line.text.size() == 19 && line.text.ends_with(":--");
  EXPECT_TRUE(usbDate);
  EXPECT_TRUE(shows("disc-date.txt", "----/--/-- --:--:--"));
}

TEST_F(BrowserScript, CircleOnAnElfStartsItThroughTheLoaderStage) {
  // A console-processor ELF header is all the test needs: the stage says it loads it.
  std::string elf(64, '\0');
  elf.replace(0, 7,
              "\x7F"
              "ELF\x01\x01\x01");
  elf[16] = 2;
  elf[18] = 8;
  writeHostFile("console/mc0/APPS/HELLO.ELF", elf);
  writeHostFile("console/mc0/APPS/notes.txt", "not a program");
  configure({"CIRCLE=MISC/FileBrowser"});
  std::string script = "wait 1\npress CIRCLE\npress CIRCLE\nwait 1\npress DOWN\npress CIRCLE\nwait 1\n";
  script +=
      "press DOWN\npress DOWN\npress CIRCLE\nwait 1\ntext refused.txt\npress UP\npress CIRCLE\nwait 5\n";
  run(script);
  EXPECT_TRUE(shows("refused.txt", "This file isn't ELF."));
  EXPECT_NE(readHostFile("run.log").find("Loading mc0:/APPS/HELLO.ELF"), std::string::npos)
      << readHostFile("run.log");
}

TEST_F(BrowserScript, CopyPasteSizeAndExportThroughTheMenu) {
  writeHostFile("console/mc0/ASAVE/a", std::string(1000, 'a'));
  writeHostFile("console/mc0/ASAVE/b", std::string(536, 'b'));
  configure({"CIRCLE=MISC/FileBrowser"});
  // Card 0, the cursor on ASAVE (before BOOT): R1, Copy (the first item).
  std::string script = "wait 1\npress CIRCLE\nwait 2\npress CIRCLE\nwait 2\n";
  script += "press DOWN\nwait 1\npress R1\nwait 1\npress CIRCLE\nwait 1\ntext copied.txt\n";
  // R2 sizes it.
  script += "press R2\nwait 1\ntext size.txt\n";
  // Card 1, on "..": Paste is the first item offered; twice, the second time "Overwrite?" (OK).
  script += "press TRIANGLE\nwait 1\npress DOWN\npress CIRCLE\nwait 2\n";
  script += "press R1\nwait 1\ntext menu.txt\npress CIRCLE\nwait 2\ntext pasted.txt\n";
  script += "press R1\nwait 1\npress CIRCLE\nwait 1\ntext overwrite.txt\npress CIRCLE\nwait 2\n";
  // Export psu of the pasted ASAVE (R1, up twice from Copy: Import psu, Export psu), named after it.
  script += "press DOWN\npress R1\nwait 1\npress UP\npress UP\npress CIRCLE\nwait 1\ntext export.txt\n";
  script += "press CIRCLE\nwait 2\ntext exported.txt\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  EXPECT_TRUE(shows("copied.txt", "Copied to the Clipboard")) << readHostFile("copied.txt");
  EXPECT_TRUE(shows("size.txt", "SIZE = 1.5 KByte")) << readHostFile("size.txt");
  EXPECT_EQ(listed("pasted.txt"), (std::vector<std::string>{"..", "ASAVE/"}));
  EXPECT_TRUE(shows("overwrite.txt", "mc1:/ASAVE/")) << readHostFile("overwrite.txt");
  EXPECT_TRUE(shows("overwrite.txt", "Overwrite?"));
  EXPECT_TRUE(shows("export.txt", "mc1:/ASAVE/")) << readHostFile("export.txt");
  EXPECT_TRUE(shows("export.txt", "4 files"));
  EXPECT_TRUE(shows("exported.txt", "Export to mc1:/")) << readHostFile("exported.txt");
  EXPECT_EQ(readHostFile("console/mc1/ASAVE/b"), std::string(536, 'b'));
  EXPECT_EQ(readHostFile("console/mc0/ASAVE/a"), std::string(1000, 'a'));  // a copy leaves the source
  EXPECT_EQ(fs::file_size(folder / "console/mc1/ASAVE.psu"), 512u * 5 + 1024 * 2);
}
