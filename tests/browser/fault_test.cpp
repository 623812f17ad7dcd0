// File operations on a console that fails: a device that takes only N bytes more, a card that is
// full. At every point tried the sources stay whole, no partial file is left behind (or a file of
// a save half old and half new), the user reads the failure, and a failed cut stays on the
// clipboard.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "browser/save_archive.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/browser/psu_bytes.h"

namespace fs = std::filesystem;

namespace {

class Faults : public FileOpsConsole {
 protected:
  // The save every case works on: 964 + 5000 + 0 bytes and a sub-folder; exported, 6 records and
  // 1024 + 5120 bytes of data, 9216 bytes (a sub-folder is no part of a save: left out, as other
  // tools leave it out and refuse an archive that holds one).
  const Files save = {
      {"icon.sys", iconSys("Title", 964)}, {"data", std::string(5000, 'd')}, {"empty", ""}, {"SUB/x", "abc"}};

  // Every file present is one of the save's files whole.
  void expectOnlyWholeFiles(const std::string& at, const Files& wanted) {
    for (const auto& [name, bytes] : readFiles(at)) {
      auto found = wanted.find(name);
      ASSERT_NE(found, wanted.end()) << at << "/" << name;
      EXPECT_TRUE(found->second == bytes) << at << "/" << name << " is not whole";
    }
  }

  // A fresh console whose device takes only limit more bytes (-1: full).
  void failDevice(const char* device, long long limit) {
    writeHostFile("console.ini", limit < 0 ? std::string("fault.") + device + ".full=1\n"
                                           : std::string("fault.") + device +
                                                 ".write_limit=" + std::to_string(limit) + "\n");
    reopen();
    forgetLoadedGroups();
    forgetMount(0);
    forgetMount(1);
  }

  static std::string describe(long long limit) {
    return limit < 0 ? std::string("full") : "limit " + std::to_string(limit);
  }
};

}  // namespace

TEST_F(Faults, ExportRemovesItsPartialArchive) {
  writeFiles("mc0/SAVE", save);
  makeHostFolder("mass/EXPORT");
  // Each limit stops the archive at another place: in the first record, a dot record, a file
  // record, a file's data, its padding, the last record, the last byte.
  const long long limits[] = {-1, 0, 100, 511, 512, 1500, 2048, 2100, 3072, 3500, 4000, 9000, 9215};
  for (long long limit : limits) {
    SCOPED_TRACE(describe(limit));
    failDevice("mass", limit);
    std::snprintf(settings.export_dir, sizeof settings.export_dir, "mass:/EXPORT/");
    show("mass:/");
    show("mc0:/");
    point("SAVE");
    script("press CIRCLE\n");
    choose(FILE_MENU_EXPORT_PSU);
    // The first record, an entry record or an entry's data not written whole.
    EXPECT_TRUE(message() == "Export psu Failed -306" || message() == "Export psu Failed -308" ||
                message() == "Export psu Failed -313")
        << message();
    EXPECT_TRUE(fs::is_empty(folder / "mass/EXPORT"));
    EXPECT_EQ(readFiles("mc0/SAVE"), save);
  }
  failDevice("mass", 9216);  // exactly enough
  show("mass:/");
  show("mc0:/");
  point("SAVE");
  script("press CIRCLE\n");
  choose(FILE_MENU_EXPORT_PSU);
  EXPECT_EQ(message(), "Export to mass:/EXPORT/");
  EXPECT_EQ(fs::file_size(folder / "mass/EXPORT/SAVE.psu"), 9216u);
}

