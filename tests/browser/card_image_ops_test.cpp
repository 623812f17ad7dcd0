// The browser's file operations on a card image in slot 1 (console/mc0.ps2): copies, new folders,
// deletes and .psu imports land on the image as the PC tool mymcplus reads it; card information tells
// new, same, unformatted and damaged cards apart; a copy cut short at any write keeps the card sound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/file_ops.h"
#include "browser/service_files.h"
#include "platform/base/console_state.h"
#include "platform/cardimage/card_image.h"
#include "platform/cardimage/card_store.h"
#include "platform/fileio.h"
#include "platform/memcard.h"
#include "platform/storage/card_slots.h"
#include "platform/storage/host_files.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/common/mymcplus_run.h"
#include "tests/common/whole_files.h"

namespace fs = std::filesystem;

namespace {

class CardImageOps : public FileOpsConsole {
 protected:
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  std::string card;

  void SetUp() override {
    FileOpsConsole::SetUp();
    if (HasFatalFailure()) return;
    card = (folder / "mc0.ps2").string();
    ASSERT_EQ(formatCardImage(card, true), 0);
    fs::remove_all(folder / "mc0");  // the image alone serves the slot
  }

  static std::string pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
    return bytes;
  }

  // A save folder on the folder card mc1.
  void makeSave(const std::string& name, int seed) {
    writeHostFile("mc1/" + name + "/icon.sys", iconSys("Title " + name));
    writeHostFile("mc1/" + name + "/data.bin", pattern(5000 + seed * 700, seed));
    writeHostFile("mc1/" + name + "/SUB/x", "abc");
  }

  FileEntry entryOf(const char* folderPath, const std::string& name) {
    show(folderPath);
    return state.list[indexOf(name)];
  }

  // A whole file through the file service.
  static std::string readCard(const std::string& path) { return readServiceFileWhole(path); }

  static int cardRequest(int issued) {
    int result = 0;
    if (issued < 0) return issued;
    waitCardRequest(MC_WAIT_BLOCK, &result);
    return result;
  }
};

}  // namespace

TEST_F(CardImageOps, CopyMakeFolderDeleteAndImportAsMymcplusReadsThem) {
  makeSave("SAVEA", 1);
  makeSave("SAVEB", 2);
  for (const char* name : {"SAVEA", "SAVEB"})
    ASSERT_EQ(pasteEntry("mc0:/", "mc1:/", entryOf("mc1:/", name), 0), 0);
  EXPECT_EQ(makeFolder("mc0:/", "NEWDIR"), 0);
  EXPECT_EQ(makeFolder("mc0:/", "NEWDIR"), FIO_ERR_EXIST);
  EXPECT_EQ(cardRequest(requestCardMakeFolder(0, 0, "/NEWDIR")), MC_MKDIR_EXISTS);
  EXPECT_GE(deleteEntry("mc0:/", entryOf("mc0:/", "SAVEB")), 0);

  // An archive exported from the folder card, imported onto the image.
  writeHostFile("mc1/BESLES-00000SAVE/icon.sys", iconSys("Imported"));
  writeHostFile("mc1/BESLES-00000SAVE/data.bin", pattern(9000, 9));
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "mass:/");
  show("mass:/");  // brings the USB modules up
  show("mc1:/");
  point("BESLES-00000SAVE");
  script("press CIRCLE\n");
  choose(FILE_MENU_EXPORT_PSU);
  ASSERT_EQ(message(), "Export to mass:/");
  show("mass:/");
  point("BESLES-00000SAVE.psu");
  script("press CIRCLE\n");
  choose(FILE_MENU_IMPORT_PSU);
  ASSERT_EQ(message(), "Import to mc0:/");

  // The card service lists the image as it lists a folder card.
  McDirEntry table[16];
  int count = cardRequest(requestCardFolder(0, 0, "/*", 0, 16, table));
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.emplace_back(table[i].name, strnlen(table[i].name, 32));
  // The import takes the slot the deleted save left.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "SAVEA", "BESLES-00000SAVE", "NEWDIR"}));
  EXPECT_EQ(table[2].attrFile, MC_ATTR_WORD_FOLDER);
  count = cardRequest(requestCardFolder(0, 0, "/SAVEA/data.bin", 0, 16, table));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(table[0].attrFile, MC_ATTR_WORD_FILE);
  EXPECT_EQ(table[0].fileSize, 5700u);
  EXPECT_EQ(readCard("mc0:/SAVEA/data.bin"), readHostFile("mc1/SAVEA/data.bin"));
  EXPECT_EQ(readCard("mc0:/BESLES-00000SAVE/data.bin"), readHostFile("mc1/BESLES-00000SAVE/data.bin"));

  if (mymcplus.empty())
    GTEST_SKIP() << "mymcplus is not in shared/peers/ beside the source tree; not checked with it";
  ProgramRun run = runMymcplusBatch(
      mymcplus, {{card, "check"},
                 {card, "ls"},
                 {card, "ls", "SAVEA"},
                 {card, "ls", "BESLES-00000SAVE"},
                 {card, "extract", "-d", "SAVEA", "-o", (folder / "a.out").string(), "data.bin"},
                 {card, "extract", "-d", "SAVEA/SUB", "-o", (folder / "x.out").string(), "x"},
                 {card, "extract", "-d", "BESLES-00000SAVE", "-o", (folder / "i.out").string(), "data.bin"}});
  EXPECT_EQ(findBatchOutput(run.output, 0), "No errors found.\n") << run.output;
  std::string root = findBatchOutput(run.output, 1);
  for (const char* name : {"SAVEA", "NEWDIR", "BESLES-00000SAVE"})
    EXPECT_NE(root.find(name), std::string::npos);
  EXPECT_EQ(root.find("SAVEB"), std::string::npos);
  for (const char* name : {"icon.sys", "data.bin", "SUB"})
    EXPECT_NE(findBatchOutput(run.output, 2).find(name), std::string::npos) << name;
  EXPECT_NE(findBatchOutput(run.output, 3).find("data.bin"), std::string::npos);
  EXPECT_EQ(readHostFile("a.out"), readHostFile("mc1/SAVEA/data.bin"));
  EXPECT_EQ(readHostFile("x.out"), "abc");
  EXPECT_EQ(readHostFile("i.out"), readHostFile("mc1/BESLES-00000SAVE/data.bin"));
}

