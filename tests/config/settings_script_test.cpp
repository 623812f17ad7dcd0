// The settings as a user meets them: the built launcher run headless on a console of its own,
// "MISC/CONFIG" opened with SELECT, and the frames read back from the script's `text` logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/script_console.h"

namespace {

// The ROM font: 8 pixels wide, 15 high; with the default margins a character takes 10 pixels.
constexpr int ROW_X = 5 * 10;
// Titles and help lines start two characters in, 2 * 10 = 20 pixels, and rows five characters in,
// at 50. The tests tell the two apart by x alone, so both values hold only while a character takes
// 10 pixels.
constexpr int HEADER_X = 2 * 10;

// Finds texts in a logged frame by where and how they were drawn: the column gives the kind of
// text, y the order, and the colour the cursor's row. The static helpers build script text and the
// bytes of files put on the card.
class SettingsScript : public ScriptConsole {
 protected:
  SettingsScript() : ScriptConsole("kelp-settings") {}

  // The list rows of a settings frame, top to bottom.
  std::vector<std::string> listed(const std::string& name, int x = ROW_X) {
    // Lines in other columns, such as the title and the help line, are dropped here. A frame drawn
    // with another font needs its own x, or the result is empty.
    std::vector<DrawnLine> rows;
    for (const DrawnLine& line : frame(name))
      if (line.x == x) rows.push_back(line);
    // The frame's lines are not assumed to be in screen order, so the rows are put in order by y
    // before their texts are compared with a list.
    std::sort(rows.begin(), rows.end(), [](const DrawnLine& a, const DrawnLine& b) { return a.y < b.y; });
    return texts(rows);
  }
  // Returns the first text in the column drawn in HIGHLIGHT, or "" when there is none. A frame
  // whose highlight colour was changed to something else therefore gives "" even though a row is
  // under the cursor.
  std::string highlighted(const std::string& name, int x = ROW_X) {
    for (const DrawnLine& line : frame(name))
      if (line.x == x && line.colour == HIGHLIGHT) return line.text;
    return "";
  }
  // The top message and the help line: the header texts nearest the top and the bottom.
  std::string header(const std::string& name, bool bottom) {
    // Stays null until a header text is met, so the first one is taken whatever its y, and a frame
    // without one gives "".
    const DrawnLine* found = nullptr;
    // Kept in a local because `found` points into it; the vector has to live until the text has
    // been copied into the return value.
    std::vector<DrawnLine> all = frame(name);
    // One loop serves both ends: with header texts at y 20 and y 400, `bottom` false ends on 20
    // and true on 400. If only one header text was drawn, both calls return it.
    for (const DrawnLine& line : all)
      if (line.x == HEADER_X && (found == nullptr || (bottom ? line.y > found->y : line.y < found->y)))
        found = &line;
    return found != nullptr ? found->text : "";
  }

  // The command has to bring its own line end, as in "press UP\n", since the copies are joined
  // with nothing between them. A count of 0 gives an empty string.
  static std::string times(const std::string& command, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += command;
    return out;
  }