TEST_F(Faults, ImportLeavesEveryFileOldOrNewWhole) {
  const Files old = {{"a", std::string(3000, 'o')}, {"b", "old b"}, {"keep", "kept"}};
  const Files fresh = {{"a", std::string(3000, 'n')}, {"b", std::string(2500, 'N')}, {"c", "new c"}};
  writeHostFile("mass/S.psu", psuArchive("S", {{0x8497, "a", fresh.at("a")},
                                               {0x8497, "b", fresh.at("b")},
                                               {0x8497, "c", fresh.at("c")}}));
  const std::string archive = readHostFile("mass/S.psu");
  const long long limits[] = {-1, 0, 1, 2999, 3000, 3001, 5499, 5500, 5504};
  for (long long limit : limits) {
    SCOPED_TRACE(describe(limit));
    fs::remove_all(folder / "mc1/S");
    writeFiles("mc1/S", old);
    failDevice("mc1", limit);
    show("mass:/");
    point("S.psu");
    script("press RIGHT\npress CIRCLE\npress CIRCLE\n");  // mc1:/, then OK to "Overwrite?"
    choose(FILE_MENU_IMPORT_PSU);
    EXPECT_EQ(message(), "Import psu Failed -12");
    EXPECT_TRUE(readHostFile("mass/S.psu") == archive);
    for (const auto& [name, bytes] : readFiles("mc1/S")) {
      bool whole =
          (old.count(name) && old.at(name) == bytes) || (fresh.count(name) && fresh.at(name) == bytes);
      EXPECT_TRUE(whole) << name << " is neither the old file nor the new one";
    }
    EXPECT_EQ(readHostFile("mc1/S/keep"), "kept");
  }
}

TEST_F(Faults, FailedPastesLeaveSourcesWholeAndKeepACut) {
  writeFiles("mc0/SAVE", save);
  writeHostFile("mc0/note", std::string(700, 'n'));
  const Files all = [&] {
    Files files;
    for (const auto& [name, bytes] : save) files["SAVE/" + name] = bytes;
    files["note"] = std::string(700, 'n');
    return files;
  }();
  // Stops in icon.sys, in data, at its end, in SUB/x, in the second entry.
  const long long limits[] = {-1, 0, 500, 964, 3000, 5964, 5965, 5967, 6000};
  for (bool cut : {false, true}) {
    for (long long limit : limits) {
      SCOPED_TRACE(std::string(cut ? "cut, " : "copy, ") + describe(limit));
      fs::remove_all(folder / "mass");
      writeFiles("mc0/SAVE", save);
      writeHostFile("mc0/note", std::string(700, 'n'));
      failDevice("mass", limit);
      show("mass:/");
      show("mc0:/");
      mark("SAVE");
      mark("note");
      choose(cut ? FILE_MENU_CUT : FILE_MENU_COPY);
      show("mass:/");
      choose(FILE_MENU_PASTE);
      EXPECT_EQ(message(), "Paste Failed");
      EXPECT_EQ(clipboardCount, 2);
      EXPECT_EQ(clipboardCut, cut ? 1 : 0);
      // Nothing lost: each file is whole at the source, or (moved by a cut) whole at the destination.
      Files source = readFiles("mc0"), destination = readFiles("mass");
      for (const auto& [name, bytes] : all) {
        bool atSource = source.count(name) && source.at(name) == bytes;
        bool moved = cut && destination.count(name) && destination.at(name) == bytes;
        EXPECT_TRUE(atSource || moved) << name;
      }
      expectOnlyWholeFiles("mass", all);
    }
  }
}

TEST_F(Faults, DeleteStopsAtAFailureAndAFullCardStillDeletes) {
  // A full card takes no byte but gives its room back.
  writeFiles("mc0/SAVE", save);
  failDevice("mc0", -1);
  show("mc0:/");
  point("SAVE");
  script("press CIRCLE\n");
  choose(FILE_MENU_DELETE);
  EXPECT_EQ(message(), "");
  EXPECT_FALSE(hostFileExists("mc0/SAVE"));
  // An entry the card refuses to delete (it leads off the card), first, in the middle, last: the
  // delete stops there with "Delete Failed" and what follows stays.
  writeHostFile("outside", "x");
  for (const char* refused : {"a", "m", "z"}) {
    SCOPED_TRACE(refused);
    fs::remove_all(folder / "mc0/D");
    for (const char* name : {"b", "n", "y"}) writeHostFile(std::string("mc0/D/") + name, name);
    fs::create_symlink(folder / "outside", folder / "mc0/D" / refused);
    show("mc0:/");
    point("D");
    script("press CIRCLE\n");
    choose(FILE_MENU_DELETE);
    EXPECT_EQ(message(), "Delete Failed");
    EXPECT_TRUE(fs::is_symlink(folder / "mc0/D" / refused));
    for (const char* name : {"b", "n", "y"}) {
      if (std::string(name) > refused) {
        EXPECT_EQ(readHostFile(std::string("mc0/D/") + name), name);
      }
    }
    EXPECT_EQ(readHostFile("outside"), "x");
  }
}
