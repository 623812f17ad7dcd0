// .psu export and import on a console of their own: the archive's layout, its file name, the
// export folder, what an import refuses before it writes anything, "Overwrite?", and archives as
// other tools write them.
#include "browser/save_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "browser/save_screens.h"
#include "platform/byte_order.h"
#include "start/pad.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/browser/psu_bytes.h"

namespace fs = std::filesystem;

namespace {

class SaveArchive : public FileOpsConsole {
 protected:
  static FileEntry entryNamed(const std::string& name, u16 attributes, const char* title = "") {
    FileEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
    std::snprintf(entry.title, sizeof entry.title, "%s", title);
    entry.attributes = attributes;
    return entry;
  }

  int exportWith(const std::string& keys, const char* path, const FileEntry& entry) {
    script(keys);
    return exportSave(path, entry);
  }
  int importWith(const std::string& keys, const char* path, const std::string& name) {
    script(keys);
    return importSave(path, entryNamed(name, ATTR_FILE));
  }

  static u16 modeAt(const std::string& bytes, size_t at) {
    return readLe16(reinterpret_cast<const u8*>(&bytes[at]));
  }
  static u32 sizeAt(const std::string& bytes, size_t at) {
    return readLe32(reinterpret_cast<const u8*>(&bytes[at + 4]));
  }
  static std::string nameAt(const std::string& bytes, size_t at) {
    return std::string(&bytes[at + 64]).substr(0, 32);
  }
};

}  // namespace

TEST_F(SaveArchive, ExportWritesTheLayoutOtherToolsRead) {
  std::string icon = iconSys("Title", 964);
  std::string data(2048, 'd');
  writeHostFile("mc0/NAME/icon.sys", icon);
  writeHostFile("mc0/NAME/zdata", data);  // the card lists by name: icon.sys first
  show("mc0:/");
  point("NAME");
  script("press CIRCLE\n");
  choose(FILE_MENU_EXPORT_PSU);
  EXPECT_EQ(message(), "Export to mc0:/");
  const std::string psu = readHostFile("mc0/NAME.psu");
  ASSERT_EQ(psu.size(), 512u + 4 * 512 + 1024 + 2048);
  EXPECT_EQ(modeAt(psu, 0), 0x8427);
  EXPECT_EQ(sizeAt(psu, 0), 4u);  // ".", "..", icon.sys, data
  EXPECT_EQ(nameAt(psu, 0), "NAME");
  for (size_t at : {512u, 1024u}) {
    EXPECT_EQ(modeAt(psu, at), 0x8427);
    EXPECT_EQ(sizeAt(psu, at), 0u);
  }
  EXPECT_EQ(nameAt(psu, 512), ".");
  EXPECT_EQ(nameAt(psu, 1024), "..");
  EXPECT_EQ(nameAt(psu, 1536), "icon.sys");
  EXPECT_EQ(modeAt(psu, 1536), 0x8497);
  EXPECT_EQ(sizeAt(psu, 1536), 964u);
  EXPECT_TRUE(psu.substr(2048, 964) == icon);
  EXPECT_TRUE(psu.substr(2048 + 964, 60) == std::string(60, '\0'));  // padded to 1024
  EXPECT_EQ(nameAt(psu, 3072), "zdata");
  EXPECT_EQ(sizeAt(psu, 3072), 2048u);
  EXPECT_TRUE(psu.substr(3584) == data);
  // Every record carries the entry's times (checked against the card in SaveTimes); the cluster
  // number and everything else reserved stay zero.
  for (size_t at = 0; at < 3584; at += (at == 1536 ? 1536 : 512)) {
    EXPECT_NE(psu.substr(at + 8, 8), std::string(8, '\0')) << at;
    EXPECT_EQ(psu.substr(at + 16, 8), std::string(8, '\0')) << at;
    EXPECT_EQ(psu.substr(at + 32, 32), std::string(32, '\0')) << at;
  }
}