  // A FONTX2 single-byte font of 256 glyphs, width x height, every pixel set.
  static std::string asciiFont(int width, int height) {
    // The header is 17 bytes: the 6-character signature and the 8-character name in this literal,
    // then width, height and the code type.
    std::string font = "FONTX2TESTFONT";
    font += static_cast<char>(width);
    font += static_cast<char>(height);
    // Code type 0 marks a single-byte font. Added as a char, the zero byte counts towards the
    // string's length; added as the literal "\0" it would be lost.
    font += '\0';
    // Each glyph row is padded to whole bytes: a width of 12 needs (12 + 7) / 8 = 2 bytes, so a 12
    // x 15 font has 256 * 2 * 15 = 7680 bytes of pixels.
    font += std::string(static_cast<size_t>(256 * ((width + 7) / 8) * height), '\xFF');
    return font;
  }
  // Only the identification bytes, the file type and the machine are filled in; the rest of the 64
  // bytes stays zero. That is a header to be recognised by, not a program that could run.
  static std::string elfFile() {
    std::string bytes(64, '\0');
    // The literal is split after \x7F because a hex escape takes in as many hex digits as follow,
    // and the E of ELF is one. Replacing 7 bytes with 7 keeps the length at 64.
    bytes.replace(0, 7,
                  "\x7F"
                  "ELF\x01\x01\x01",
                  7);
    // The type and machine fields are two bytes each, low byte first, so setting the low byte is
    // enough. Type 2 is an executable.
    bytes[16] = 2;
    bytes[18] = 8;  // MIPS
    return bytes;
  }
};

// Stands in the order DOWN walks through the menu. The scripts count key presses by it, for
// example four DOWNs from the top to MISC SETTING, so a new row here shifts those counts.
const std::vector<std::string> MENU_ROWS = {
    "BUTTON SETTING", "SCREEN SETTING", "NETWORK SETTING", "FONT SETTING", "MISC SETTING", "OK", "CANCEL"};
// The help line depends on the row under the cursor. Each constant is one set of buttons, so rows
// that react to the same buttons share it.
const char* const OK_UP = "○:OK △:Up";
const char* const EDIT_CLEAR_UP = "○:Edit ×:Clear △:Up";
const char* const ADD_AWAY_UP = "○:Add ×:Away △:Up";
const char* const CHANGE_UP = "○:Change △:Up";
const char* const EDIT_UP = "○:Edit △:Up";

// `rows` and `help` run in parallel: help[r] is expected while rows[r] is highlighted. They need
// the same length, because the test indexes both with the row's number.
struct ScreenRows {
  const char* title;
  std::vector<std::string> rows;
  std::vector<const char*> help;
};

}  // namespace

