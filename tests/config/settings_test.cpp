// The settings record and KELP.CNF: defaults, the file's places per boot device, load and save
// reports, the range rules and the value forms.
#include "config/settings.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "config/messages.h"
#include "start/boot.h"
#include "tests/common/stand_ins.h"
#include "tests/config/temp_console.h"

namespace {

// The file a save writes from the defaults, byte for byte.
const char DEFAULT_FILE[] =
    "cnf_version=2\r\nDEFAULT=\r\nCIRCLE=MISC/FileBrowser\r\nCROSS=\r\nSQUARE=\r\nTRIANGLE=\r\nL1=\r\nR1=\r\n"
    "L2=\r\nR2=\r\nL3=\r\nR3=\r\nSTART=\r\nSELECT=MISC/CONFIG\r\ncolor_background=00321E1E\r\n"
    "color_fream=00504040\r\ncolor_highlight_text=00C0C0C0\r\ncolor_normal_text=00808080\r\n"
    "color_folder=00008080\r\ncolor_file=00808080\r\ncolor_ps2_save=00008000\r\ncolor_elf_file=00000080\r\n"
    "ascii_font=systemfont\r\nkanji_font=systemfont\r\nchar_margin=2\r\nline_margin=5\r\nfont_bold=1\r\n"
    "ascii_margin_top=0\r\nascii_margin_left=0\r\naanji_margin_top=0\r\naanji_margin_left=0\r\n"
    "screen_pos_x=160\r\nscreen_pos_y=55\r\nflicker_control=1\r\nlanguage=0\r\ntimeout=10\r\n"
    "disc_control=1\r\nonly_filename=1\r\nfile_icon=1\r\nps2save_check=0\r\nelf_check=0\r\nexport_dir=\r\n"
    "interlace=1\r\nffmode=0\r\n";

// The functions under test work through globals: the boot device and folder go in, currentSettings
// comes out. The fixture sets the first two, gives the settings back afterwards and turns the
// report buffer into strings.
class SettingsTest : public TempConsole {
 protected:
  // Both load() and save() write here, so they return a copy that the next call cannot overwrite.
  char status[STATUS_TEXT_SIZE];

  // The message table has to exist before a load or save, whose reports are made of its texts. A
  // test that does not call startFrom() runs as a host boot, which uses the first formatted card.
  void SetUp() override {
    TempConsole::SetUp();
    createMessageTable();
    startFrom(HOST_BOOT, "host:");
  }
  // Takes things down in the reverse order: the settings go first, then the console under them.
  void TearDown() override {
    freeSettings();
    TempConsole::TearDown();
  }

  // Sets what loadSettings() and saveSettings() learn about the start, as neither takes it as an
  // argument. It has to be called before load(); a folder too long for the buffer is cut short.
  void startFrom(BootDevice device, const char* folder) {
    bootDevice = device;
    std::snprintf(bootFolder, sizeof bootFolder, "%s", folder);
  }

  // A version-2 file holding the given lines after the version line.
  static std::string configFile(const std::string& lines) { return "cnf_version=2\r\n" + lines; }

