// The R1 menu's file operations on a console of their own: the clipboard across pastes, moves,
// "Overwrite?", name limits per device, pastes into the folder itself, new folders, sizes, deletes
// and renames.
#include "browser/file_ops.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "browser/service_files.h"
#include "platform/fileio.h"
#include "tests/browser/file_ops_fixture.h"

namespace fs = std::filesystem;

namespace {

class FileOps : public FileOpsConsole {
 protected:
  // A save folder with a title, data, an empty file and a sub-folder.
  void makeSave(const std::string& at) {
    writeHostFile(at + "/icon.sys", iconSys("Title"));
    writeHostFile(at + "/data.bin", std::string(3000, 'd'));
    writeHostFile(at + "/empty", "");
    writeHostFile(at + "/SUB/x", "abc");
  }

  void expectSameSave(const std::string& from, const std::string& to) {
    for (const char* file : {"icon.sys", "data.bin", "empty", "SUB/x"}) {
      SCOPED_TRACE(to + "/" + file);
      ASSERT_TRUE(hostFileExists(to + "/" + file));
      EXPECT_EQ(readHostFile(to + "/" + file), readHostFile(from + "/" + file));
    }
  }

  bool pasteOffered() {
    bool enabled[FILE_MENU_ITEM_COUNT];
    findEnabledMenuItems(state.path, state.list[state.cursor].name, state.markCount, clipboardCount, enabled);
    return enabled[FILE_MENU_PASTE];
  }
};

}  // namespace

TEST_F(FileOps, CopyPastesIntoTwoFoldersAndStaysOnTheClipboard) {
  makeSave("mc0/SAVE");
  show("mc0:/");
  point("SAVE");
  choose(FILE_MENU_COPY);
  EXPECT_EQ(message(), "Copied to the Clipboard");
  EXPECT_EQ(clipboardCount, 1);
  EXPECT_STREQ(clipboardSource, "mc0:/");
  for (const char* target : {"mc1:/", "mass:/"}) {
    SCOPED_TRACE(target);
    show(target);
    choose(FILE_MENU_PASTE);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(clipboardCount, 1);
    EXPECT_NE(indexOf("SAVE"), 0);  // listed again
  }
  expectSameSave("mc0/SAVE", "mc1/SAVE");
  expectSameSave("mc0/SAVE", "mass/SAVE");
  EXPECT_EQ(fs::file_size(folder / "mc1/SAVE/empty"), 0u);
  expectSameSave("mc0/SAVE", "mc0/SAVE");  // the source stays
}

TEST_F(FileOps, CutMovesTheMarkedEntriesAndEmptiesTheClipboard) {
  makeSave("mc0/SAVE");
  writeHostFile("mc0/note.txt", "note");
  writeHostFile("mc0/other.txt", "stays");
  show("mc0:/");
  mark("SAVE");
  mark("note.txt");
  choose(FILE_MENU_CUT);
  EXPECT_EQ(clipboardCount, 2);
  show("mass:/");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "");
  EXPECT_EQ(clipboardCount, 0);
  EXPECT_FALSE(pasteOffered());
  EXPECT_EQ(readHostFile("mass/note.txt"), "note");
  EXPECT_EQ(readHostFile("mass/SAVE/SUB/x"), "abc");
  EXPECT_FALSE(hostFileExists("mc0/SAVE"));
  EXPECT_FALSE(hostFileExists("mc0/note.txt"));
  EXPECT_TRUE(hostFileExists("mc0/other.txt"));
}

TEST_F(FileOps, AnExistingFolderAsksOnceAndItsFilesAreOverwritten) {
  writeHostFile("mc0/SAVE/a", "new a");
  writeHostFile("mc0/SAVE/sub/b", "new b");
  writeHostFile("mc1/SAVE/a", "old a");
  writeHostFile("mc1/SAVE/keep", "kept");
  show("mc0:/");
  point("SAVE");
  choose(FILE_MENU_COPY);
  show("mc1:/");
  // CANCEL first: the paste stops and nothing changes.
  script("press CROSS\n");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "Paste Failed");
  EXPECT_EQ(readHostFile("mc1/SAVE/a"), "old a");
  EXPECT_EQ(clipboardCount, 1);
  // OK once; a second question would get CROSS and fail the paste.
  script("press CIRCLE\npress CROSS\n");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "");
  EXPECT_EQ(readHostFile("mc1/SAVE/a"), "new a");
  EXPECT_EQ(readHostFile("mc1/SAVE/sub/b"), "new b");
  EXPECT_EQ(readHostFile("mc1/SAVE/keep"), "kept");
}

