// The file I/O service and the memory-card service: the results their callers rely on.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/memcard.h"
#include "platform/xio.h"
#include "tests/platform/console_fixture.h"

namespace {

std::string entryName(const McDirEntry& entry) {
  return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

}  // namespace

class FileServices : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    makeHostFolder("mc0");
    makeHostFolder("mass");
  }
  void openWithCards(const std::string& ini = "") {
    if (!ini.empty()) writeHostFile("console.ini", ini);
    openTestConsole();
    loadCardModules();
  }
};

TEST_F(FileServices, FilesReadWriteSeekAndClose) {
  openWithCards();
  ASSERT_EQ(writeWhole("mc0:/DATA.BIN", "hello world"), 11);
  int fd = openFile("mc0:/DATA.BIN", FIO_O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(seekFile(fd, 0, FIO_SEEK_END), 11);
  EXPECT_EQ(seekFile(fd, 6, FIO_SEEK_SET), 6);
  char buffer[16] = {};
  EXPECT_EQ(readFile(fd, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(readFile(fd, buffer, sizeof buffer), 0);
  EXPECT_LT(writeFile(fd, "x", 1), 0);  // opened read-only
  EXPECT_EQ(closeFile(fd), 0);
  for (int bad : {fd, -1, FIO_HANDLE_COUNT, 1000}) {
    EXPECT_LT(readFile(bad, buffer, 1), 0);
    EXPECT_LT(writeFile(bad, buffer, 1), 0);
    EXPECT_LT(seekFile(bad, 0, FIO_SEEK_SET), 0);
    EXPECT_LT(closeFile(bad), 0);
  }
  EXPECT_LT(openFile("mc0:/MISSING", FIO_O_RDONLY), 0);
  EXPECT_LT(openFile("mc0:/", FIO_O_RDONLY), 0);  // a folder is no file
}

TEST_F(FileServices, TheHandleTableIsFixed) {
  openWithCards();
  loadStandIns({"usbd", "usb_mass"});
  ASSERT_EQ(writeWhole("mass:/F", "f"), 1);
  std::vector<int> handles;
  for (int i = 0; i < FIO_HANDLE_COUNT; ++i) {
    handles.push_back(openFile("mass:/F", FIO_O_RDONLY));
    ASSERT_GE(handles.back(), 0);
  }
  EXPECT_LT(openFile("mass:/F", FIO_O_RDONLY), 0);
  for (int fd : handles) EXPECT_EQ(closeFile(fd), 0);
  EXPECT_GE(openFile("mass:/F", FIO_O_RDONLY), 0);
}

TEST_F(FileServices, FoldersAndRemoval) {
  openWithCards();
  EXPECT_EQ(makeFolder("mc0:/SAVE"), 0);
  EXPECT_EQ(makeFolder("mc0:/SAVE"), FIO_ERR_EXIST);
  EXPECT_LT(makeFolder("mc0:/NOPARENT/SAVE"), 0);
  ASSERT_EQ(writeWhole("mc0:/SAVE/FILE", "x"), 1);
  EXPECT_LT(removeFolder("mc0:/SAVE"), 0);  // not empty
  EXPECT_LT(removeFile("mc0:/SAVE"), 0);    // a folder
  EXPECT_EQ(removeFile("mc0:/SAVE/FILE"), 0);
  EXPECT_EQ(removeFolder("mc0:/SAVE"), 0);
  EXPECT_LT(removeFolder("mc0:/"), 0);  // never the card itself
  EXPECT_FALSE(hostFileExists("mc0/SAVE"));
  // Card names hold at most 32 bytes.
  EXPECT_EQ(makeFolder(("mc0:/" + std::string(32, 'A')).c_str()), 0);
  EXPECT_LT(makeFolder(("mc0:/" + std::string(33, 'A')).c_str()), 0);
  // The disc and the ROM are read-only.
  writeHostFile("cdrom/GAME.ELF", "x");
  EXPECT_LT(openFile("cdrom0:\\GAME.ELF;1", FIO_O_RDWR), 0);
  EXPECT_LT(writeWhole("rom0:NEW", "x"), 0);
  EXPECT_LT(removeFile("cdrom0:\\GAME.ELF;1"), 0);
  EXPECT_TRUE(hostFileExists("cdrom/GAME.ELF"));
}

TEST_F(FileServices, InjectedFaultsGiveShortWrites) {
  openWithCards("# faults for the test\nfault.mc0.write_limit = 10\nfault.mass.full=1\n");
  loadStandIns({"usbd", "usb_mass"});
  EXPECT_EQ(writeWhole("mc0:/A", "123456"), 6);
  EXPECT_EQ(writeWhole("mc0:/B", "123456"), 4);  // the card fails after 10 bytes in all
  EXPECT_EQ(readHostFile("mc0/B"), "1234");
  EXPECT_EQ(writeWhole("mc0:/C", "x"), 0);
  EXPECT_EQ(writeWhole("mass:/D", "abc"), 0);
  EXPECT_LT(makeFolder("mass:/E"), 0);
}

TEST_F(FileServices, AFullCardTakesOnlyWhatFits) {
  // 5 clusters: the root's entry list (".", "..", BIG) takes two, leaving 3 KiB for the file. Each
  // card counts its own clusters: the other card is given no limit.
  makeHostFolder("mc1");
  openWithCards("mc0.clusters=5\nmc1.clusters=5\n");
  for (const char* path : {"mc0:/BIG", "mc1:/BIG"}) {
    SCOPED_TRACE(path);
    int fd = openFile(path, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
    ASSERT_GE(fd, 0);
    std::string bytes(5000, 'x');
    EXPECT_EQ(writeFile(fd, bytes.data(), static_cast<int>(bytes.size())), 3072);
    EXPECT_EQ(writeFile(fd, bytes.data(), 1), 0);
    closeFile(fd);
  }
  openWithCards("mc1.clusters=5\n");
  EXPECT_EQ(writeWhole("mc0:/OTHER", std::string(5000, 'x')), 5000);
}

TEST_F(FileServices, CardInformationTellsNewSameAndNoCard) {
  openWithCards();
  int type = -1, free = -1, format = -1;
  ASSERT_EQ(requestCardInfo(0, 0, &type, &free, &format), 0);
  EXPECT_EQ(waitCard(), MC_INFO_NEW_FORMATTED);
  EXPECT_EQ(type, MC_TYPE_PS2);
  EXPECT_EQ(format, MC_FORMATTED);
  EXPECT_EQ(free, 8192 - 1);  // an empty 8 MiB card: only the root's entries
  ASSERT_EQ(requestCardInfo(0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(waitCard(), MC_INFO_SAME_CARD);
  ASSERT_EQ(requestCardInfo(1, 0, &type, &free, &format), 0);
  EXPECT_LE(waitCard(), MC_INFO_NO_CARD);
  // A card pulled and put back is new again.
  std::filesystem::rename(folder / "mc0", folder / "mc0-out");
  ASSERT_EQ(requestCardInfo(0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_LE(waitCard(), MC_INFO_NO_CARD);
  std::filesystem::rename(folder / "mc0-out", folder / "mc0");
  ASSERT_EQ(requestCardInfo(0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(waitCard(), MC_INFO_NEW_FORMATTED);
}

TEST_F(FileServices, FreeClustersCountTheFiles) {
  writeHostFile("mc0/SAVE/icon.sys", std::string(964, 'i'));  // 1 cluster
  writeHostFile("mc0/SAVE/DATA", std::string(2049, 'd'));     // 3 clusters
  openWithCards();
  int free = 0;
  ASSERT_EQ(requestCardInfo(0, 0, nullptr, &free, nullptr), 0);
  waitCard();
  // root: 3 entries (".", "..", SAVE) -> 2 clusters; SAVE: 4 entries -> 2 clusters; files 4 clusters
  EXPECT_EQ(free, 8192 - 2 - 2 - 4);
}

TEST_F(FileServices, CardListingsStartWithDotEntries) {
  writeHostFile("mc0/SAVE/icon.sys", std::string(964, 'i'));
  makeHostFolder("mc0/SAVE/SUB");
  writeHostFile("mc0/SAVE/" + std::string(33, 'L'), "too long for a card");
  openWithCards();
  McDirEntry table[8];
  ASSERT_EQ(requestCardFolder(0, 0, "/SAVE/*", 0, 8, table), 0);
  ASSERT_EQ(waitCard(), 4);
  EXPECT_EQ(entryName(table[0]), ".");
  EXPECT_EQ(entryName(table[1]), "..");
  EXPECT_EQ(entryName(table[2]), "SUB");
  EXPECT_EQ(entryName(table[3]), "icon.sys");
  EXPECT_EQ(table[0].attrFile, MC_ATTR_WORD_FOLDER);
  EXPECT_EQ(table[2].attrFile, MC_ATTR_WORD_FOLDER);
  EXPECT_EQ(table[3].attrFile, MC_ATTR_WORD_FILE);
  EXPECT_NE(table[2].attrFile & MC_ATTR_FOLDER, 0);
  EXPECT_EQ(table[3].attrFile & MC_ATTR_FOLDER, 0);
  EXPECT_EQ(table[3].fileSize, 964u);
  EXPECT_GE(table[3].modified.year, 2020);
  EXPECT_GE(table[3].modified.month, 1);
  // The table's size bounds the listing; a pattern narrows it.
  ASSERT_EQ(requestCardFolder(0, 0, "/SAVE/*", 0, 2, table), 0);
  EXPECT_EQ(waitCard(), 2);
  ASSERT_EQ(requestCardFolder(0, 0, "/SAVE/icon*", 0, 8, table), 0);
  EXPECT_EQ(waitCard(), 1);
  ASSERT_EQ(requestCardFolder(0, 0, "/NONE/*", 0, 8, table), 0);
  EXPECT_LT(waitCard(), 0);
}

TEST_F(FileServices, CardFoldersAndDeletion) {
  openWithCards();
  ASSERT_EQ(requestCardMakeFolder(0, 0, "/SAVE"), 0);
  EXPECT_EQ(waitCard(), 0);
  ASSERT_EQ(requestCardMakeFolder(0, 0, "/SAVE"), 0);
  EXPECT_EQ(waitCard(), MC_MKDIR_EXISTS);
  writeHostFile("mc0/SAVE/FILE", "x");
  ASSERT_EQ(requestCardDelete(0, 0, "/SAVE"), 0);
  EXPECT_LT(waitCard(), 0);  // not empty
  ASSERT_EQ(requestCardDelete(0, 0, "/SAVE/FILE"), 0);
  EXPECT_EQ(waitCard(), 0);
  ASSERT_EQ(requestCardDelete(0, 0, "/SAVE"), 0);
  EXPECT_EQ(waitCard(), 0);
  EXPECT_FALSE(hostFileExists("mc0/SAVE"));
  ASSERT_EQ(requestCardDelete(0, 0, "/../console.ini"), 0);
  EXPECT_LT(waitCard(), 0);
}

TEST_F(FileServices, CardRequestsAreIssuedThenWaitedOrPolled) {
  openWithCards();
  int result = 99;
  EXPECT_EQ(waitCardRequest(MC_WAIT_BLOCK, &result), -1);  // nothing pending
  ASSERT_EQ(requestCardMakeFolder(0, 0, "/A"), 0);
  EXPECT_LT(requestCardMakeFolder(0, 0, "/B"), 0);  // one request at a time
  EXPECT_EQ(waitCardRequest(MC_WAIT_POLL, &result), 0);
  EXPECT_EQ(waitCardRequest(MC_WAIT_POLL, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(waitCardRequest(MC_WAIT_POLL, &result), -1);
}

// A file written on a folder card replaces the card's name whole: a hard link in the card to a
// file outside it is never written through, however the file is opened for writing.
TEST_F(FileServices, AFileLinkedOutsideTheCardIsNeverWrittenThrough) {
  struct Case {
    int flags;
    std::string expected;  // the card file's bytes after 3000 'n' bytes were written
  };
  const std::string outside(30, 'o');
  const Case cases[] = {
      {FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC, std::string(3000, 'n')},
      {FIO_O_WRONLY | FIO_O_APPEND, outside + std::string(3000, 'n')},
      {FIO_O_RDWR, std::string(3000, 'n')},
  };
  openWithCards();
  makeHostFolder("mc0/SAVE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    writeHostFile("outside.dat", outside);
    std::filesystem::remove(folder / "mc0/SAVE/LINKED.DAT");
    std::filesystem::create_hard_link(folder / "outside.dat", folder / "mc0/SAVE/LINKED.DAT");
    int fd = openFile("mc0:/SAVE/LINKED.DAT", c.flags);
    ASSERT_GE(fd, 0);
    std::string bytes(3000, 'n');
    EXPECT_EQ(writeFile(fd, bytes.data(), static_cast<int>(bytes.size())), 3000);
    EXPECT_EQ(closeFile(fd), 0);
    EXPECT_EQ(readHostFile("outside.dat"), outside);
    EXPECT_EQ(readHostFile("mc0/SAVE/LINKED.DAT"), c.expected);
  }
  // Nothing of the work shows on the card or stays behind.
  McDirEntry table[8];
  ASSERT_EQ(requestCardFolder(0, 0, "/*", 0, 8, table), 0);
  EXPECT_EQ(waitCard(), 3);  // ".", "..", SAVE
  EXPECT_TRUE(std::filesystem::is_empty(folder / ".kelp-work/mc0"));
}

// A card folder reached through a link may lie on another file system than the console folder: its
// work folder lies beside the folder the link leads to, so that a written file is renamed into place
// on one file system.
TEST_F(FileServices, ACardFolderOnAnotherFileSystemIsWritten) {
  struct stat consoleInfo;
  struct stat shmInfo;
  if (::stat(folder.c_str(), &consoleInfo) != 0 || ::stat("/dev/shm", &shmInfo) != 0 ||
      consoleInfo.st_dev == shmInfo.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  std::string pattern = "/dev/shm/kelp-card-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  std::filesystem::path elsewhere = pattern;
  struct RemovedAfter {
    std::filesystem::path path;
    ~RemovedAfter() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
  } removedAfter{elsewhere};
  std::filesystem::create_directories(elsewhere / "card/SAVE");
  { std::ofstream(elsewhere / "card/SAVE/DATA") << "old"; }
  std::filesystem::remove(folder / "mc0");
  std::filesystem::create_directory_symlink(elsewhere / "card", folder / "mc0");
  openWithCards();
  EXPECT_EQ(writeWhole("mc0:/SAVE/DATA", "new bytes"), 9);
  EXPECT_EQ(writeWhole("mc0:/SAVE/MORE", "more"), 4);
  EXPECT_EQ(readWholeFile(elsewhere / "card/SAVE/DATA"), "new bytes");
  EXPECT_EQ(readWholeFile(elsewhere / "card/SAVE/MORE"), "more");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere / ".kelp-work/mc0"));
}

// Symbolic links on a folder card: the free count does not follow them (a link to "/" or to the
// card's own folder would make it endless), and a link that leaves the card shows nothing of what
// it names (listed as an empty file, which cannot be opened); one that stays on the card is listed
// as what it names.
TEST_F(FileServices, CardLinksNeitherHangNorLeak) {
  writeHostFile("mc0/SAVE/DATA", std::string(2049, 'd'));  // 3 clusters
  writeHostFile("secret.dat", std::string(5000, 's'));
  std::filesystem::create_symlink("/", folder / "mc0/ROOT");
  std::filesystem::create_symlink(".", folder / "mc0/SELF1");
  std::filesystem::create_symlink(".", folder / "mc0/SELF2");
  std::filesystem::create_symlink(folder / "secret.dat", folder / "mc0/LEAK.DAT");
  std::filesystem::create_symlink("/etc/passwd", folder / "mc0/PASSWD");
  std::filesystem::create_symlink("SAVE/DATA", folder / "mc0/ALIAS");
  std::filesystem::last_write_time(
      folder / "secret.dat", std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  openWithCards();
  int free = 0;
  ASSERT_EQ(requestCardInfo(0, 0, nullptr, &free, nullptr), 0);
  waitCard();
  // root: 9 entries -> 5 clusters (a link takes its entry only); SAVE: 3 entries -> 2; DATA: 3
  EXPECT_EQ(free, 8192 - 5 - 2 - 3);
  McDirEntry table[16];
  ASSERT_EQ(requestCardFolder(0, 0, "/*", 0, 16, table), 0);
  int count = waitCard();
  std::map<std::string, McDirEntry> listed;
  for (int i = 0; i < count; ++i) listed[entryName(table[i])] = table[i];
  EXPECT_EQ(listed.size(), 9u);
  EXPECT_EQ(listed["ALIAS"].fileSize, 2049u);
  EXPECT_EQ(listed["SELF1"].attrFile, MC_ATTR_WORD_FOLDER);
  for (const char* name : {"ROOT", "LEAK.DAT", "PASSWD"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(listed.count(name), 1u);
    EXPECT_EQ(listed[name].attrFile, MC_ATTR_WORD_FILE);
    EXPECT_EQ(listed[name].fileSize, 0u);
    EXPECT_EQ(listed[name].modified.year, listed["SAVE"].modified.year);  // the link's time, not the target's
  }
  EXPECT_LT(openFile("mc0:/LEAK.DAT", FIO_O_RDONLY), 0);
}

// Make-folder's MC_MKDIR_EXISTS shares its value with MC_ERR_NOT_FOUND, and a caller takes it to
// mean the folder is there to be written into: it is given for nothing else. Both kinds of card
// give new entries the same names (no '*' or '?', the card service's wildcards).
TEST_F(FileServices, CardNamesAndMakeFolderResults) {
  makeHostFolder("mc0/HERE");
  writeHostFile("mc0/FILE", "f");
  openWithCards();
  struct Case {
    const char* path;
    int cardResult;
  };
  const Case cases[] = {
      {"/HERE", MC_MKDIR_EXISTS}, {"/SAVE\x1b", MC_ERR_DENIED}, {"/NOPARENT/SAVE", MC_ERR_DENIED},
      {"/*?", MC_ERR_FAILED},     {"/A*", MC_ERR_FAILED},       {"/../OUT", MC_ERR_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(requestCardMakeFolder(0, 0, c.path), 0);
    EXPECT_EQ(waitCard(), c.cardResult);
  }
  EXPECT_EQ(makeFolder("mc0:/*?"), FIO_ERR_INVAL);
  EXPECT_EQ(writeWhole("mc0:/Q?", "x"), FIO_ERR_INVAL);
  EXPECT_EQ(renameFile("mc0:/FILE", "mc0:/F*"), FIO_ERR_INVAL);
  EXPECT_FALSE(hostFileExists("mc0/*?"));
  EXPECT_FALSE(hostFileExists("mc0/OUT"));
  EXPECT_FALSE(hostFileExists("OUT"));
}

// Each service checks a change against the same rules in the same order: whether the entry exists,
// then the name's length, then free space, then an injected fault.
TEST_F(FileServices, EveryServiceBreaksTheSameRuleFirst) {
  struct Case {
    const char* ini;
    std::string folder;
    int fileResult;  // the file services, plain and extended
    int cardResult;
  };
  const std::string longName = "/" + std::string(33, 'L');
  const Case cases[] = {
      {"fault.mc0.full=1\n", "/HERE", FIO_ERR_EXIST, MC_MKDIR_EXISTS},
      {"mc0.clusters=1\n", "/HERE", FIO_ERR_EXIST, MC_MKDIR_EXISTS},
      {"fault.mc0.full=1\n", longName, FIO_ERR_NAMETOOLONG, MC_ERR_DENIED},
      {"mc0.clusters=1\nfault.mc0.write_limit=0\n", "/NEW", FIO_ERR_NOSPC, MC_ERR_NO_SPACE},
      {"fault.mc0.write_limit=0\n", "/NEW", FIO_ERR_NOSPC, MC_ERR_NO_SPACE},
      {"", "/NEW", 0, 0},
  };
  makeHostFolder("mc0/HERE");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ini) + c.folder);
    for (int service = 0; service < 3; ++service) {
      writeHostFile("console.ini", c.ini);
      openWithCards();
      loadStandIns({"IOX/File_Manager", "IOX/File_Manager_Rpc"});
      std::string path = "mc0:" + c.folder;
      if (service == 2) {
        ASSERT_EQ(requestCardMakeFolder(0, 0, c.folder.c_str()), 0);
        EXPECT_EQ(waitCard(), c.cardResult);
      } else {
        int result = service == 0 ? makeFolder(path.c_str()) : makeXioFolder(path.c_str(), 0777);
        EXPECT_EQ(result, c.fileResult) << "service " << service;
      }
      std::filesystem::remove(folder / "mc0/NEW");
    }
  }
}

// The demo console the build makes: its card 0 holds the launcher and the configuration and still
// has room for saves (KELP.CNF written anew beside the old one, a save folder or two).
TEST(DemoConsole, CardZeroHasRoomForSaves) {
  const std::string console = std::string(KELP_BUILD_DIR) + "/console";
  if (!std::filesystem::exists(console + "/mc0/SYS-CONF/KELP.CNF")) GTEST_SKIP() << "no demo console built";
  ASSERT_EQ(openConsole(console), 0);
  for (const char* module : {"rom0:SIO2MAN", "rom0:MCMAN", "rom0:MCSERV"})
    ASSERT_GE(loadModuleFile(module, 0, nullptr), 0) << module;
  ASSERT_EQ(initMemoryCardService(0), 0);
  int freeClusters = -1;
  ASSERT_EQ(requestCardInfo(0, 0, nullptr, &freeClusters, nullptr), 0);
  waitCard();
  EXPECT_GE(freeClusters, 256);
}