TEST_F(SaveArchive, FileNamesAndTheExportFolder) {
  const std::string longName(30, 'L');
  writeHostFile("mc0/" + longName + "/f", "x");
  writeHostFile("mc0/SAVE/f", "x");
  // Cut to 28 characters for a card; not for USB.
  EXPECT_EQ(exportWith("press CIRCLE\n", "mc0:/", entryNamed(longName, ATTR_FOLDER)), 0);
  EXPECT_TRUE(hostFileExists("mc0/" + longName.substr(0, 28) + ".psu"));
  show("mass:/");
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "mass:/");
  EXPECT_EQ(exportWith("press CIRCLE\n", "mc0:/", entryNamed(longName, ATTR_FOLDER)), 0);
  EXPECT_TRUE(hostFileExists("mass/" + longName + ".psu"));
  // export_dir wins over the folder on show; TRIANGLE names the file after the title, sanitised.
  makeHostFolder("mc1/EXPORT");
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "mc1:/EXPORT/");
  EXPECT_EQ(exportWith("press TRIANGLE\n", "mc0:/", entryNamed("SAVE", ATTR_FOLDER, "A:B/C?")), 0);
  EXPECT_TRUE(hostFileExists("mc1/EXPORT/A_B_C_.psu"));
  // CROSS cancels; a folder the card cannot list writes nothing.
  EXPECT_EQ(exportWith("press CROSS\n", "mc0:/", entryNamed("SAVE", ATTR_FOLDER)), EXPORT_CANCELLED);
  EXPECT_EQ(exportSave("mc0:/", entryNamed("GONE", ATTR_FOLDER)), EXPORT_NOT_LISTED);
  EXPECT_FALSE(hostFileExists("mc1/EXPORT/GONE.psu"));
  EXPECT_EQ(exportSave("mc0:/", entryNamed("f", ATTR_FILE)), EXPORT_NOT_FOLDER);
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "cdfs:/");
  EXPECT_EQ(exportWith("press CIRCLE\n", "mc0:/", entryNamed("SAVE", ATTR_FOLDER)), EXPORT_ON_DISC);
}

// On a card the archive's name (with ".psu") must fit the card's 32 bytes: a name of 28 bytes stays
// whole, one of 29 is cut to 28, and a two-byte character is never cut in half at the end.
TEST_F(SaveArchive, CardArchiveNamesAreCutAtTheCardsLimit) {
  const std::string kanji = "\x89\x40";  // one two-byte Shift-JIS character
  const struct {
    const char* what;
    std::string folder;
    std::string title;  // named after the title (TRIANGLE) when not empty
    std::string file;
  } cases[] = {
      {"28 bytes: whole", std::string(28, 'M'), "", std::string(28, 'M')},
      {"29 bytes: cut", std::string(29, 'N'), "", std::string(28, 'N')},
      {"a lead byte at index 27", "SJIS1", std::string(27, 'A') + kanji + "BC", std::string(27, 'A')},
      {"a second byte at index 27", "SJIS2", std::string(26, 'B') + kanji + "CD",
       std::string(26, 'B') + kanji},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeHostFile("mc0/" + c.folder + "/f", "x");
    const std::string keys = c.title.empty() ? "press CIRCLE\n" : "press TRIANGLE\n";
    EXPECT_EQ(exportWith(keys, "mc0:/", entryNamed(c.folder, ATTR_FOLDER, c.title.c_str())), 0);
    EXPECT_TRUE(hostFileExists("mc0/" + c.file + ".psu"));
  }
}