TEST_F(FileOps, NameLimitsFollowTheDestinationDevice) {
  const std::string longName(40, 'n');
  writeHostFile("hdd0/DATA/" + longName, "long");
  show("hdd0:/");
  show("hdd0:/DATA/");
  point(longName);
  choose(FILE_MENU_COPY);
  show("mc0:/");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "Paste Failed");
  EXPECT_FALSE(hostFileExists("mc0/" + longName.substr(0, 32)));
  show("mass:/");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "");
  EXPECT_EQ(readHostFile("mass/" + longName), "long");
  // At each device's limit and one past it: 32 bytes paste onto the card, 33 do not; 128 onto USB
  // storage (what its driver's listing record holds), 129 do not.
  struct Limit {
    const char* folder;
    const char* hostFolder;
    size_t limit;
  } limits[] = {{"mc0:/", "mc0/", 32}, {"mass:/", "mass/", 128}};
  for (const Limit& device : limits) {
    for (size_t length : {device.limit, device.limit + 1}) {
      const bool fits = length == device.limit;
      const std::string name(length, fits ? 'c' : 'd');
      SCOPED_TRACE(std::string(device.folder) + " " + std::to_string(length));
      writeHostFile("hdd0/DATA/" + name, name);
      show("hdd0:/DATA/");
      point(name);
      choose(FILE_MENU_COPY);
      show(device.folder);
      choose(FILE_MENU_PASTE);
      EXPECT_EQ(message(), fits ? "" : "Paste Failed");
      EXPECT_EQ(hostFileExists(device.hostFolder + name), fits);
      if (!fits) {
        EXPECT_FALSE(hostFileExists(device.hostFolder + name.substr(0, device.limit)));
      }
    }
  }
}

TEST_F(FileOps, AFolderIsNeverPastedIntoItselfOrBelowItself) {
  writeHostFile("mc0/A/B/c", "c");
  show("mc0:/");
  point("A");
  choose(FILE_MENU_CUT);
  for (const char* inside : {"mc0:/", "mc0:/A/", "mc0:/A/B/"}) {
    SCOPED_TRACE(inside);
    show(inside);
    choose(FILE_MENU_PASTE);
    EXPECT_EQ(message(), "Paste Failed");
  }
  EXPECT_FALSE(hostFileExists("mc0/A/A"));
  EXPECT_FALSE(hostFileExists("mc0/A/B/A"));
  EXPECT_EQ(readHostFile("mc0/A/B/c"), "c");
  EXPECT_EQ(clipboardCount, 1);  // a failed cut stays on the clipboard
}

TEST_F(FileOps, NewDirEntersANewFolderAndRefusesAnExistingName) {
  makeHostFolder("mc0/A");
  show("mc0:/");
  const std::string typeA = "press CIRCLE\npress START\npress CIRCLE\n";  // "A", then OK
  script(typeA);
  choose(FILE_MENU_NEW_DIR);
  EXPECT_EQ(message(), "directory already exists");
  EXPECT_STREQ(state.path, "mc0:/");
  show("mass:/");
  script(typeA);
  choose(FILE_MENU_NEW_DIR);
  EXPECT_STREQ(state.path, "mass:/A/");
  EXPECT_TRUE(fs::is_directory(folder / "mass/A"));
  // The function itself on each device: created, then "exists" (-17).
  show("hdd0:/");
  makeHostFolder("hdd0/P");
  for (const char* path : {"mc1:/", "hdd0:/P/", "mass:/"}) {
    SCOPED_TRACE(path);
    EXPECT_GE(makeFolder(path, "NEW"), 0);
    EXPECT_EQ(makeFolder(path, "NEW"), -17);
  }
  EXPECT_EQ(makeFolder("cdfs:/", "NEW"), 0);  // nothing to create on the disc
}

TEST_F(FileOps, GetSizeTotalsFoldersAndAFailedPartFailsTheTotal) {
  writeHostFile("mc0/F/a", std::string(1000, 'a'));
  writeHostFile("mc0/F/b", std::string(536, 'b'));
  makeHostFolder("mc0/E");
  show("mc0:/");
  point("F");
  choose(FILE_MENU_GET_SIZE);
  EXPECT_EQ(message(), "SIZE = 1.5 KByte");
  point("E");
  choose(FILE_MENU_GET_SIZE);
  EXPECT_EQ(message(), "SIZE = 0 Byte");
  mark("E");
  mark("F");
  choose(FILE_MENU_GET_SIZE);
  EXPECT_EQ(message(), "SIZE = 1.5 KByte");
  // A file that cannot be opened (it leads out of the card) sorts before a readable one: the
  // total is no size at all, not the readable part less one.
  writeHostFile("outside", "x");
  writeHostFile("mc0/G/b", std::string(5000, 'b'));
  fs::create_symlink(folder / "outside", folder / "mc0/G/a");
  show("mc0:/");
  point("G");
  choose(FILE_MENU_GET_SIZE);
  EXPECT_EQ(message(), "Get Size Failed");
  char text[64];
  formatSizeMessage(3 * 1048576 / 2, text, sizeof text);
  EXPECT_STREQ(text, "SIZE = 1.5 MByte");
  formatSizeMessage(5LL << 30, text, sizeof text);  // more than 32 bits hold
  EXPECT_STREQ(text, "SIZE = 5120.0 MByte");
}