// One run logs a frame for each cursor position in the menu and its five screens, and the checks
// follow afterwards. The L1 entry and the addresses are set first, so that those rows must show
// values read from the card and not defaults.
TEST_F(SettingsScript, EveryRowOfEveryScreenWithItsHelpLine) {
  configure({"L1=mc:/BOOT/BOOT.ELF"});
  writeHostFile("console/mc0/SYS-CONF/IPCONFIG.DAT", "10.0.0.2 255.0.0.0 10.0.0.1");
  // The screens have to stand in the order of the menu's first five rows, because the script opens
  // them one after the other with a single DOWN between them.
  const ScreenRows screens[] = {
      {"CONFIG/BUTTON SETTING",
       {"..", "DEFAULT: ", "○     : MISC/FileBrowser",
        "×     : ", "□     : ", "△     : ", "L1     : mc:/BOOT/BOOT.ELF", "R1     : ", "L2     : ",
        "R2     : ", "L3     : ", "R3     : ", "START  : ", "SELECT : MISC/CONFIG", "BUTTON SETTING INIT"},
       {OK_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP,
        EDIT_CLEAR_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP,
        EDIT_CLEAR_UP, OK_UP}},
      {"CONFIG/SCREEN SETTING",
       {"..", "BACK GROUND   :   R: 30   G: 30   B: 50", "FRAME         :   R: 64   G: 64   B: 80",
        "HIGHLIGHT TEXT:   R:192   G:192   B:192", "NORMAL TEXT   :   R:128   G:128   B:128",
        "FOLDER        :   R:128   G:128   B:  0", "FILE          :   R:128   G:128   B:128",
        "PS2 SAVE      :   R:  0   G:128   B:  0", "ELF FILE      :   R:128   G:  0   B:  0", "INTERLACE: ON",
        "FFMODE: FIELD", "SCREEN X: 160", "SCREEN Y:  55", "FLICKER CONTROL: ON", "SCREEN SETTING INIT"},
       {OK_UP, ADD_AWAY_UP, ADD_AWAY_UP, ADD_AWAY_UP, ADD_AWAY_UP, ADD_AWAY_UP, ADD_AWAY_UP, ADD_AWAY_UP,
        ADD_AWAY_UP, CHANGE_UP, CHANGE_UP, ADD_AWAY_UP, ADD_AWAY_UP, CHANGE_UP, OK_UP}},
      {"CONFIG/NETWORK SETTING",
       {"..", "IP ADDRESS: 10.0.0.2", "NETMASK   : 255.0.0.0", "GATEWAY   : 10.0.0.1", "SAVE IPCONFIG.DAT",
        "NETWORK SETTING INIT"},
       {OK_UP, EDIT_UP, EDIT_UP, EDIT_UP, OK_UP, OK_UP}},
      {"CONFIG/FONT SETTING",
       {"..", "ASCII FONT: systemfont", "KANJI FONT: systemfont", "CHAR MARGIN: 2", "LINE MARGIN: 5",
        "FONT BOLD: ON", "ASCII MARGIN TOP : 0", "ASCII MARGIN LEFT: 0", "KANJI MARGIN TOP : 0",
        "KANJI MARGIN LEFT: 0", "FONT SETTING INIT"},
       {OK_UP, EDIT_CLEAR_UP, EDIT_CLEAR_UP, ADD_AWAY_UP, ADD_AWAY_UP, CHANGE_UP, ADD_AWAY_UP, ADD_AWAY_UP,
        ADD_AWAY_UP, ADD_AWAY_UP, OK_UP}},
      {"CONFIG/MISC SETTING",
       {"..", "LANGUAGE: ENGLISH", "TIME OUT: 10", "DISC CONTROL: ON", "PRINT ONLY FILENAME: ON",
        "FILEICON: ON", "DISC PS2SAVE CHECK: OFF", "DISC ELF CHECK: OFF",
        "EXPORT DIR: ", "MISC SETTING INIT"},
       {OK_UP, CHANGE_UP, ADD_AWAY_UP, CHANGE_UP, CHANGE_UP, CHANGE_UP, CHANGE_UP, CHANGE_UP, EDIT_CLEAR_UP,
        OK_UP}},
  };
  std::string script = "wait 1\npress SELECT\nwait 1\n";
  // Each frame is logged before the cursor moves on, so menu-0.txt shows the cursor on the first
  // row and menu-6.txt on CANCEL.
  for (size_t r = 0; r < MENU_ROWS.size(); ++r)
    script += "text menu-" + std::to_string(r) + ".txt\npress DOWN\n";
  // Seven UPs for seven rows bring the cursor back to the first row from the bottom of the menu,
  // ready for the first screen to be opened.
  script += times("press UP\n", 7);
  for (int s = 0; s < 5; ++s) {
    script += "press CIRCLE\nwait 1\n";
    // The name holds the screen and the row: s1-3.txt is the screen settings with the cursor on
    // HIGHLIGHT TEXT. The checks below build the same names again.
    for (size_t r = 0; r < screens[s].rows.size(); ++r)
      script += "text s" + std::to_string(s) + "-" + std::to_string(r) + ".txt\npress DOWN\n";
    // Leaving a screen keeps the menu's cursor on that screen's row, so one DOWN reaches the next.
    // After the fifth screen it stands on OK.
    script += "press TRIANGLE\npress DOWN\n";
  }
  // CANCEL: back to the launcher.
  script += "press SELECT\npress CIRCLE\nwait 1\ntext launcher.txt\n";
  // Fatal, since the frames checked below exist only if the script ran to its end; the run's log
  // is printed to show where it stopped.
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  for (size_t r = 0; r < MENU_ROWS.size(); ++r) {
    std::string name = "menu-" + std::to_string(r) + ".txt";
    // The whole list is compared for each cursor position, which also shows that moving the cursor
    // neither scrolls the seven rows nor changes their texts.
    EXPECT_EQ(listed(name), MENU_ROWS);
    EXPECT_EQ(highlighted(name), MENU_ROWS[r]);
    EXPECT_EQ(header(name, false), "CONFIG/");
    EXPECT_EQ(header(name, true), "○:OK");
  }
  for (int s = 0; s < 5; ++s) {
    const ScreenRows& screen = screens[s];
    for (size_t r = 0; r < screen.rows.size(); ++r) {
      std::string name = "s" + std::to_string(s) + "-" + std::to_string(r) + ".txt";
      // The same expectations run for some sixty frames, so a failure has to name the frame it
      // came from.
      SCOPED_TRACE(name);
      EXPECT_EQ(listed(name), screen.rows);
      EXPECT_EQ(highlighted(name), screen.rows[r]);
      EXPECT_EQ(header(name, false), screen.title);
      EXPECT_EQ(header(name, true), screen.help[r]);
    }
  }
  EXPECT_TRUE(shows("launcher.txt", "PUSH ANY BUTTON"));
}