TEST_F(SaveArchive, SanitizedNames) {
  const struct {
    const char* title;
    const char* name;
  } cases[] = {
      {"plain title 1", "plain title 1"},
      {"a\"b*c,d/e:f;g<h>i?j\\k|l", "a_b_c_d_e_f_g_h_i_j_k_l"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[SAVE_TITLE_SIZE];
    sanitizeFileName(c.title, out);
    EXPECT_STREQ(out, c.name) << c.title;
  }
}

TEST_F(SaveArchive, ImportUnpacksAnArchiveOtherToolsWrote) {
  // A cluster number is ignored, and a folder card keeps no mode bits (times: SaveTimes).
  std::string icon = iconSys("\x82\x72\x82\x60\x82\x75\x82\x64", 964);
  writeHostFile("mass/SAVE.psu", psuArchive("BESAVE",
                                            {{0x849F, "icon.sys", icon},
                                             {0x8417, "data", std::string(5000, 'x')},
                                             {0x8497, "empty", ""}},
                                            true));
  show("mass:/");
  point("SAVE.psu");
  script("press RIGHT\npress CIRCLE\n");
  choose(FILE_MENU_IMPORT_PSU);
  EXPECT_EQ(message(), "Import to mc1:/");
  EXPECT_EQ(readHostFile("mc1/BESAVE/icon.sys"), icon);
  EXPECT_EQ(readHostFile("mc1/BESAVE/data"), std::string(5000, 'x'));
  ASSERT_TRUE(hostFileExists("mc1/BESAVE/empty"));
  EXPECT_EQ(fs::file_size(folder / "mc1/BESAVE/empty"), 0u);
  // The contents as the import screen shows them.
  static SaveRecord contents;
  ASSERT_EQ(readSaveArchive("mass:/", entryNamed("SAVE.psu", ATTR_FILE), &contents), 0);
  EXPECT_STREQ(contents.folder, "BESAVE");
  EXPECT_EQ(contents.count, 3);  // "." and ".." are no entries
  EXPECT_STREQ(contents.title, "SAVE");
  EXPECT_EQ(importWith("press CROSS\n", "mass:/", "SAVE.psu"), IMPORT_CANCELLED);
  EXPECT_EQ(importWith("press LEFT\npress CIRCLE\n", "mass:/", "SAVE.psu"), IMPORT_CANCELLED);  // on CANCEL
  EXPECT_EQ(importSave("mass:/", entryNamed("DIR", ATTR_FOLDER)), IMPORT_NOT_FILE);
}

TEST_F(SaveArchive, ImportRefusesShortAndTruncatedFilesBeforeWriting) {
  std::string whole = psuArchive("S", {{0x8497, "a", std::string(3000, 'a')}});
  const struct {
    const char* what;
    std::string bytes;
    int result;
  } cases[] = {
      {"shorter than a record", std::string(511, '\0'), IMPORT_TOO_SHORT},
      {"last data cut", whole.substr(0, 512 * 4 + 2999), IMPORT_DATA_PAST_END},
      {"a record missing", whole.substr(0, 512 * 3), IMPORT_RECORD_PAST_END},
  };
  show("mass:/");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeHostFile("mass/x.psu", c.bytes);
    EXPECT_EQ(importSave("mass:/", entryNamed("x.psu", ATTR_FILE)), c.result);
    EXPECT_FALSE(hostFileExists("mc0/S"));
  }
  // Only the last file's padding may be missing: its bytes are all there.
  writeHostFile("mass/x.psu", whole.substr(0, 512 * 4 + 3000));
  EXPECT_EQ(importWith("press CIRCLE\n", "mass:/", "x.psu"), 0);
  EXPECT_EQ(readHostFile("mc0/S/a"), std::string(3000, 'a'));
}

TEST_F(SaveArchive, ImportRefusesNamesThatLeaveTheSaveFolder) {
  const struct {
    std::string folder, file;
    long long count;
  } cases[] = {
      {"", "a", -1},      {".", "a", -1},     {"..", "a", -1},       {"a/b", "a", -1},
      {"a\\b", "a", -1},  {"a:b", "a", -1},   {"\x1b[2JX", "a", -1}, {"S", "", -1},
      {"S", ".", -1},     {"S", "..", -1},    {"S", "../x", -1},     {"S", "x\\y", -1},
      {"S", "mc1:x", -1}, {"S", "x\x7f", -1}, {"S", "a\tb", -1},     {"S", "a", 2049},
  };
  show("mass:/");
  for (const auto& c : cases) {
    SCOPED_TRACE("folder \"" + c.folder + "\" file \"" + c.file + "\" count " + std::to_string(c.count));
    writeHostFile("mass/x.psu", psuArchive(c.folder, {{0x8497, c.file, "data"}}, false, c.count));
    EXPECT_EQ(importSave("mass:/", entryNamed("x.psu", ATTR_FILE)), IMPORT_BAD_ARCHIVE);
  }
  for (const char* card : {"mc0", "mc1"}) EXPECT_TRUE(fs::is_empty(folder / card)) << card;
  EXPECT_FALSE(hostFileExists("x"));
  // 31 bytes, ended within the record's name field: taken, folder and file (32 bytes: below).
  const std::string longest(31, 'L');
  writeHostFile("mass/x.psu", psuArchive(longest, {{0x8497, longest, "data"}}));
  EXPECT_EQ(importWith("press CIRCLE\n", "mass:/", "x.psu"), 0);
  EXPECT_EQ(readHostFile("mc0/" + longest + "/" + longest), "data");
}

// The record leaves a name of all 32 bytes unterminated: it is those 32 bytes, as Export psu
// writes them and other tools read them.
TEST_F(SaveArchive, ImportTakesNamesOfAll32Bytes) {
  const std::string folderName(32, 'F'), fileName(32, 'g');
  writeHostFile("mass/full.psu", psuArchive(folderName, {{0x8497, fileName, "data"}}));
  show("mass:/");
  EXPECT_EQ(importWith("press CIRCLE\n", "mass:/", "full.psu"), 0);
  EXPECT_EQ(readHostFile("mc0/" + folderName + "/" + fileName), "data");
}