// Each unit at its first size and the size before it, through the menu for files on the card.
TEST_F(FileOps, GetSizeChangesUnitExactlyAtAKilobyteAndAMegabyte) {
  writeHostFile("mc0/K1023", std::string(1023, 'a'));
  writeHostFile("mc0/K1024", std::string(1024, 'b'));
  show("mc0:/");
  point("K1023");
  choose(FILE_MENU_GET_SIZE);
  EXPECT_EQ(message(), "SIZE = 1023 Byte");
  point("K1024");
  choose(FILE_MENU_GET_SIZE);
  EXPECT_EQ(message(), "SIZE = 1.0 KByte");
  const struct {
    s64 size;
    const char* text;
  } cases[] = {
      {0, "SIZE = 0 Byte"},
      {1023, "SIZE = 1023 Byte"},
      {1024, "SIZE = 1.0 KByte"},
      {1048575, "SIZE = 1024.0 KByte"},  // one byte short of a megabyte: still counted in kilobytes
      {1048576, "SIZE = 1.0 MByte"},
  };
  for (const auto& c : cases) {
    char text[64];
    formatSizeMessage(c.size, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.size;
  }
}

TEST_F(FileOps, DeleteRemovesFoldersWholeAndAFailureIsReported) {
  makeSave("mc0/SAVE");
  writeHostFile("mc0/keep", "k");
  show("mc0:/");
  point("SAVE");
  script("press CIRCLE\n");
  choose(FILE_MENU_DELETE);
  EXPECT_EQ(message(), "");
  EXPECT_FALSE(hostFileExists("mc0/SAVE"));
  EXPECT_TRUE(hostFileExists("mc0/keep"));
  // CANCEL deletes nothing.
  point("keep");
  script("press CROSS\n");
  choose(FILE_MENU_DELETE);
  EXPECT_TRUE(hostFileExists("mc0/keep"));
  // A partition that cannot be mounted has deleted nothing: that is a failure.
  show("hdd0:/");
  FileEntry gone{};
  std::snprintf(gone.name, sizeof gone.name, "file");
  gone.attributes = ATTR_FILE;
  EXPECT_LT(deleteEntry("hdd0:/GONE/", gone), 0);
  EXPECT_LT(entrySize("hdd0:/GONE/", gone), 0);
}

TEST_F(FileOps, RenameOnTheHardDiskOnly) {
  writeHostFile("hdd0/P/old", "o");
  writeHostFile("hdd0/P/Aold", "taken");
  show("hdd0:/");
  show("hdd0:/P/");
  point("old");
  // The keyboard starts with the name and its cursor before it: "A" makes "Aold", which exists.
  script("press CIRCLE\npress START\npress CIRCLE\n");
  choose(FILE_MENU_RENAME);
  EXPECT_EQ(message(), "Rename Failed");
  fs::remove(folder / "hdd0/P/Aold");
  point("old");
  script("press CIRCLE\npress START\npress CIRCLE\n");
  choose(FILE_MENU_RENAME);
  EXPECT_EQ(message(), "");
  EXPECT_EQ(readHostFile("hdd0/P/Aold"), "o");
  EXPECT_FALSE(hostFileExists("hdd0/P/old"));
  EXPECT_LT(renameEntry("mc0:/", state.list[1], "x"), 0);
}

TEST_F(FileOps, ACopyEndsWhenTheSourceEndsEarly) {
  writeHostFile("mass/short", std::string(100, 's'));
  show("mass:/");
  ServicePath from, to;
  ASSERT_EQ(makeServicePath("mass:/", "short", false, &from), 0);
  ASSERT_EQ(makeServicePath("mass:/", "copy", false, &to), 0);
  ServiceFile in, out;
  ASSERT_GE(openServiceFile(from, FIO_O_RDONLY, &in), 0);
  ASSERT_GE(openServiceFile(to, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC, &out), 0);
  EXPECT_EQ(copyServiceFileData(in, out, 1000), 100u);  // reported longer than it is: stops at its end
  closeServiceFile(in);
  closeServiceFile(out);
}

TEST_F(FileOps, AFolderThatHoldsItselfFailsInsteadOfRecursingForever) {
  writeHostFile("mc0/L/f", "f");
  fs::create_symlink("../L", folder / "mc0/L/self");
  show("mc0:/");
  point("L");
  choose(FILE_MENU_GET_SIZE);
  EXPECT_EQ(message(), "Get Size Failed");
  choose(FILE_MENU_COPY);
  show("mass:/");
  choose(FILE_MENU_PASTE);
  EXPECT_EQ(message(), "Paste Failed");
  EXPECT_EQ(readHostFile("mc0/L/f"), "f");
}