// The card keeps Japan time, as consoles and PC tools write it; the console's clock, as a folder card
// shows its files, is the host's own: an entry made on the image lists at the host's time.
TEST_F(CardImageOps, EntriesListAtTheHostsTime) {
  const s64 made = 1700000000;
  CardImage* image = findOpenCardImage(0);
  ASSERT_NE(image, nullptr);
  image->fixedTime = made;
  ASSERT_EQ(makeFolder("mc0:/", "TIMED"), 0);
  McDirEntry table[4];
  ASSERT_EQ(cardRequest(requestCardFolder(0, 0, "/TIMED", 0, 4, table)), 1);
  ConsoleTime want = makeConsoleTime(made);
  EXPECT_EQ(std::memcmp(&table[0].modified, &want, sizeof want), 0);
  EXPECT_EQ(std::memcmp(&table[0].created, &want, sizeof want), 0);
}

// Titles listed again follow the image: a save rewritten through the file service, and the image
// put back as it was by another program (the slot opens it again: another card).
TEST_F(CardImageOps, TitlesListedAgainFollowTheImage) {
  makeSave("SAVE", 1);
  ASSERT_EQ(pasteEntry("mc0:/", "mc1:/", entryOf("mc1:/", "SAVE"), 0), 0);
  fs::copy_file(card, folder / "old.ps2");
  show("mc0:/");
  EXPECT_STREQ(state.list[indexOf("SAVE")].title, "Title SAVE");
  int fd = openFile("mc0:/SAVE/icon.sys", FIO_O_WRONLY | FIO_O_TRUNC);
  ASSERT_GE(fd, 0);
  std::string bytes = iconSys("New");
  EXPECT_EQ(writeFile(fd, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  EXPECT_EQ(closeFile(fd), 0);
  show("mc0:/");
  EXPECT_STREQ(state.list[indexOf("SAVE")].title, "New");
  fs::rename(folder / "old.ps2", card);
  show("mc0:/");
  EXPECT_STREQ(state.list[indexOf("SAVE")].title, "Title SAVE");
}

// A file keeps to the card it was opened on: an image put in place of the folder card meanwhile
// does not take over the open file's handle.
TEST_F(CardImageOps, AnOpenFileKeepsToItsCard) {
  fs::rename(card, folder / "away.ps2");
  writeHostFile("mc0/NOTE.TXT", "on the folder card");
  int fd = openFile("mc0:/NOTE.TXT", FIO_O_RDONLY);
  ASSERT_GE(fd, 0);
  fs::rename(folder / "away.ps2", card);
  EXPECT_EQ(readCard("mc0:/NOTE.TXT"), "<error -2>");  // the image serves the slot now
  char bytes[32] = {};
  EXPECT_EQ(readFile(fd, bytes, sizeof bytes - 1), 18);
  EXPECT_STREQ(bytes, "on the folder card");
  EXPECT_EQ(closeFile(fd), 0);
}

TEST_F(CardImageOps, CardInformationTellsNewSameUnformattedAndDamagedCards) {
  int type = 0, freeClusters = 0, format = 0;
  EXPECT_EQ(cardRequest(requestCardInfo(0, 0, &type, &freeClusters, &format)), MC_INFO_NEW_FORMATTED);
  EXPECT_EQ(type, MC_TYPE_PS2);
  EXPECT_EQ(format, MC_FORMATTED);
  EXPECT_GT(freeClusters, 8000);
  EXPECT_EQ(cardRequest(requestCardInfo(0, 0, nullptr, nullptr, nullptr)), MC_INFO_SAME_CARD);
  ASSERT_EQ(makeFolder("mc0:/MINE"), 0);  // our own write keeps the card the same
  EXPECT_EQ(cardRequest(requestCardInfo(0, 0, nullptr, nullptr, nullptr)), MC_INFO_SAME_CARD);

  // Another program's copy of a card put in its place: a new card, read afresh.
  std::string theirs = (folder / "theirs.ps2").string();
  ASSERT_EQ(formatCardImage(theirs, true), 0);
  fs::rename(theirs, card);
  EXPECT_EQ(cardRequest(requestCardInfo(0, 0, nullptr, nullptr, nullptr)), MC_INFO_NEW_FORMATTED);
  EXPECT_EQ(makeFolder("mc0:/MINE"), 0);

  writeHostFile("mc0.ps2", std::string(CARD_IMAGE_BYTES_ECC, '\xff'));
  EXPECT_EQ(cardRequest(requestCardInfo(0, 0, nullptr, &freeClusters, &format)), MC_INFO_NEW_UNFORMATTED);
  EXPECT_EQ(format, 0);
  EXPECT_EQ(freeClusters, 0);

  // A superblock that names no usable geometry: told on standard error and in the browser, never written.
  std::vector<u8> raw;
  formatCardBytes(true, 1700000000, &raw);
  raw[0x28] = 0;  // page size
  raw[0x29] = 0;
  raw[0x2A] = 0;  // pages a cluster: two bits, more than the superblock's ECC corrects
  raw[0x2B] = 0;
  writeHostFile("mc0.ps2", std::string(raw.begin(), raw.end()));
  testing::internal::CaptureStderr();
  McDirEntry table[4];
  EXPECT_LT(cardRequest(requestCardFolder(0, 0, "/*", 0, 4, table)), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("mc0 (" + card + "): the superblock's geometry is not a card's\n"), std::string::npos)
      << said;
  show("mc0:/");  // the browser says it where the path stood
  EXPECT_EQ(message(), "mc0: the superblock's geometry is not a card's");
  EXPECT_LT(makeFolder("mc0:/NEW"), 0);
  EXPECT_LT(openFile("mc0:/NEW.BIN", FIO_O_WRONLY | FIO_O_CREAT), 0);
  EXPECT_LT(cardRequest(requestCardMakeFolder(0, 0, "/NEW")), 0);
  EXPECT_EQ(readHostFile("mc0.ps2"), std::string(raw.begin(), raw.end()));

  // A folder or a FIFO in the image's place is told as what it is, and no card is served.
  for (const char* kind : {"a folder", "a FIFO"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(card);
    if (std::string(kind) == "a folder") {
      fs::create_directory(card);
    } else {
      ASSERT_EQ(::mkfifo(card.c_str(), 0600), 0);
    }
    testing::internal::CaptureStderr();
    EXPECT_LT(makeFolder("mc0:/NEW"), 0);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("mc0 (" + card + "): " + kind + ", not a card image\n"), std::string::npos) << said;
  }
  fs::remove_all(card);
}

// A card whose folder holds one name twice is served read-only, and standard error shows the name's
// control bytes escaped.
TEST_F(CardImageOps, ACardWithANameTwiceIsReadOnlyAndItsNameIsShownEscaped) {
  std::vector<u8> raw;
  formatCardClusters(true, 1700000000, 256, &raw);
  CardImage image;
  loadCardImage(std::move(raw), &image);
  ASSERT_EQ(makeImageFolder(&image, "/S1"), 0);
  ASSERT_EQ(makeImageFolder(&image, "/S2"), 0);
  // Both entries take a name holding an ESC byte (the console's own calls would refuse it).
  const CardGeometry& geometry = image.geometry;
  int renamed = 0;
  for (u32 page = 0; page < geometry.pageCount; ++page) {
    u8* bytes = image.raw.data() + static_cast<size_t>(page) * geometry.rawPageBytes;
    if (std::memcmp(bytes + 0x40, "S1", 3) != 0 && std::memcmp(bytes + 0x40, "S2", 3) != 0) continue;
    std::memcpy(bytes + 0x40, "S\x1b[2J", 6);
    writePageEcc(bytes, geometry.pageBytes, geometry.spareBytes);
    ++renamed;
  }
  ASSERT_EQ(renamed, 2);
  writeHostFile("mc0.ps2", std::string(image.raw.begin(), image.raw.end()));
  std::string before = readHostFile("mc0.ps2");
  testing::internal::CaptureStderr();
  EXPECT_LT(makeFolder("mc0:/NEW"), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("mc0 (" + card + "): damaged card, read only: /S\\x1B[2J: the name stands twice"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find('\x1b'), std::string::npos);
  EXPECT_LT(removeFolder("mc0:/S\x1b[2J"), 0);
  EXPECT_LT(openFile("mc0:/NEW.BIN", FIO_O_WRONLY | FIO_O_CREAT), 0);
  EXPECT_TRUE(readHostFile("mc0.ps2") == before);
}

TEST_F(CardImageOps, DeviceFaultsOfConsoleIniApplyToTheImage) {
  makeSave("SAVEA", 1);
  for (const char* ini : {"fault.mc0.write_limit=3000\n", "fault.mc0.full=1\n"}) {
    SCOPED_TRACE(ini);
    writeHostFile("console.ini", ini);
    reopen();
    // Overwrites what the first attempt left (the save's folder and its sub-folder).
    script("press CIRCLE\nwait 1\npress CIRCLE\nwait 1\npress CIRCLE\n");
    EXPECT_LT(pasteEntry("mc0:/", "mc1:/", entryOf("mc1:/", "SAVEA"), 0), 0);
    McDirEntry table[8];
    int count = cardRequest(requestCardFolder(0, 0, "/SAVEA/*", 0, 8, table));
    for (int i = 0; i < count; ++i) EXPECT_EQ(std::string(table[i].name).find("data.bin"), std::string::npos);
  }
  int freeClusters = 0;
  cardRequest(requestCardInfo(0, 0, nullptr, &freeClusters, nullptr));
  EXPECT_EQ(freeClusters, 0);  // full by the fault
}

// The host refuses the Nth page written during a copy onto the card: whatever N, the copy fails or
// finishes, the save already on the card stays whole and mymcplus finds no error.
TEST_F(CardImageOps, ACopyCutShortAtAnyWriteLeavesEarlierSavesIntact) {
  makeSave("SAVEA", 1);
  makeSave("SAVEB", 4);
  ASSERT_EQ(pasteEntry("mc0:/", "mc1:/", entryOf("mc1:/", "SAVEA"), 0), 0);
  std::string base = (folder / "base.ps2").string();
  fs::copy_file(card, base);
  FileEntry source = entryOf("mc1:/", "SAVEB");
  std::vector<std::vector<std::string>> checks;
  bool finished = false;
  for (u64 failAt = 1; !finished && failAt < 400; ++failAt) {
    SCOPED_TRACE("page write " + std::to_string(failAt));
    fs::copy_file(base, card, fs::copy_options::overwrite_existing);
    resetCardSlots();
    CardImage* image = findOpenCardImage(0);
    ASSERT_NE(image, nullptr);
    image->fault = CardFault{failAt, false, 0};
    finished = pasteEntry("mc0:/", "mc1:/", source, 0) == 0;
    image->fault = CardFault{};
    fs::last_write_time(card, fs::file_time_type::clock::now());  // read afresh, as it now lies on the host
    for (const char* file : {"icon.sys", "data.bin", "SUB/x"})
      EXPECT_EQ(readCard(std::string("mc0:/SAVEA/") + file), readHostFile(std::string("mc1/SAVEA/") + file));
    std::string kept = base + "." + std::to_string(failAt);
    fs::copy_file(card, kept);
    checks.push_back({kept, "check"});
  }
  RecordProperty("write_points", static_cast<int>(checks.size()));
  EXPECT_TRUE(finished);
  EXPECT_EQ(readCard("mc0:/SAVEB/data.bin"), readHostFile("mc1/SAVEB/data.bin"));
  if (mymcplus.empty())
    GTEST_SKIP() << "mymcplus is not in shared/peers/ beside the source tree; not checked with it";
  std::string output = runMymcplusBatch(mymcplus, checks).output;
  for (size_t i = 0; i < checks.size(); ++i)
    EXPECT_EQ(findBatchOutput(output, i), "No errors found.\n") << checks[i][0];
}
