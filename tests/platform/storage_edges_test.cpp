// The storage services at their edges: a card image's bad blocks, a card left with no free cluster,
// the change count on changes that write no bytes, USB names in another case, and a submission
// queue that fails in the middle of a batch.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/cardimage/card_image.h"
#include "platform/cardimage/card_store.h"
#include "platform/fileio.h"
#include "platform/host_only.h"
#include "platform/memcard.h"
#include "platform/storage/card_slots.h"
#include "platform/storage/test_hooks.h"
#include "platform/xio.h"
#include "tests/platform/console_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr s64 TEST_TIME = 1700000000;

std::string readWhole(const char* path) {
  int fd = openFile(path, FIO_O_RDONLY);
  if (fd < 0) return "<error " + std::to_string(fd) + ">";
  std::string bytes;
  char buffer[4096];
  int got = 0;
  while ((got = readFile(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
  closeFile(fd);
  return bytes;
}

int countOpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace

class StorageEdges : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    makeHostFolder("mc0");
    makeHostFolder("mass");
  }
  void TearDown() override {
    batchQueueFailsAfter = -1;
    ConsoleFixture::TearDown();
  }
  void openWithCards(const std::string& ini = "") {
    if (!ini.empty()) writeHostFile("console.ini", ini);
    openTestConsole();
    loadCardModules();
  }
};

// A block the superblock lists as bad is never handed out, in the middle of the allocatable clusters
// or as their last block: a card filled to the last cluster leaves both as they were.
TEST_F(StorageEdges, ACardImageNeverWritesItsBadBlocks) {
  std::vector<u8> raw;
  formatCardClusters(true, TEST_TIME, 128, &raw);
  CardImage probe;
  loadCardImage(raw, &probe);
  ASSERT_EQ(probe.state, CARD_STATE_READY) << probe.problem;
  const CardGeometry geometry = probe.geometry;
  const u32 freeBefore = static_cast<u32>(findImageFreeClusters(&probe));
  closeCardImage(&probe);
  const u32 clustersPerBlock = geometry.pagesPerBlock / geometry.pagesPerCluster;
  const u32 firstBlock = (geometry.allocOffset + clustersPerBlock - 1) / clustersPerBlock;  // whole
  const u32 lastBlock = (geometry.allocOffset + geometry.allocLimit) / clustersPerBlock - 1;
  const u32 badBlocks[] = {firstBlock + 1, lastBlock};
  ASSERT_LT(badBlocks[0], badBlocks[1]);
  // The list, then the superblock page's ECC again.
  for (u32 i = 0; i < 2; ++i) writeLe32(raw.data() + 0xD0 + 4 * i, badBlocks[i]);
  writePageEcc(raw.data(), geometry.pageBytes, geometry.spareBytes);
  const size_t blockBytes = static_cast<size_t>(geometry.pagesPerBlock) * geometry.rawPageBytes;
  auto blockBytesOf = [&](const std::vector<u8>& bytes, u32 block) {
    return std::string(bytes.begin() + static_cast<long>(block * blockBytes),
                       bytes.begin() + static_cast<long>((block + 1) * blockBytes));
  };
  writeHostFile("card.ps2", std::string(raw.begin(), raw.end()));

  CardImage image;
  image.fixedTime = TEST_TIME;
  ASSERT_EQ(openCardImage((folder / "card.ps2").string(), &image), 0);
  ASSERT_EQ(image.state, CARD_STATE_READY) << image.problem;
  EXPECT_EQ(static_cast<u32>(findImageFreeClusters(&image)), freeBefore - 2 * clustersPerBlock);
  ASSERT_EQ(makeImageFolder(&image, "/SAVE"), 0);
  std::string bytes(static_cast<size_t>(freeBefore) * geometry.clusterBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 1024);
  int handle = openImageFile(&image, "/SAVE/ALL", FIO_O_WRONLY | FIO_O_CREAT);
  ASSERT_GE(handle, 0);
  int written = writeImageFile(&image, handle, bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_EQ(closeImageFile(&image, handle), 0);
  EXPECT_GT(written, 0);
  EXPECT_EQ(findImageFreeClusters(&image), 0);
  // What was written reads back; the bad blocks hold what they held.
  handle = openImageFile(&image, "/SAVE/ALL", FIO_O_RDONLY);
  ASSERT_GE(handle, 0);
  std::string back(static_cast<size_t>(written), '\0');
  EXPECT_EQ(readImageFile(&image, handle, back.data(), written), written);
  closeImageFile(&image, handle);
  EXPECT_TRUE(back == bytes.substr(0, static_cast<size_t>(written)));
  closeCardImage(&image);
  std::string after = readHostFile("card.ps2");
  std::vector<u8> afterBytes(after.begin(), after.end());
  ASSERT_EQ(afterBytes.size(), raw.size());
  for (u32 block : badBlocks)
    EXPECT_TRUE(blockBytesOf(afterBytes, block) == blockBytesOf(raw, block)) << block;
}

// A folder card filled by a file: with one cluster left a folder is made, with none it is "no space"
// through the file services and the memory-card service alike.
TEST_F(StorageEdges, AFolderOnACardWithNoFreeClusterIsNoSpace) {
  // 5 clusters: the root (".", "..", BIG) takes two, BIG two, one is left.
  openWithCards("mc0.clusters=5\n");
  loadStandIns({"IOX/File_Manager", "IOX/File_Manager_Rpc"});
  ASSERT_EQ(writeWhole("mc0:/BIG", std::string(2048, 'b')), 2048);
  EXPECT_EQ(countCardFreeClusters(0), 1);
  EXPECT_EQ(makeFolder("mc0:/ONE"), 0);  // the root's fourth entry shares a cluster: ONE takes the last
  EXPECT_EQ(countCardFreeClusters(0), 0);
  EXPECT_EQ(makeFolder("mc0:/TWO"), FIO_ERR_NOSPC);
  EXPECT_EQ(makeXioFolder("mc0:/TWO", 0777), FIO_ERR_NOSPC);
  ASSERT_EQ(requestCardMakeFolder(0, 0, "/TWO"), 0);
  EXPECT_EQ(waitCard(), MC_ERR_NO_SPACE);
  EXPECT_FALSE(hostFileExists("mc0/TWO"));
}

// A folder card lists a name of the card's 32 bytes, and hides one a byte longer.
TEST_F(StorageEdges, AFolderCardListsNamesUpToItsLimit) {
  writeHostFile("mc0/SAVE/" + std::string(32, 'A'), "fits");
  writeHostFile("mc0/SAVE/" + std::string(33, 'B'), "too long for a card");
  openWithCards();
  McDirEntry table[8];
  ASSERT_EQ(requestCardFolder(0, 0, "/SAVE/*", 0, 8, table), 0);
  ASSERT_EQ(waitCard(), 3);
  EXPECT_EQ(std::string(table[2].name, strnlen(table[2].name, sizeof table[2].name)), std::string(32, 'A'));
  EXPECT_EQ(readWhole(("mc0:/SAVE/" + std::string(32, 'A')).c_str()), "fits");
}

// Making and removing a folder writes no bytes, but what a listing kept of its device (the browser's
// save titles) is stale after it: the change count moves, on every device and through every service.
TEST_F(StorageEdges, FoldersMadeAndRemovedCountAsChanges) {
  ASSERT_EQ(formatCardImage((folder / "mc1.ps2").string(), true), 0);
  openWithCards();
  loadStandIns({"usbd", "usb_mass", "IOX/File_Manager", "IOX/File_Manager_Rpc"});
  McDirEntry table[4];
  ASSERT_EQ(requestCardFolder(1, 0, "/*", 0, 4, table), 0);  // the image is opened (a change of its own)
  ASSERT_EQ(waitCard(), 2);
  for (const char* device : {"mc0:", "mc1:", "mass:"}) {
    const std::string path = std::string(device) + "/NEW";
    SCOPED_TRACE(path);
    u32 before = findStorageChangeCount();
    ASSERT_EQ(makeFolder(path.c_str()), 0);
    EXPECT_GT(findStorageChangeCount(), before) << "made";
    before = findStorageChangeCount();
    ASSERT_EQ(removeFolder(path.c_str()), 0);
    EXPECT_GT(findStorageChangeCount(), before) << "removed";
    before = findStorageChangeCount();
    ASSERT_EQ(makeXioFolder(path.c_str(), 0777), 0);
    EXPECT_GT(findStorageChangeCount(), before) << "made through the extended service";
    before = findStorageChangeCount();
    ASSERT_EQ(removeXioFolder(path.c_str()), 0);
    EXPECT_GT(findStorageChangeCount(), before) << "removed through the extended service";
  }
  for (int port : {0, 1}) {
    SCOPED_TRACE(port);
    u32 before = findStorageChangeCount();
    ASSERT_EQ(requestCardMakeFolder(port, 0, "/NEW"), 0);
    ASSERT_EQ(waitCard(), 0);
    EXPECT_GT(findStorageChangeCount(), before) << "made through the card service";
    before = findStorageChangeCount();
    ASSERT_EQ(requestCardDelete(port, 0, "/NEW"), 0);
    ASSERT_EQ(waitCard(), 0);
    EXPECT_GT(findStorageChangeCount(), before) << "removed through the card service";
  }
}

// USB names match in any case (FAT); a card's must match exactly.
TEST_F(StorageEdges, AUsbPathInAnotherCaseOpens) {
  writeHostFile("mass/APPS/BOOT.ELF", "boot");
  writeHostFile("mc0/APPS/BOOT.ELF", "card");
  openWithCards();
  loadStandIns({"usbd", "usb_mass"});
  for (const char* path :
       {"mass:/APPS/BOOT.ELF", "mass:/apps/boot.elf", "mass:/Apps/Boot.Elf", "mass0:/apps/BOOT.elf"})
    EXPECT_EQ(readWhole(path), "boot") << path;
  EXPECT_EQ(readWhole("mc0:/APPS/BOOT.ELF"), "card");
  EXPECT_LT(openFile("mc0:/apps/boot.elf", FIO_O_RDONLY), 0);
}

// The queue refuses the batch of calls after 0, 1, ... batches taken (the opens, the types, the reads,
// the closes): every part is read all the same, and every descriptor opened is closed again.
TEST_F(StorageEdges, AQueueThatFailsInTheMiddleOfABatchClosesWhatItOpened) {
  constexpr int COUNT = 40;  // queued (16 or more), on one thread (fewer than 128)
  std::vector<std::string> names;
  for (int i = 0; i < COUNT; ++i) {
    names.push_back("S" + std::to_string(i));
    std::string icon(964, static_cast<char>('a' + i % 26));
    writeHostFile("mc0/" + names.back() + "/icon.sys", icon);
  }
  std::vector<const char*> pointers;
  for (const std::string& name : names) pointers.push_back(name.c_str());
  openWithCards();
  // Each run on a thread of its own: a thread gives its queue up for good once it failed.
  auto readOnNewThread = [&](int failAfter, std::vector<char>* parts, std::vector<int>* results) {
    std::thread([&] {
      batchQueueFailsAfter = failAfter;
      readFileParts("mc0:/", pointers.data(), COUNT, "/icon.sys", 192, 65, parts->data(), results->data());
    }).join();
    int left = batchQueueFailsAfter;
    batchQueueFailsAfter = -1;
    return left;
  };
  std::vector<char> parts(COUNT * 65);
  std::vector<int> results(COUNT);
  const int unlimited = 1000;
  int batches = unlimited - readOnNewThread(unlimited, &parts, &results);
  if (batches == 0) GTEST_SKIP() << "no submission queue here: every call is made one by one";
  EXPECT_EQ(batches, 4);
  for (int failAfter = 0; failAfter <= batches; ++failAfter) {
    SCOPED_TRACE(failAfter);
    std::fill(parts.begin(), parts.end(), '\x7F');
    std::fill(results.begin(), results.end(), 12345);
    int open = countOpenDescriptors();
    readOnNewThread(failAfter, &parts, &results);
    EXPECT_EQ(countOpenDescriptors(), open);
    for (int i = 0; i < COUNT; ++i) {
      EXPECT_EQ(results[i], 65) << names[i];
      EXPECT_EQ(std::string(&parts[i * 65], 65), std::string(65, static_cast<char>('a' + i % 26)))
          << names[i];
    }
  }
}
