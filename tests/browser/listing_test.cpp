// Folder listings on every device: the fixed lists, filter, titles, kinds and the sort order.
#include "browser/listing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browser/file_browser.h"
#include "browser/file_ops.h"
#include "platform/fileio.h"
#include "tests/browser/browser_console.h"

using Names = std::vector<std::string>;

namespace {

FileEntry makeEntry(const char* name, u16 attributes, const char* title = "") {
  FileEntry entry{};
  std::snprintf(entry.name, sizeof entry.name, "%s", name);
  std::snprintf(entry.title, sizeof entry.title, "%s", title);
  entry.attributes = attributes;
  return entry;
}

class Listing : public BrowserConsole {};

}  // namespace

TEST_F(Listing, RootAndMiscAreFixedLists) {
  freeSpaceKnown = 1;
  EXPECT_EQ(listAt("", "*", BROWSER_BROWSE), 5);
  EXPECT_EQ(names(), (Names{"mc0:", "mc1:", "hdd0:", "cdfs:", "mass:"}));
  EXPECT_EQ(freeSpaceKnown, 0);
  EXPECT_EQ(listAt("", "elf", BROWSER_PICK_ELF), 6);
  EXPECT_EQ(names().back(), "MISC");
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(list[i].attributes, ATTR_FOLDER);
    EXPECT_EQ(list[i].kind, KIND_NONE);
    EXPECT_STREQ(list[i].title, "");
  }
  EXPECT_EQ(listAt("MISC/", "elf", BROWSER_PICK_ELF), 7);
  EXPECT_EQ(names(), (Names{"..", "FileBrowser", "PS2Browser", "PS2Disc", "PS2Net", "INFO", "CONFIG"}));
  EXPECT_EQ(list[1].attributes, ATTR_FILE);
  // Only that exact path is the built-in list.
  EXPECT_EQ(listAt("MISC/X/", "*"), 1);
}

TEST_F(Listing, MemoryCardFolderSortedWithParentOnceAndTitledSaves) {
  writeHostFile("mc0/zeta.txt", "z");
  writeHostFile("mc0/BOOT.ELF", elfFile());
  writeHostFile("mc0/a.elf", "not an executable");
  writeHostFile("mc0/ABD/x", "");
  writeHostFile("mc0/abc/x", "");
  writeHostFile("mc0/SAVE/icon.sys", iconSys("\x82\x72\x82\x60\x82\x75\x82\x64\x81\x40\x82\x50"));
  makeHostFolder("mc0/EMPTY");
  ASSERT_EQ(listAt("mc0:/"), 8);
  // The card lists "." and ".." itself; ".." is listed once, first.
  EXPECT_EQ(names(), (Names{"..", "abc", "ABD", "EMPTY", "SAVE", "a.elf", "BOOT.ELF", "zeta.txt"}));
  EXPECT_EQ(find("SAVE")->kind, KIND_SAVE);
  EXPECT_STREQ(find("SAVE")->title, "SAVE 1");
  EXPECT_EQ(find("EMPTY")->kind, KIND_FOLDER);
  EXPECT_STREQ(find("EMPTY")->title, "");
  EXPECT_EQ(find("BOOT.ELF")->kind, KIND_ELF);
  EXPECT_EQ(find("a.elf")->kind, KIND_FILE);
  EXPECT_EQ(find("zeta.txt")->size, 1u);
  EXPECT_EQ(find("zeta.txt")->attributes, ATTR_FILE);
  EXPECT_GE(find("zeta.txt")->time.year, 2000);
  EXPECT_EQ(list[0].kind, KIND_NONE);

  // With titles on show, titled saves come first.
  showTitles = 1;
  listAt("mc0:/");
  EXPECT_EQ(names(), (Names{"..", "SAVE", "abc", "ABD", "EMPTY", "a.elf", "BOOT.ELF", "zeta.txt"}));
}