// Changes the language, the font and the line count in one visit, because each of them alters how
// the launcher itself is drawn. CANCEL has to undo all three on the screen and leave the card
// alone.
TEST_F(SettingsScript, CancelAfterLanguageFontAndInterlaceRestoresTheOldScreenAndWritesNothing) {
  configure({"# kept as it is", "timeout=0", "disc_control=0"});
  // The bytes are kept before the run. The comment line and the two values that differ from the
  // defaults make a rewritten file easy to tell from an untouched one.
  const std::string config = readHostFile("console/mc0/SYS-CONF/KELP.CNF");
  fs::create_directories(folder / "console/mc0/FONTS");
  // A width of 12 with the default margin of 2 makes 14 pixels a character, which is why later
  // frames are read at 5 * 14 = 70 and not at ROW_X.
  writeHostFile("console/mc0/FONTS/WIDE.FNT", asciiFont(12, 15));
  std::string script = "wait 1\ntext before.txt\npress SELECT\nwait 1\n";
  // MISC: Japanese.
  script += times("press DOWN\n", 4) + "press CIRCLE\npress DOWN\npress CIRCLE\nwait 1\ntext misc-ja.txt\n";
  script += "press TRIANGLE\nwait 1\ntext menu-ja.txt\n";
  // FONT: the ASCII font from mc0:/FONTS/WIDE.FNT (".." BOOT FONTS SYS-CONF on the card).
  script += "press UP\npress CIRCLE\npress DOWN\npress CIRCLE\nwait 1\npress CIRCLE\nwait 1\n";
  // Two DOWNs pass ".." and BOOT to reach FONTS; inside it one DOWN passes ".." to the font file.
  // A further folder on the card that sorts before FONTS would break these counts.
  script += "press DOWN\npress DOWN\npress CIRCLE\nwait 1\npress DOWN\npress CIRCLE\nwait 1\ntext font.txt\n";
  script += "press TRIANGLE\n";
  // SCREEN: interlace off.
  script += "press UP\npress UP\npress CIRCLE\n" + times("press DOWN\n", 9) + "press CIRCLE\nwait 1\n";
  // The menu is logged again after the screen is left, since its rows must now fit into 224 lines.
  script += "text screen-224.txt\npress TRIANGLE\nwait 1\ntext menu-224.txt\nsnap menu-224.png\n";
  // CANCEL.
  script += "press SELECT\nwait 1\nsnap cancel.png\npress CIRCLE\nwait 1\ntext after.txt\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  // The language changes at once, while the ROM font is still in use, so the default columns still
  // apply to this frame.
  EXPECT_EQ(header("misc-ja.txt", false), "CONFIG/その他");
  EXPECT_EQ(highlighted("misc-ja.txt"), "LANGUAGE: 日本語");
  EXPECT_EQ(listed("menu-ja.txt")[0], "ランチャー");
  // The wide font: 14 pixels a character, so the rows stand further right.
  EXPECT_EQ(highlighted("font.txt", 5 * 14), "アスキーフォント: mc:/FONTS/WIDE.FNT");
  // 224 lines: the menu's seven rows show five at a time, the cursor on the screen row.
  std::vector<std::string> menu = listed("menu-224.txt", 5 * 14);
  // The count also shows that rows out of view are not drawn at all, since those would still
  // appear in the log.
  EXPECT_EQ(menu.size(), 5u);
  EXPECT_EQ(highlighted("menu-224.txt", 5 * 14), "画面設定");

  // The launcher as it was: same texts at the same places, in English (CANCEL empties the status
  // line, which held the load report); the file untouched.
  auto launcherTexts = [this](const std::string& name) {
    // The status line is left out of both frames because only the first one has the load report;
    // with it the line counts would differ.
    std::vector<DrawnLine> lines;
    for (const DrawnLine& line : frame(name))
      if (line.text.find("Load Config") == std::string::npos) lines.push_back(line);
    return lines;
  };
  std::vector<DrawnLine> before = launcherTexts("before.txt"), after = launcherTexts("after.txt");
  // Makes sure that the first frame did hold the report that the filter takes out.
  EXPECT_TRUE(shows("before.txt", "Load Config"));
  // Without a lower limit, two frames with nothing in them would count as equal.
  EXPECT_GE(before.size(), 3u);
  // Fatal, because the loop uses the first frame's count to index both lists.
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].text, before[i].text);
    EXPECT_EQ(after[i].x, before[i].x);
    EXPECT_EQ(after[i].y, before[i].y);
  }
  EXPECT_EQ(readHostFile("console/mc0/SYS-CONF/KELP.CNF"), config);
  EXPECT_FALSE(fs::exists(folder / "console/mc0/SYS-CONF/IPCONFIG.DAT"));
}

