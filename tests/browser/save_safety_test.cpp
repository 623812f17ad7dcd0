// What a failed or odd operation leaves on a memory card: an overwrite that fails part-way keeps
// the old save whole, a failed import or paste of a new save leaves no part of it, a failed export
// keeps the archive it would have replaced, a file pasted onto itself through a link stays, and no
// scratch name of ours can take the place of a name in an archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "browser/save_archive.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/browser/psu_bytes.h"

namespace fs = std::filesystem;

namespace {

class SaveSafety : public FileOpsConsole {
 protected:
  const Files oldSave = {{"A.DAT", std::string(3000, 'a')},
                         {"B.DAT", std::string(2000, 'b')},
                         {"C.DAT", std::string(1500, 'c')}};
  const Files newSave = {{"A.DAT", std::string(3500, 'A')},
                         {"B.DAT", std::string(2500, 'B')},
                         {"C.DAT", std::string(1800, 'C')}};

  // A fresh console with console.ini's lines.
  void restart(const std::string& ini) {
    writeHostFile("console.ini", ini);
    reopen();
    forgetLoadedGroups();
    forgetMount(0);
    forgetMount(1);
  }
};

}  // namespace

TEST_F(SaveSafety, AnOverwritingPasteThatFailsKeepsTheOldSaveWhole) {
  // The limit stops the paste in its second file: the first is new by then.
  writeFiles("mc0/SAVE", oldSave);
  writeFiles("mass/SAVE", newSave);
  restart("fault.mc0.write_limit=4000\n");
  show("mass:/");
  point("SAVE");
  choose(FILE_MENU_COPY);
  show("mc0:/");
  script("press CIRCLE\n");  // "Overwrite?"
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "Paste Failed");
  EXPECT_EQ(readFiles("mc0/SAVE"), oldSave);

  // A single file over an old one on a full card: the old file stays.
  restart("fault.mc0.full=1\n");
  show("mass:/SAVE/");
  point("A.DAT");
  choose(FILE_MENU_COPY);
  show("mc0:/SAVE/");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "Paste Failed");
  EXPECT_EQ(readFiles("mc0/SAVE"), oldSave);

  // A new save that does not fit leaves no folder behind.
  restart("fault.mc0.write_limit=4000\n");
  fs::rename(folder / "mass/SAVE", folder / "mass/OTHER");
  show("mass:/");
  point("OTHER");
  choose(FILE_MENU_COPY);
  show("mc0:/");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "Paste Failed");
  EXPECT_FALSE(fs::exists(folder / "mc0/OTHER"));
}

TEST_F(SaveSafety, AFailedImportLeavesTheCardAsItWas) {
  writeHostFile("mass/S.psu", psuArchive("S", {{0x8497, "A.DAT", newSave.at("A.DAT")},
                                               {0x8497, "B.DAT", newSave.at("B.DAT")},
                                               {0x8497, "C.DAT", newSave.at("C.DAT")}}));
  restart("fault.mc0.write_limit=4000\n");
  show("mass:/");
  point("S.psu");
  script("press CIRCLE\n");
  choose(FILE_MENU_IMPORT_PSU);
  EXPECT_EQ(message(), "Import psu Failed -12");
  EXPECT_FALSE(fs::exists(folder / "mc0/S"));

  writeFiles("mc0/S", oldSave);
  show("mass:/");
  point("S.psu");
  script("press CIRCLE\npress CIRCLE\n");
  choose(FILE_MENU_IMPORT_PSU);
  EXPECT_EQ(message(), "Import psu Failed -12");
  EXPECT_EQ(readFiles("mc0/S"), oldSave);
}

TEST_F(SaveSafety, AFailedExportKeepsTheArchiveItWouldHaveReplaced) {
  writeFiles("mc0/SAVE", oldSave);
  const std::string oldArchive(5632, 'p');
  for (const char* device : {"mc0", "mass"}) {
    SCOPED_TRACE(device);
    writeHostFile(std::string(device) + "/SAVE.psu", oldArchive);
    restart(std::string("fault.") + device + ".write_limit=2000\n");
    std::snprintf(settings.export_dir, sizeof settings.export_dir, "%s:/", device);
    show("mc0:/");
    point("SAVE");
    script("press CIRCLE\n");
    choose(FILE_MENU_EXPORT_PSU);
    EXPECT_EQ(message(), "Export psu Failed -308");
    EXPECT_EQ(readHostFile(std::string(device) + "/SAVE.psu"), oldArchive);
    EXPECT_EQ(readFiles(device).size(), std::string(device) == "mc0" ? 4u : 1u) << "a scratch file stayed";
  }
}

// An export folder on USB is the first use of the USB device: its drivers are loaded for the export.
TEST_F(SaveSafety, ExportIntoUsbLoadsItsDriversFirst) {
  writeFiles("mc0/SAVE", oldSave);
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "mass:/");
  show("mc0:/");
  point("SAVE");
  script("press CIRCLE\n");
  choose(FILE_MENU_EXPORT_PSU);
  EXPECT_EQ(message(), "Export to mass:/");
  EXPECT_TRUE(fs::exists(folder / "mass/SAVE.psu"));
}

TEST_F(SaveSafety, APasteOntoTheSameFileThroughALinkIsRefused) {
  writeHostFile("mc0/RACE/F0.DAT", "race data");
  fs::create_directory_symlink("RACE", folder / "mc0/ALIAS");
  show("mc0:/RACE/");
  point("F0.DAT");
  choose(FILE_MENU_COPY);
  show("mc0:/ALIAS/");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "Paste Failed");
  EXPECT_EQ(readHostFile("mc0/RACE/F0.DAT"), "race data");
  // The folder itself pasted into its alias would copy itself without end.
  show("mc0:/");
  point("RACE");
  choose(FILE_MENU_COPY);
  show("mc0:/ALIAS/");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "Paste Failed");
  EXPECT_FALSE(fs::exists(folder / "mc0/RACE/RACE"));
}

// Names an import might use for itself are the archive's like any other.
TEST_F(SaveSafety, AnArchiveMemberNamedLikeAScratchFileIsImported) {
  writeHostFile("mass/S.psu", psuArchive("S", {{0x8497, "_import.tmp", "member one"},
                                               {0x8497, "KELP.CNF.NEW", "member two"},
                                               {0x8497, "x.new", "member three"}}));
  show("mass:/");
  point("S.psu");
  script("press CIRCLE\n");
  choose(FILE_MENU_IMPORT_PSU);
  EXPECT_EQ(message(), "Import to mc0:/");
  EXPECT_EQ(
      readFiles("mc0/S"),
      (Files{{"_import.tmp", "member one"}, {"KELP.CNF.NEW", "member two"}, {"x.new", "member three"}}));
}