// A card folder listed again keeps the titles it had, but never once Kelp changed the card or the
// card was swapped, even within the same second (the save folder keeps its time).
TEST_F(Listing, CardTitlesListedAgainFollowEveryChange) {
  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  const Case cases[] = {
      {"icon.sys rewritten through the file service",
       [] {
         int fd = openFile("mc0:/SAVE/icon.sys", FIO_O_WRONLY | FIO_O_TRUNC);
         ASSERT_GE(fd, 0);
         std::string bytes = iconSys("New");
         EXPECT_EQ(writeFile(fd, bytes.data(), static_cast<int>(bytes.size())),
                   static_cast<int>(bytes.size()));
         EXPECT_EQ(closeFile(fd), 0);
       }},
      {"save deleted and pasted from the other card",
       [this] {
         writeHostFile("mc1/SAVE/icon.sys", iconSys("New"));
         ASSERT_GE(deleteEntry("mc0:/", *find("SAVE")), 0);
         ASSERT_EQ(listAt("mc1:/"), 2);
         EXPECT_EQ(pasteEntry("mc0:/", "mc1:/", list[1], 0), 0);
       }},
      {"card swapped",
       [this] {
         std::filesystem::rename(folder / "mc0", folder / "mc0-out");
         writeHostFile("mc0/SAVE/icon.sys", iconSys("New"));
         int result;
         ASSERT_EQ(requestCardInfo(0, 0, nullptr, nullptr, nullptr), 0);
         ASSERT_EQ(waitCardRequest(MC_WAIT_BLOCK, &result), 1);
         EXPECT_EQ(result, MC_INFO_NEW_FORMATTED);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    removeHostFolder("mc0");
    removeHostFolder("mc0-out");
    removeHostFolder("mc1");
    makeHostFolder("mc1");
    writeHostFile("mc0/SAVE/icon.sys", iconSys("Old"));
    reopen();  // the console starts afresh: the card was changed behind its back
    int result;
    ASSERT_EQ(requestCardInfo(0, 0, nullptr, nullptr, nullptr), 0);  // the card is known before
    ASSERT_EQ(waitCardRequest(MC_WAIT_BLOCK, &result), 1);
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(listAt("mc0:/"), 2);
      EXPECT_STREQ(list[1].title, "Old");
    }
    c.apply();
    ASSERT_EQ(listAt("mc0:/"), 2);
    EXPECT_STREQ(list[1].title, "New");
    EXPECT_EQ(list[1].kind, KIND_SAVE);
  }
}

TEST_F(Listing, FilterKeepsFoldersAndMatchingExtensions) {
  for (const char* name : {"BOOT.ELF", "a.elf", "README", "x.elf.bak", "dot.", "font.FNT"})
    writeHostFile(std::string("mc1/") + name, "x");
  makeHostFolder("mc1/DIR");
  struct Case {
    const char* filter;
    Names kept;
  } cases[] = {
      {"elf", {"..", "DIR", "a.elf", "BOOT.ELF"}},
      {"fnt", {"..", "DIR", "font.FNT"}},
      {"", {"..", "DIR", "dot."}},  // folder picking: only a name ending in "." has the empty extension
      {"*", {"..", "DIR", "a.elf", "BOOT.ELF", "dot.", "font.FNT", "README", "x.elf.bak"}},
  };
  for (const Case& c : cases) {
    listAt("mc1:/", c.filter);
    EXPECT_EQ(names(), c.kept) << c.filter;
  }
}

TEST_F(Listing, CompareEntriesOrder) {
  struct Case {
    FileEntry a, b;
    int titles;
    int sign;
  } cases[] = {
      {makeEntry("Z", ATTR_FOLDER), makeEntry("A", ATTR_FILE), 0, -1},
      {makeEntry("z.ELF", ATTR_FILE), makeEntry("a.txt", ATTR_FILE), 0, -1},
      {makeEntry("x.elf", ATTR_FILE), makeEntry("X.ELF", ATTR_FILE), 0, 0},
      {makeEntry("abc", ATTR_FOLDER), makeEntry("ABD", ATTR_FOLDER), 0, -1},
      // Shift-JIS bytes compare as unsigned bytes, after ASCII.
      {makeEntry("\x88\x9F", ATTR_FOLDER), makeEntry("Z", ATTR_FOLDER), 0, 1},
      // Hard-disk entries carry the whole mode word.
      {makeEntry("B", 0x11FF), makeEntry("A", 0x21FF), 0, -1},
      {makeEntry("Z", ATTR_FOLDER, "T"), makeEntry("A", ATTR_FOLDER), 1, -1},
      {makeEntry("Z", ATTR_FOLDER, "T"), makeEntry("A", ATTR_FOLDER), 0, 1},
      {makeEntry("A", ATTR_FOLDER, "b"), makeEntry("Z", ATTR_FOLDER, "B"), 1,
       1},  // titles: bytes, not folded
      // Files never compare by title.
      {makeEntry("B.TXT", ATTR_FILE, "a"), makeEntry("A.TXT", ATTR_FILE, "z"), 1, 1},
  };
  for (const Case& c : cases) {
    showTitles = c.titles;
    int result = compareEntries(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a.name << " / " << c.b.name;
    result = compareEntries(c.b, c.a);
    EXPECT_EQ((result > 0) - (result < 0), -c.sign) << c.b.name << " / " << c.a.name;
  }
}

// A large mixed list in a scrambled order comes out in order, every entry kept whole and once.
TEST_F(Listing, SortKeepsEveryEntryOnce) {
  showTitles = 1;
  std::vector<FileEntry> list;
  for (int i = 0; i < 700; ++i) {
    std::string name = "E" + std::to_string(i * 7919 % 1000);
    std::string title = i % 3 == 0 ? "" : "T" + std::to_string(i % 50);  // ties among titles
    list.push_back(makeEntry(name.c_str(), i % 5 == 0 ? ATTR_FILE : ATTR_FOLDER, title.c_str()));
    list.back().size = static_cast<u32>(i);
  }
  sortEntries(list.data(), 0, static_cast<int>(list.size()) - 1);
  std::vector<bool> seen(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(compareEntries(list[i - 1], list[i]), 0) << i;
    }
    ASSERT_LT(list[i].size, seen.size());
    EXPECT_FALSE(seen[list[i].size]) << "entry " << list[i].size << " twice";
    seen[list[i].size] = true;
    std::string name = "E" + std::to_string(list[i].size * 7919 % 1000);
    EXPECT_STREQ(list[i].name, name.c_str());
  }
}

TEST_F(Listing, HardDiskListsVisiblePartitionsInDiskOrder) {
  for (const char* part : {"__boot", "__common", "PP.HDL.GAME", "DATA", "APPS", "SUB", "EMPTY"})
    makeHostFolder(std::string("hdd0/") + part);
  writeHostFile("console.ini", "hdd.SUB.attr=1\nhdd.EMPTY.mode=0\n");
  reopen();
  listAt("hdd0:/");
  EXPECT_EQ(names(), (Names{"..", "APPS", "DATA", "__boot"}));
  EXPECT_EQ(find("APPS")->kind, KIND_FOLDER);
  EXPECT_EQ(find("APPS")->size, 0u);
}

TEST_F(Listing, PartitionTableStopsAtOneHundredAndTakesLongNames) {
  std::string longName(255, 'L');
  makeHostFolder("hdd0/" + longName);
  for (int i = 0; i < 100; ++i) makeHostFolder("hdd0/P" + std::to_string(100 + i));
  listAt("hdd0:/");
  ASSERT_EQ(count, 101);
  EXPECT_EQ(names()[1], longName);  // 'L' sorts before 'P'
  EXPECT_EQ(names()[100], "P198");  // the 101st partition, P199, is not shown
}

TEST_F(Listing, HardDiskFolderTitlesKindsAndMountReuse) {
  writeHostFile("hdd0/A/SAVE/icon.sys", iconSys("Title A"));
  writeHostFile("hdd0/A/FAKE/icon.sys/inner", "");  // a sub-folder named icon.sys is no title
  writeHostFile("hdd0/A/RUN.ELF", elfFile());
  writeHostFile("hdd0/A/notes.txt", "12345");
  writeHostFile("hdd0/B/file", "");
  listAt("hdd0:/A/");
  EXPECT_EQ(names(), (Names{"..", "FAKE", "SAVE", "RUN.ELF", "notes.txt"}));
  EXPECT_EQ(find("SAVE")->kind, KIND_SAVE);
  EXPECT_STREQ(find("SAVE")->title, "Title A");
  EXPECT_EQ(find("FAKE")->kind, KIND_FOLDER);
  EXPECT_EQ(find("RUN.ELF")->kind, KIND_ELF);
  EXPECT_EQ(find("notes.txt")->size, 5u);
  EXPECT_NE(find("notes.txt")->attributes & ATTR_FILE, 0);
  // The ELF test unmounted pfs0:; the listing mounted the folder's partition again.
  EXPECT_STREQ(pfsMountRecord[0], "hdd0:A");
  listAt("hdd0:/B/");
  EXPECT_EQ(names(), (Names{"..", "file"}));
  EXPECT_STREQ(pfsMountRecord[0], "hdd0:B");
  // A partition that does not exist lists ".." alone.
  EXPECT_EQ(listAt("hdd0:/NONE/"), 1);
}

TEST_F(Listing, UsbHasNoSizesOrSeconds) {
  writeHostFile("mass/APP.ELF", elfFile());
  writeHostFile("mass/DIR/x", "");
  listAt("mass:/");
  EXPECT_EQ(names(), (Names{"..", "DIR", "APP.ELF"}));
  EXPECT_EQ(find("APP.ELF")->kind, KIND_ELF);
  EXPECT_EQ(find("APP.ELF")->size, 0u);
  EXPECT_EQ(find("APP.ELF")->time.second, 0);
  EXPECT_GE(find("APP.ELF")->time.year, 2000);
}

TEST_F(Listing, DiscTitlesAndElfMarksOnlyWithTheirSwitches) {
  writeHostFile("cdrom/SAVE/icon.sys", iconSys("Disc save"));
  writeHostFile("cdrom/RUN.ELF", elfFile());
  reopen();
  settings.ps2save_check = 0;
  settings.elf_check = 0;
  listAt("cdfs:/");
  EXPECT_EQ(names(), (Names{"..", "SAVE", "RUN.ELF"}));
  EXPECT_EQ(find("SAVE")->kind, KIND_FOLDER);
  EXPECT_EQ(find("RUN.ELF")->kind, KIND_FILE);
  EXPECT_EQ(find("RUN.ELF")->size, 64u);
  settings.ps2save_check = 1;
  settings.elf_check = 1;
  listAt("cdfs:/");
  EXPECT_EQ(find("SAVE")->kind, KIND_SAVE);
  EXPECT_STREQ(find("SAVE")->title, "Disc save");
  EXPECT_EQ(find("RUN.ELF")->kind, KIND_ELF);
}

TEST_F(Listing, UnreachableDevicesListParentOnly) {
  removeHostFolder("mc1");
  removeHostFolder("mass");
  removeHostFolder("cdrom");
  reopen();
  for (const char* path : {"mc1:/", "mass:/", "cdfs:/", "host:/", "mc0:/NONE/"})
    EXPECT_EQ(listAt(path), 1) << path;
}

TEST_F(Listing, OversizedAndHighByteNamesStayInBounds) {
  // Names of 255 bytes with bytes 0x80-0xFF on the hard disk; more entries than a list holds.
  std::string high(255, '\xE0');
  writeHostFile("hdd0/P/" + high, "x");
  for (const char* device : {"hdd0/BIG", "mass", "cdrom"})
    for (int i = 0; i < ENTRY_CAPACITY + 5; ++i)
      writeHostFile(std::string(device) + "/F" + std::to_string(i), "");
  reopen();
  listAt("hdd0:/P/");
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(list[1].name), high);
  listAt("hdd0:/BIG/");
  EXPECT_EQ(count, DEVICE_LIST_LIMIT + 1);
  // The USB driver answers as long as it is asked: the list fills up, no further.
  EXPECT_EQ(listAt("mass:/"), ENTRY_CAPACITY);
  // The disc answers 2048 records at most, "." and ".." among them.
  EXPECT_EQ(listAt("cdfs:/"), 2048 - 2 + 1);
}