// Goes through clearing, picking a file, picking a folder and saving in one visit, then compares
// the file's lines, including those the program does not know.
TEST_F(SettingsScript, OkSavesPickedEntriesKeepingTheFilesOtherLines) {
  // The known keys stand between lines to be kept, in an order that is not the program's own, so a
  // save that sorted or rebuilt the file would show.
  configure({"# my comment", "unknown_key=kept", "CROSS=MISC/INFO", "timeout=0"});
  fs::create_directories(folder / "console/mc1/APPS");
  writeHostFile("console/mc1/APPS/A.ELF", elfFile());
  // Every entry cleared: leaving the screen sets SELECT back.
  std::string script =
      "wait 1\npress SELECT\nwait 1\npress CIRCLE\n" + times("press DOWN\npress CROSS\n", 13);
  // The thirteen presses cover DEFAULT to SELECT and stop short of the INIT row. SELECT is still
  // empty in the first frame; the screen is left and opened again to see that the entry has come
  // back.
  script += "wait 1\ntext cleared.txt\npress TRIANGLE\npress CIRCLE\nwait 1\ntext reopened.txt\n";
  // L1 from mc1:/APPS/A.ELF (root: mc0:/ mc1:/ ...; the card: .. APPS).
  script += times("press UP\n", 7) + times("press DOWN\n", 6) + "press CIRCLE\nwait 1\n";
  // The first DOWN moves from mc0:/ to mc1:/, the next two each pass a "..". The last CIRCLE is on
  // the file and picks it.
  script +=
      "press DOWN\npress CIRCLE\nwait 1\npress DOWN\npress CIRCLE\nwait 1\npress DOWN\npress CIRCLE\nwait "
      "1\n";
  script += "text picked.txt\npress TRIANGLE\n";
  // EXPORT DIR: the browser starts where the last file was picked; START takes that folder.
  script += times("press DOWN\n", 4) + "press CIRCLE\n" + times("press DOWN\n", 8) + "press CIRCLE\nwait 1\n";
  // The export row is the eighth below "..", on the menu's fifth screen. The browser is already in
  // APPS, so START needs no further moves.
  script += "press START\nwait 1\ntext export.txt\npress TRIANGLE\n";
  // START moves to OK; nothing is saved until CIRCLE on it.
  script += "press START\nwait 1\ntext at-ok.txt\npress CIRCLE\nwait 1\ntext launcher.txt\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  EXPECT_EQ(highlighted("cleared.txt"), "SELECT : ");
  // Index 13 is SELECT: "..", DEFAULT and eleven other buttons stand before it.
  EXPECT_EQ(listed("reopened.txt")[13], "SELECT : MISC/CONFIG");
  // A picked file loses its card number, mc1:/ becoming mc:/, while the export folder below keeps
  // it.
  EXPECT_EQ(highlighted("picked.txt"), "L1     : mc:/APPS/A.ELF");
  EXPECT_EQ(highlighted("export.txt"), "EXPORT DIR: mc1:/APPS/");
  EXPECT_EQ(highlighted("at-ok.txt"), "OK");
  const std::string file = readHostFile("console/mc0/SYS-CONF/KELP.CNF");
  // rfind with position 0 finds the text only at the very start, so this is a test for a prefix.
  // CROSS is emptied in its old place, and the first key the file lacked, DEFAULT, follows the old
  // lines.
  EXPECT_EQ(
      file.rfind("cnf_version=2\r\n# my comment\r\nunknown_key=kept\r\nCROSS=\r\ntimeout=0\r\nDEFAULT=\r\n",
                 0),
      0u)
      << file;
  // The line ends on both sides make the match a whole line, so neither a longer key nor a longer
  // value can satisfy it.
  EXPECT_NE(file.find("\r\nL1=mc:/APPS/A.ELF\r\n"), std::string::npos);
  // CIRCLE was not in the file and has a default, yet it is written empty: a cleared entry is
  // stored as cleared.
  EXPECT_NE(file.find("\r\nCIRCLE=\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\nSELECT=MISC/CONFIG\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\nexport_dir=mc1:/APPS/\r\n"), std::string::npos);
  EXPECT_TRUE(shows("launcher.txt", "Save Config (mc0:/SYS-CONF/KELP.CNF)"));
}