  // Besides returning the report, a load fills currentSettings, which the tests then read or
  // change. The report is "" when no file was found.
  std::string load() {
    loadSettings(status);
    return status;
  }
  // Writes currentSettings, so a load has to come first.
  std::string save() {
    saveSettings(status);
    return status;
  }
};

TEST_F(SettingsTest, SavingTheDefaultsWritesTheFortyFourLines) {
  makeHostFolder("mc0/SYS-CONF");
  // With no file to read, the load reports nothing and leaves the defaults, which the save then
  // writes out.
  EXPECT_EQ(load(), "");
  EXPECT_EQ(save(), "Save Config (mc0:/SYS-CONF/KELP.CNF)");
  EXPECT_EQ(readHostFile("mc0/SYS-CONF/KELP.CNF"), DEFAULT_FILE);
  // Reads the saved file back: it begins with the version line, so it loads instead of being
  // initialised.
  EXPECT_EQ(load(), "Load Config (mc0:/SYS-CONF/KELP.CNF)");
}

// Calls the four section functions in turn, and after each of the first three looks at a field of
// a section not yet set.
TEST_F(SettingsTest, SectionDefaultsResetOnlyTheirOwnFields) {
  Settings settings;
  // Filling with 0x55 makes an untouched 32-bit field read 0x55555555, a value that none of the
  // defaults has.
  std::memset(&settings, 0x55, sizeof settings);
  setDefaultScreenSettings(&settings);
  // Blue stands in the high byte: 0x32, 0x1E, 0x1E are blue 50, green 30 and red 30.
  EXPECT_EQ(settings.color_background, 0x321E1Eu);
  EXPECT_EQ(settings.screen_pos_y, 55);
  EXPECT_EQ(settings.ffmode, 0);
  EXPECT_EQ(settings.timeout, 0x55555555);
  setDefaultLauncherSettings(&settings);
  EXPECT_STREQ(settings.CIRCLE, "MISC/FileBrowser");
  EXPECT_STREQ(settings.L2, "");
  EXPECT_EQ(settings.char_margin, 0x55555555);
  setDefaultFontSettings(&settings);
  EXPECT_STREQ(settings.kanji_font, "systemfont");
  EXPECT_EQ(settings.aanji_margin_left, 0);
  EXPECT_EQ(settings.language, 0x55555555);
  setDefaultMiscSettings(&settings);
  EXPECT_EQ(settings.timeout, 10);
  EXPECT_STREQ(settings.export_dir, "");
}

// Each case puts files in some of the possible places and names the one that must be read and the
// one that must be written. The two can differ, as for a disc, which cannot be written to.
TEST_F(SettingsTest, ConfigurationPlacesForEachBootDevice) {
  struct Case {
    const char* name;
    BootDevice device;
    const char* folder;
    std::vector<std::string> files;  // host paths holding a version-2 file
    // An empty report means that no file was found and the defaults are in use.
    const char* loadReport;
    const char* saveReport;
    const char* savedFile;  // host path the save wrote
  } cases[] = {
      {"card boot: own folder first",
       MC_BOOT,
       "mc0:/BOOT/",
       {"mc0/BOOT/KELP.CNF", "mc0/SYS-CONF/KELP.CNF"},
       "Load Config (mc0:/BOOT/KELP.CNF)",
       "Save Config (mc0:/BOOT/KELP.CNF)",
       "mc0/BOOT/KELP.CNF"},
      {"card boot: that card's SYS-CONF",
       MC_BOOT,
       "mc1:/APPS/",
       {"mc1/SYS-CONF/KELP.CNF", "mc0/SYS-CONF/KELP.CNF"},
       "Load Config (mc1:/SYS-CONF/KELP.CNF)",
       "Save Config (mc1:/SYS-CONF/KELP.CNF)",
       "mc1/SYS-CONF/KELP.CNF"},
      {"card boot: none, saved beside the program",
       MC_BOOT,
       "mc1:/APPS/",
       {},
       "",
       "Save Config (mc1:/APPS/KELP.CNF)",
       "mc1/APPS/KELP.CNF"},
      {"disc boot: read from the disc, saved on the card",
       CD_BOOT,
       "cdrom0:\\",
       {"cdrom/KELP.CNF", "mc0/SYS-CONF/KELP.CNF"},
       "Load Config (cdrom0:\\KELP.CNF;1)",
       "Save Config (mc0:/SYS-CONF/KELP.CNF)",
       "mc0/SYS-CONF/KELP.CNF"},
      {"disc boot: no file on the disc",
       CD_BOOT,
       "cdrom0:\\",
       {"mc0/SYS-CONF/KELP.CNF"},
       "Load Config (mc0:/SYS-CONF/KELP.CNF)",
       "Save Config (mc0:/SYS-CONF/KELP.CNF)",
       "mc0/SYS-CONF/KELP.CNF"},
      {"host boot: first formatted card",
       HOST_BOOT,
       "host:",
       {"mc0/SYS-CONF/KELP.CNF", "host/KELP.CNF"},
       "Load Config (mc0:/SYS-CONF/KELP.CNF)",
       "Save Config (mc0:/SYS-CONF/KELP.CNF)",
       "mc0/SYS-CONF/KELP.CNF"},
      {"hard-disk path: first formatted card",
       UNK_BOOT,
       "pfs0:/APPS/",
       {"mc0/SYS-CONF/KELP.CNF"},
       "Load Config (mc0:/SYS-CONF/KELP.CNF)",
       "Save Config (mc0:/SYS-CONF/KELP.CNF)",
       "mc0/SYS-CONF/KELP.CNF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the case before has saved, which would otherwise be found by the next one.
    for (const char* device : {"mc0", "mc1", "cdrom", "host"}) removeHostFolder(device);
    makeHostFolder("mc0/SYS-CONF");
    // SYS-CONF exists on the second card in each case, so its mere presence does not draw a save
    // there: with no file found, the save goes beside the program.
    makeHostFolder("mc1/SYS-CONF");
    makeHostFolder("mc1/APPS");
    makeHostFolder("host");
    // The value 3 differs from the default of 10, so the timeout tells whether a file was really
    // read.
    for (const std::string& file : c.files) writeHostFile(file, configFile("timeout=3\r\n"));
    reopen();
    startFrom(c.device, c.folder);
    EXPECT_EQ(load(), c.loadReport);
    EXPECT_EQ(currentSettings->timeout, c.files.empty() ? 10 : 3);
    // 42 is neither the default nor the value in the prepared files, so finding it below proves
    // that this save wrote the named file.
    currentSettings->timeout = 42;
    EXPECT_EQ(save(), c.saveReport);
    EXPECT_NE(readHostFile(c.savedFile).find("timeout=42\r\n"), std::string::npos);
  }
}

TEST_F(SettingsTest, SecondCardIsUsedWhenTheFirstIsMissing) {
  removeHostFolder("mc0");
  makeHostFolder("mc1/SYS-CONF");
  writeHostFile("mc1/SYS-CONF/KELP.CNF", configFile("language=1\r\n"));
  reopen();
  // The result is the card's number, used in the path: 1 gives mc1:.
  EXPECT_EQ(queryFormattedCard(), 1);
  // The file sets language=1, and the report is already in that language, so the language has
  // changed before the report is made.
  EXPECT_EQ(load(), "\x90\xdd\x92\xe8\x93\xc7\x82\xdd\x8d\x9e\x82\xdd (mc1:/SYS-CONF/KELP.CNF)");
  EXPECT_STREQ(msgText(MSG_OK), "\x8c\x88\x92\xe8");

  removeHostFolder("mc1");
  reopen();
  // Without a card the result is negative, and it goes into the path of the failed save as it is:
  // mc-11:.
  EXPECT_EQ(queryFormattedCard(), -11);
  EXPECT_EQ(load(), "");
  EXPECT_EQ(save(), "Save Failed (mc-11:/SYS-CONF/KELP.CNF)");
}

TEST_F(SettingsTest, CardSearchWaitsForARequestStillOutstanding) {
  // Nothing waits for this request, so it is still open when the search begins. The search has to
  // see it finished before it can ask about the first card.
  ASSERT_EQ(requestCardInfo(1, 0, nullptr, nullptr, nullptr), 0);  // issued and left unfinished
  EXPECT_EQ(queryFormattedCard(), 0);
}

TEST_F(SettingsTest, UsbBootWithNoFileCreatesItBesideTheProgram) {
  // The USB drivers as stand-in images, as loadUsbModules would load them.
  ASSERT_NO_FATAL_FAILURE(loadStandIns({"usbd", "usb_mass"}));
  // The program's folder has to exist, since the save creates the file in it.
  makeHostFolder("mass/APPS");
  startFrom(MASS_BOOT, "mass:/APPS/");
  EXPECT_EQ(load(), "");
  EXPECT_EQ(save(), "Save Config (mass:/APPS/KELP.CNF)");
  EXPECT_EQ(readHostFile("mass/APPS/KELP.CNF"), DEFAULT_FILE);
}

TEST_F(SettingsTest, SaveKeepsCommentsAndUnknownKeysInPlace) {
  makeHostFolder("mc0/SYS-CONF");
  writeHostFile(
      "mc0/SYS-CONF/KELP.CNF",
      "# my "
      "settings\r\ncnf_version=2\r\nfavourite=mc0:/APPS/X.ELF\r\ntimeout=4\r\n\r\nDEFAULT=mc0:/A.ELF\r\n");
  // The version line need not come first: here a comment stands before it and the file still
  // loads.
  load();
  currentSettings->timeout = 5;
  save();
  std::string saved = readHostFile("mc0/SYS-CONF/KELP.CNF");
  // Known keys are replaced where they stand; the missing ones follow in table order.
  const std::string kept =
      "# my "
      "settings\r\ncnf_version=2\r\nfavourite=mc0:/APPS/X.ELF\r\ntimeout=5\r\n\r\nDEFAULT=mc0:/A.ELF\r\n";
  // DEFAULT is already in the file, so the first missing keys in table order are CIRCLE and CROSS.
  const std::string appended = "CIRCLE=MISC/FileBrowser\r\nCROSS=\r\n";
  EXPECT_EQ(saved.substr(0, kept.size()), kept);
  EXPECT_EQ(saved.substr(kept.size(), appended.size()), appended);
  // The 44 known lines, plus the comment, the unknown key and the empty line. A key written twice
  // would raise the count.
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 44 + 3);
  EXPECT_EQ(saved.find("timeout=10"), std::string::npos);
  EXPECT_NE(saved.rfind("interlace=1\r\nffmode=0\r\n"), std::string::npos);
}

TEST_F(SettingsTest, FileWithoutVersionIsInitialisedAndEmptied) {
  makeHostFolder("mc0/SYS-CONF");
  // Covers a missing version, an older one and a newer one; they are treated alike.
  for (const char* content :
       {"timeout=3\r\nlanguage=1\r\n", "cnf_version=1\r\ntimeout=3\r\n", "cnf_version=3\r\ntimeout=3\r\n"}) {
    SCOPED_TRACE(content);
    writeHostFile("mc0/SYS-CONF/KELP.CNF", content);
    EXPECT_EQ(load(), "Initialize Config (mc0:/SYS-CONF/KELP.CNF)");
    // The 3 in the file must not come through: values are not taken over from a file of another
    // version.
    EXPECT_EQ(currentSettings->timeout, 10);
    EXPECT_EQ(currentSettings->language, 0);
    EXPECT_TRUE(hostFileExists("mc0/SYS-CONF/KELP.CNF"));
    // The file stays in place with no content, so its old lines are gone for a later save too.
    EXPECT_EQ(readHostFile("mc0/SYS-CONF/KELP.CNF"), "");
  }
}

TEST_F(SettingsTest, FileSavedByAPcEditorLoadsAsTheSameLines) {
  makeHostFolder("mc0/SYS-CONF");
  // Line ends of LF alone, a UTF-8 byte order mark, and both together. The literals are split
  // after \xBF because the c that follows would be read as another hex digit.
  for (const char* content : {"cnf_version=2\ntimeout=3\nonly_filename=0\n",
                              "\xEF\xBB\xBF"
                              "cnf_version=2\r\ntimeout=3\r\nonly_filename=0\r\n",
                              "\xEF\xBB\xBF"
                              "cnf_version=2\ntimeout=3\nonly_filename=0\n"}) {
    SCOPED_TRACE(content);
    writeHostFile("mc0/SYS-CONF/KELP.CNF", content);
    EXPECT_EQ(load(), "Load Config (mc0:/SYS-CONF/KELP.CNF)");
    EXPECT_EQ(currentSettings->timeout, 3);
    EXPECT_EQ(currentSettings->only_filename, 0);
    // Loading only reads: the mark and the line ends are still there until a save.
    EXPECT_EQ(readHostFile("mc0/SYS-CONF/KELP.CNF"), content);
    // Written back with CR LF line ends.
    save();
    // A match at position 0 shows that the byte order mark is dropped as well.
    EXPECT_EQ(readHostFile("mc0/SYS-CONF/KELP.CNF").rfind("cnf_version=2\r\n", 0), 0u);
  }
}

TEST_F(SettingsTest, ValuesReadAreBroughtIntoRange) {
  makeHostFolder("mc0/SYS-CONF");
  struct Case {
    const char* line;
    // A pointer to a member lets one loop check a different field in each case.
    s32 Settings::*field;
    // A switch outside its range goes back to its default and not to the nearest limit:
    // ps2save_check=3 gives 0, interlace=-1 gives 1. A number too large for 32 bits stops at
    // 2147483647. Reading skips spaces, takes a sign and ends at the first other character, so "
    // +7px" is 7 and "abc" is 0.
    s32 expected;
  } cases[] = {
      {"timeout=-5", &Settings::timeout, 10},
      {"timeout=0", &Settings::timeout, 0},
      {"timeout=99999999999", &Settings::timeout, 2147483647},
      {"interlace=7", &Settings::interlace, 1},
      {"interlace=-1", &Settings::interlace, 1},
      {"interlace=0", &Settings::interlace, 0},
      {"font_bold=2", &Settings::font_bold, 1},
      {"flicker_control=9", &Settings::flicker_control, 1},
      {"disc_control=-3", &Settings::disc_control, 1},
      {"only_filename=5", &Settings::only_filename, 1},
      {"file_icon=5", &Settings::file_icon, 1},
      {"ffmode=7", &Settings::ffmode, 0},
      {"ffmode=1", &Settings::ffmode, 1},
      {"ps2save_check=3", &Settings::ps2save_check, 0},
      {"elf_check=-1", &Settings::elf_check, 0},
      {"language=3", &Settings::language, 0},
      {"language=-1", &Settings::language, 0},
      {"screen_pos_x=-300", &Settings::screen_pos_x, -300},
      {"char_margin= +7px", &Settings::char_margin, 7},
      {"line_margin=abc", &Settings::line_margin, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    writeHostFile("mc0/SYS-CONF/KELP.CNF", configFile(std::string(c.line) + "\r\n"));
    // A value out of range does not change the report; the rest of the file still counts.
    EXPECT_EQ(load(), "Load Config (mc0:/SYS-CONF/KELP.CNF)");
    EXPECT_EQ(currentSettings->*c.field, c.expected);
  }
}

TEST_F(SettingsTest, ColoursReadInEitherHexFormAndTextsVerbatim) {
  makeHostFolder("mc0/SYS-CONF");
  // The two colours spell the same value in short and in full form. The text has a space inside,
  // one at its end and a byte above 0x7F, none of which may be altered.
  writeHostFile("mc0/SYS-CONF/KELP.CNF",
                configFile("color_folder=ff00\r\ncolor_file=0000FF00\r\ncolor_background=zz\r\n"
                           "DEFAULT=mc0:/A B/\x83\x4c.ELF \r\nexport_dir=\r\n"));
  load();
  EXPECT_EQ(currentSettings->color_folder, 0x00FF00u);
  EXPECT_EQ(currentSettings->color_file, 0x00FF00u);
  // Text that holds no hex digit gives 0 and not the default colour.
  EXPECT_EQ(currentSettings->color_background, 0u);
  EXPECT_STREQ(currentSettings->DEFAULT, "mc0:/A B/\x83\x4c.ELF ");
  save();
  std::string saved = readHostFile("mc0/SYS-CONF/KELP.CNF");
  // The short form is written back as eight upper-case digits.
  EXPECT_NE(saved.find("color_folder=0000FF00\r\n"), std::string::npos);
  EXPECT_NE(saved.find("DEFAULT=mc0:/A B/\x83\x4c.ELF \r\n"), std::string::npos);
}

TEST_F(SettingsTest, ColourValuesReadAsThe32BitHexConversionDoes) {
  makeHostFolder("mc0/SYS-CONF");
  const struct {
    const char* value;
    // A minus sign wraps within 32 bits: -ff00 is 0x100000000 - 0xFF00 = 0xFFFF0100. Nine digits
    // do not fit and give 0xFFFFFFFF with either sign. A second sign, or a space after the sign,
    // means there is no number, so 0.
    u64 expected;
  } cases[] = {
      {"ff00", 0xFF00},
      {"0000FF00", 0xFF00},
      {"0x80", 0x80},
      {" +80", 0x80},
      {"12zz", 0x12},
      {"zz", 0},
      {"-1", 0xFFFFFFFF},
      {"-ff00", 0xFFFF0100},
      {"123456789", 0xFFFFFFFF},
      {"-123456789", 0xFFFFFFFF},
      {"--1", 0},
      {"- 1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    writeHostFile("mc0/SYS-CONF/KELP.CNF", configFile(std::string("color_folder=") + c.value + "\r\n"));
    load();
    EXPECT_EQ(currentSettings->color_folder, c.expected);
  }
}

TEST_F(SettingsTest, SaveCutShortByTheDeviceReportsFailureAndKeepsTheOldFile) {
  makeHostFolder("mc0/SYS-CONF");
  // Lines the program does not know are included, so a file rebuilt from the settings alone would
  // not match.
  const std::string old = configFile("# my comment\r\nunknown_key=kept\r\ntimeout=3\r\n");
  // One device stops after 100 bytes, less than the known lines need; the other is full from the
  // start.
  for (const char* ini : {"fault.mc0.write_limit=100\n", "fault.mc0.full=1\n"}) {
    SCOPED_TRACE(ini);
    writeHostFile("mc0/SYS-CONF/KELP.CNF", old);
    writeHostFile("console.ini", ini);
    reopen();
    EXPECT_EQ(load(), "Load Config (mc0:/SYS-CONF/KELP.CNF)");
    currentSettings->timeout = 7;
    EXPECT_EQ(save(), "Save Failed (mc0:/SYS-CONF/KELP.CNF)");
    EXPECT_EQ(readHostFile("mc0/SYS-CONF/KELP.CNF"), old);
    // The unfinished new file must not be left on the card beside the old one.
    EXPECT_FALSE(hostFileExists("mc0/SYS-CONF/KELP.CNF.NEW"));
    EXPECT_EQ(load(), "Load Config (mc0:/SYS-CONF/KELP.CNF)");
    // The 7 was never stored, so loading again brings back the old 3.
    EXPECT_EQ(currentSettings->timeout, 3);
  }
}

TEST_F(SettingsTest, ValueTooLongForALineFailsWithoutWriting) {
  makeHostFolder("mc0/SYS-CONF");
  writeHostFile("mc0/SYS-CONF/KELP.CNF", DEFAULT_FILE);
  load();
  std::memset(currentSettings->L1, 'x', 1024);  // "L1=" and 1024 characters: 1027
  currentSettings->L1[1024] = '\0';
  // The report names no path here, unlike the failure of a device, and the file keeps its bytes.
  EXPECT_EQ(save(), "Save Failed");
  EXPECT_EQ(readHostFile("mc0/SYS-CONF/KELP.CNF"), DEFAULT_FILE);

  // The field is cleared first so that the shorter text ends in a zero. "L1=" and 1021 characters
  // make 1024, the longest line that can be read back.
  std::memset(currentSettings->L1, 0, sizeof currentSettings->L1);
  std::memset(currentSettings->L1, 'x', 1021);
  EXPECT_EQ(save(), "Save Config (mc0:/SYS-CONF/KELP.CNF)");
  load();
  EXPECT_EQ(std::string(currentSettings->L1), std::string(1021, 'x'));
}

TEST_F(SettingsTest, HostileConfigurationFilesLoadWithoutHarm) {
  makeHostFolder("mc0/SYS-CONF");
  // A fixed seed makes the same noise in each run, so a failure can be repeated.
  std::mt19937 random(77);
  std::string noise(3 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  // One character more than the longest line, which is 1024 without its line end.
  const std::string long1025(1025, 'L');
  // The literal is split after \0 because "\05" would be read as a single octal escape.
  const char nulLines[] =
      "DEFAULT=a\0b\r\ntimeout=\0"
      "5\r\n";
  // The length is passed because a string made from the pointer alone would end at the first zero
  // byte; sizeof counts the closing zero too, hence the -1.
  const std::string withNuls(nulLines, sizeof nulLines - 1);
  struct Case {
    const char* name;
    std::string content;
    const char* report;  // the load report, before the path
    // The zero byte cuts "a\0b" to length 1 and leaves timeout empty, which reads as 0. "DEFAULT="
    // with 1016 characters makes exactly 1024 and is kept whole.
    size_t defaultLength;
    s32 timeout;
  };
  const Case cases[] = {
      {"noise holds no version", noise, "Initialize Config", 0, 10},
      {"NUL bytes end a value", configFile(withNuls), "Load Config", 1, 0},
      {"the longest value", configFile("DEFAULT=" + std::string(1016, 'd') + "\r\ntimeout=3\r\n"),
       "Load Config", 1016, 3},
      // The line after the 1025-character one is not read.
      {"a line too long", configFile(long1025 + "\r\ntimeout=3\r\n"), "Load Config", 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHostFile("mc0/SYS-CONF/KELP.CNF", c.content);
    // Filled with x so that a report left unwritten or without its closing zero would show up in
    // the comparison.
    std::memset(status, 'x', sizeof status);
    EXPECT_EQ(load(), std::string(c.report) + " (mc0:/SYS-CONF/KELP.CNF)");
    // Fatal, since the next two checks read through the pointer.
    ASSERT_NE(currentSettings, nullptr);
    EXPECT_EQ(std::strlen(currentSettings->DEFAULT), c.defaultLength);
    // After the line that is too long the timeout is still the default 10: reading ends there,
    // though the load is reported as usual.
    EXPECT_EQ(currentSettings->timeout, c.timeout);
  }
}

}  // namespace