TEST_F(SaveArchive, ImportOverAnExistingSaveAsksFirst) {
  writeHostFile("mc0/S/a", "old a");
  writeHostFile("mc0/S/keep", "kept");
  writeHostFile("mass/S.psu", psuArchive("S", {{0x8497, "a", "new a"}, {0x8497, "b", "new b"}}));
  show("mass:/");
  EXPECT_EQ(importWith("press CIRCLE\npress CROSS\n", "mass:/", "S.psu"), IMPORT_NOT_OVERWRITTEN);
  EXPECT_EQ(readHostFile("mc0/S/a"), "old a");
  EXPECT_FALSE(hostFileExists("mc0/S/b"));
  EXPECT_EQ(importWith("press CIRCLE\npress CIRCLE\n", "mass:/", "S.psu"), 0);
  EXPECT_EQ(readHostFile("mc0/S/a"), "new a");
  EXPECT_EQ(readHostFile("mc0/S/b"), "new b");
  EXPECT_EQ(readHostFile("mc0/S/keep"), "kept");
}

TEST_F(SaveArchive, ExportThenImportGivesTheSameSave) {
  writeHostFile("mc0/SAVE/icon.sys", iconSys("Title", 964));
  writeHostFile("mc0/SAVE/big", std::string(70000, 'b'));
  writeHostFile("mc0/SAVE/empty", "");
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "mass:/");
  show("mass:/");
  ASSERT_EQ(exportWith("press CIRCLE\n", "mc0:/", entryNamed("SAVE", ATTR_FOLDER)), 0);
  ASSERT_EQ(importWith("press RIGHT\npress CIRCLE\n", "mass:/", "SAVE.psu"), 1);
  for (const char* file : {"icon.sys", "big", "empty"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(hostFileExists(std::string("mc1/SAVE/") + file));
    EXPECT_EQ(readHostFile(std::string("mc1/SAVE/") + file), readHostFile(std::string("mc0/SAVE/") + file));
  }
  EXPECT_FALSE(hostFileExists("mc1/SAVE/_import.tmp"));
}

TEST_F(SaveArchive, ArchivesOnTheHardDisk) {
  writeHostFile("hdd0/P/S.psu", psuArchive("S", {{0x8497, "a", "a"}}));
  show("hdd0:/");
  show("hdd0:/P/");
  EXPECT_EQ(importWith("press CIRCLE\n", "hdd0:/P/", "S.psu"), 0);
  EXPECT_EQ(readHostFile("mc0/S/a"), "a");
  // A partition that cannot be mounted is a failure, not an import onto mc0:/.
  EXPECT_EQ(importSave("hdd0:/GONE/", entryNamed("S.psu", ATTR_FILE)), IMPORT_OPEN);
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "hdd0:/P/");
  EXPECT_EQ(exportWith("press CIRCLE\n", "mc0:/", entryNamed("S", ATTR_FOLDER)), 0);
  EXPECT_EQ(readHostFile("hdd0/P/S.psu").size(), 512u * 4 + 1024);
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "hdd0:/GONE/");
  EXPECT_EQ(exportWith("press CIRCLE\n", "mc0:/", entryNamed("S", ATTR_FOLDER)), EXPORT_NO_PARTITION);
}

TEST_F(SaveArchive, PanelTextsAndImportKeys) {
  char out[128];
  cutPanelText(std::string(46, 'a').c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(46, 'a'));
  cutPanelText(std::string(47, 'a').c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(42, 'a') + "...");
  // Never half a Shift-JIS character: a pair across byte 42 goes whole.
  std::string kanji = std::string(41, 'a') + "\x88\x9F" + std::string(10, 'b');
  cutPanelText(kanji.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(41, 'a') + "...");
  int choice = 0, first = 0;
  EXPECT_EQ(handleImportKeys(&choice, &first, PAD_LEFT), 0);
  EXPECT_EQ(choice, 2);  // wraps to CANCEL
  EXPECT_EQ(handleImportKeys(&choice, &first, PAD_RIGHT), 0);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(handleImportKeys(&choice, &first, PAD_UP), 0);
  EXPECT_EQ(first, 2040);  // the table's rows wrap modulo 2048
  EXPECT_EQ(handleImportKeys(&choice, &first, PAD_SELECT), 0);
  EXPECT_EQ(handleImportKeys(&choice, &first, PAD_CIRCLE), -1);
}