TEST_F(SettingsScript, ColourPresetsAndInterlaceAreKeptWithOk) {
  configure({});
  // Three presets, then one more on the next visit: preset 3.
  std::string script = "wait 1\npress SELECT\nwait 1\npress DOWN\npress CIRCLE\n" + times("press L3\n", 3);
  // Three presses show presets 0, 1 and 2. The fourth comes after the screen was left and opened
  // again and gives preset 3, so the place in the series outlasts the visit.
  script += "wait 1\ntext preset-2.txt\npress TRIANGLE\npress CIRCLE\npress L3\n";
  // The background's blue up by two, then interlace off.
  script += "press DOWN\npress RIGHT\npress RIGHT\npress CIRCLE\npress CIRCLE\nwait 1\ntext colour.txt\n";
  // Eight DOWNs lead from BACK GROUND, row 1, to INTERLACE, row 9.
  script += "snap colour.png\n" + times("press DOWN\n", 8) + "press CIRCLE\nwait 1\ntext interlace.txt\n";
  script += "press TRIANGLE\npress START\npress CIRCLE\nwait 1\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  // Preset 2: highlighted text 000000, normal text 404040.
  for (const DrawnLine& line : frame("preset-2.txt")) {
    // The column limits the check to list rows. The colours are compared directly because
    // highlighted() looks for HIGHLIGHT, which this preset does not use.
    if (line.x == ROW_X) {
      EXPECT_TRUE(line.colour == "000000" || line.colour == "404040") << line.colour;
    }
  }
  EXPECT_EQ(highlighted("colour.txt"), "BACK GROUND   :   R:  0   G:  0   B:  2");
  const std::string file = readHostFile("console/mc0/SYS-CONF/KELP.CNF");
  // Colours are stored as 00BBGGRR in hex: red 0, green 0 and blue 2 give 00020000.
  EXPECT_NE(file.find("\r\ncolor_background=00020000\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\r\ncolor_fream=00202020\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\ninterlace=0\r\n"), std::string::npos);
  // The script never touches SCREEN Y; its default of 55 becomes 25 because interlace was switched
  // off.
  EXPECT_NE(file.find("\r\nscreen_pos_y=25\r\n"), std::string::npos);
}

TEST_F(SettingsScript, NetworkAddressesSavedAsOneLine) {
  configure({});
  std::string script = "wait 1\npress SELECT\nwait 1\npress DOWN\npress DOWN\npress CIRCLE\n";
  // IP ADDRESS: the last two characters deleted, then "5" (grid row 4, column 5) typed.
  script += "press DOWN\npress CIRCLE\nwait 1\n" + times("press R1\n", 12) + "press CROSS\npress CROSS\n";
  script +=
      times("press DOWN\n", 4) + times("press RIGHT\n", 5) + "press CIRCLE\npress START\npress CIRCLE\n";
  script += "wait 1\ntext edited.txt\n";
  // NETWORK SETTING INIT, then SAVE IPCONFIG.DAT.
  script += times("press DOWN\n", 4) + "press CIRCLE\npress UP\npress CIRCLE\nwait 1\ntext saved.txt\n";
  script += "snap saved.png\npress CIRCLE\nwait 1\n";
  // Leaves by CANCEL on purpose, to show that the address file does not depend on OK.
  script += "press TRIANGLE\npress SELECT\npress CIRCLE\nwait 1\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  EXPECT_EQ(highlighted("edited.txt"), "IP ADDRESS: 192.168.0.5");
  EXPECT_TRUE(shows("saved.txt", "mc0:/SYS-CONF/IPCONFIG.DAT"));
  EXPECT_TRUE(shows("saved.txt", "Saved"));
  // 38 bytes, no line end; kept although the settings were cancelled: the file is written when asked.
  EXPECT_EQ(readHostFile("console/mc0/SYS-CONF/IPCONFIG.DAT"), "192.168.0.10 255.255.255.0 192.168.0.1");
}

TEST_F(SettingsScript, NetworkSaveThatFailsSaysSoAndKeepsTheOldFile) {
  configure({});
  const std::string old = "10.0.0.2 255.0.0.0 10.0.0.1";
  writeHostFile("console/mc0/SYS-CONF/IPCONFIG.DAT", old);
  // The default addresses take 38 bytes, so a limit of 20 cuts the write short partway through.
  writeHostFile("console/console.ini", "fault.mc0.write_limit=20\n");
  std::string script = "wait 1\npress SELECT\nwait 1\npress DOWN\npress DOWN\npress CIRCLE\n";
  // Five DOWNs reach INIT, which sets addresses that differ from the old file; UP then stands on
  // SAVE. A save that got through would therefore change the bytes compared below.
  script += times("press DOWN\n", 5) + "press CIRCLE\npress UP\npress CIRCLE\nwait 1\ntext failed.txt\n";
  script += "press CIRCLE\nwait 1\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  EXPECT_TRUE(shows("failed.txt", "Save Failed"));
  // "Saved" is not part of "Save Failed", so the two checks cannot both be met by the one message.
  EXPECT_FALSE(shows("failed.txt", "Saved"));
  EXPECT_EQ(readHostFile("console/mc0/SYS-CONF/IPCONFIG.DAT"), old);
}

// "A" typed before the IP address makes it no address: the save says it failed and writes nothing.
TEST_F(SettingsScript, NetworkSaveRefusesAnAddressThatIsNotOne) {
  configure({});
  const std::string old = "10.0.0.2 255.0.0.0 10.0.0.1";
  writeHostFile("console/mc0/SYS-CONF/IPCONFIG.DAT", old);
  std::string script = "wait 1\npress SELECT\nwait 1\npress DOWN\npress DOWN\npress CIRCLE\n";
  // The first CIRCLE in the editor types the character under the grid's cursor, A, at the caret,
  // which starts in front of the text.
  script +=
      "press DOWN\npress CIRCLE\nwait 1\npress CIRCLE\npress START\npress CIRCLE\nwait 1\ntext typed.txt\n";
  // The cursor is still on IP ADDRESS, row 1, so three DOWNs reach SAVE, row 4.
  script += times("press DOWN\n", 3) + "press CIRCLE\nwait 1\ntext refused.txt\npress CIRCLE\nwait 1\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  // The editor takes the text as typed and the row shows it; the address is judged only when it is
  // saved.
  EXPECT_EQ(highlighted("typed.txt"), "IP ADDRESS: A10.0.0.2");
  EXPECT_TRUE(shows("refused.txt", "Save Failed"));
  EXPECT_FALSE(shows("refused.txt", "Saved"));
  EXPECT_EQ(readHostFile("console/mc0/SYS-CONF/IPCONFIG.DAT"), old);
}

TEST_F(SettingsScript, LineMarginNotBelowOnePixelLines) {
  // The ROM font is 15 high: a margin of -14 makes lines 1 pixel apart.
  configure({"line_margin=-14"});
  std::string script = "wait 1\npress SELECT\nwait 1\npress DOWN\npress DOWN\npress DOWN\npress CIRCLE\n";
  // The line height is 15 - 14 = 1 pixel, and -15 would make it 0, so the first CROSS has no
  // effect. CIRCLE then raises the margin to -13 and CROSS brings it back to -14.
  script += times("press DOWN\n", 4) + "press CROSS\nwait 1\ntext refused.txt\npress CIRCLE\npress CROSS\n";
  // One more CROSS at the limit has to be refused again.
  script += "press CROSS\nwait 1\ntext taken.txt\n";
  ASSERT_EQ(run(script), 0) << readHostFile("run.log");

  EXPECT_EQ(highlighted("refused.txt"), "LINE MARGIN: -14");
  EXPECT_EQ(highlighted("taken.txt"), "LINE MARGIN: -14");
}
