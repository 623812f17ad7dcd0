// Reading the same part of a folder's files together: the same bytes and results as opening,
// seeking, reading and closing each file in turn, whichever way the host makes its calls.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/storage/host_paths.h"
#include "platform/storage/test_hooks.h"
#include "tests/platform/console_fixture.h"

namespace {

constexpr int PART_OFFSET = 192;
constexpr int PART_SIZE = 65;

// One file's part through the service's calls one by one: the oracle.
int readInTurn(const std::string& path, char* part) {
  int fd = openFile(path.c_str(), FIO_O_RDONLY);
  if (fd < 0) return fd;
  int result = seekFile(fd, PART_OFFSET, FIO_SEEK_SET);
  if (result == PART_OFFSET) result = readFile(fd, part, PART_SIZE);
  closeFile(fd);
  return result;
}

std::string fileOfSize(int size, char fill) {
  std::string bytes(static_cast<size_t>(size), fill);
  for (int i = PART_OFFSET; i < size && i < PART_OFFSET + PART_SIZE; ++i)
    bytes[i] = static_cast<char>('A' + i % 26);
  return bytes;
}

}  // namespace

class FileParts : public ConsoleFixture {
 protected:
  void TearDown() override {
    batchWithoutQueue = false;
    beneathByComponents = false;
    ConsoleFixture::TearDown();
  }

  // Reads "<folder><name>/icon.sys" of every name together, then each in turn, and compares; the
  // results of the reads together, with their parts.
  std::vector<int> expectSameAsInTurn(const std::string& folder, const std::vector<std::string>& names,
                                      std::vector<std::string>* partsRead = nullptr) {
    std::vector<const char*> pointers;
    for (const std::string& name : names) pointers.push_back(name.c_str());
    int count = static_cast<int>(names.size());
    std::vector<char> parts(names.size() * PART_SIZE, '\x7F');
    std::vector<int> results(names.size(), 12345);
    readFileParts(folder.c_str(), pointers.data(), count, "/icon.sys", PART_OFFSET, PART_SIZE, parts.data(),
                  results.data());
    for (int i = 0; i < count; ++i) {
      char expected[PART_SIZE];
      std::memset(expected, '\x7F', sizeof expected);
      int result = readInTurn(folder + names[i] + "/icon.sys", expected);
      EXPECT_EQ(results[i], result) << folder << names[i];
      if (result > 0 && results[i] == result) {
        EXPECT_EQ(std::memcmp(parts.data() + i * PART_SIZE, expected, result), 0) << folder << names[i];
      }
      if (partsRead != nullptr)
        partsRead->emplace_back(parts.data() + i * PART_SIZE, std::max(0, std::min(results[i], PART_SIZE)));
    }
    return results;
  }
};

// A folder of saves, large enough to be shared between threads, with every kind of file that can
// stand where icon.sys is looked for: each mode of the host calls gives what one read at a time gives.
TEST_F(FileParts, AgreeWithReadsInTurnInEveryMode) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string name = "SAVE" + std::to_string(i);
    writeHostFile("mc0/BIG/" + name + "/icon.sys", fileOfSize(964, static_cast<char>(i)));
    names.push_back(name);
  }
  // The odd ones, spread over both halves of the folder.
  writeHostFile("mc0/BIG/SHORT/icon.sys", fileOfSize(100, 's'));
  writeHostFile("mc0/BIG/EXACT/icon.sys", fileOfSize(257, 'e'));
  writeHostFile("mc0/BIG/PARTLY/icon.sys", fileOfSize(220, 'p'));
  makeHostFolder("mc0/BIG/NONE");
  makeHostFolder("mc0/BIG/SUB/icon.sys");
  makeHostFolder("mc0/BIG/PIPE");
  ASSERT_EQ(::mkfifo((folder / "mc0/BIG/PIPE/icon.sys").string().c_str(), 0666), 0);
  writeHostFile("outside/icon.sys", fileOfSize(964, 'o'));
  writeHostFile("mc0/icon.sys", fileOfSize(964, 'u'));
  fs::create_directory_symlink(folder / "outside", folder / "mc0/BIG/AWAY");         // leaves the card
  fs::create_directory_symlink(folder / "mc0/BIG/SAVE7", folder / "mc0/BIG/ALIAS");  // stays on it
  writeHostFile("mc0/BIG/FILE", "not a folder");
  // A device that gives bytes to any read (only where the tests may make one).
  makeHostFolder("mc0/BIG/DEVICE");
  bool device =
      ::mknod((folder / "mc0/BIG/DEVICE/icon.sys").string().c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  for (const char* odd : {"SHORT", "EXACT", "PARTLY", "NONE", "SUB", "PIPE", "DEVICE", "AWAY", "ALIAS",
                          "FILE", "..", ".", "MISSING", "", "A/../..", "\x01"}) {
    names.insert(names.begin() + static_cast<long>(names.size() % 7 * 40), odd);
  }
  openTestConsole();
  loadCardModules();
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    batchWithoutQueue = mode == 1;
    beneathByComponents = mode == 2;
    std::vector<std::string> parts;
    std::vector<int> results = expectSameAsInTurn("mc0:/BIG/", names, &parts);
    // And what both say: every save's part, the short files' ends, and nothing for the others.
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      std::string want;
      if (name.rfind("SAVE", 0) == 0 || name == "ALIAS") {
        int save = name == "ALIAS" ? 7 : std::stoi(name.substr(4));
        want = fileOfSize(964, static_cast<char>(save)).substr(PART_OFFSET, PART_SIZE);
      } else if (name == "EXACT") {
        want = fileOfSize(257, 'e').substr(PART_OFFSET);
      } else if (name == "PARTLY") {
        want = fileOfSize(220, 'p').substr(PART_OFFSET);
      } else if (name != "SHORT") {
        EXPECT_LT(results[i], 0) << name;
        continue;
      }
      EXPECT_EQ(results[i], static_cast<int>(want.size())) << name;
      EXPECT_EQ(parts[i], want) << name;
    }
  }
  // Never the bytes outside the card.
  char part[PART_SIZE];
  const char* away[] = {"AWAY", ".."};
  int results[2];
  readFileParts("mc0:/BIG/", away, 2, "/icon.sys", PART_OFFSET, PART_SIZE, part, results);
  EXPECT_LT(results[0], 0);
  EXPECT_LT(results[1], 0);
  if (!device) GTEST_SKIP() << "no device file could be made here (not root); the rest passed";
}

// Names in another case on a device whose names ignore case, a missing folder, an unready device.
TEST_F(FileParts, OtherDevicesAndFolders) {
  writeHostFile("mass/APPS/GAME/ICON.SYS", fileOfSize(964, 'g'));
  writeHostFile("mass/APPS/Other/icon.sys", fileOfSize(964, 'h'));
  openTestConsole();
  loadCardModules();
  std::vector<std::string> names = {"GAME", "game", "OTHER", "NONE"};
  // Not only the same answer both ways, but the right one: both ways could miss a name alike.
  auto allFail = [](const std::vector<int>& results) {
    for (int result : results)
      if (result >= 0) return false;
    return true;
  };
  // The USB modules are not resident: every read fails.
  EXPECT_TRUE(allFail(expectSameAsInTurn("mass:/APPS/", names)));
  loadStandIns({"usbd", "usb_mass"});
  const std::string game = fileOfSize(964, 'g').substr(PART_OFFSET, PART_SIZE);
  const std::string other = fileOfSize(964, 'h').substr(PART_OFFSET, PART_SIZE);
  for (const char* apps : {"mass:/APPS/", "mass:/apps/"}) {
    SCOPED_TRACE(apps);
    std::vector<std::string> parts;
    std::vector<int> results = expectSameAsInTurn(apps, names, &parts);
    EXPECT_EQ(results, (std::vector<int>{PART_SIZE, PART_SIZE, PART_SIZE, FIO_ERR_NOENT}));
    EXPECT_EQ(parts, (std::vector<std::string>{game, game, other, ""}));
  }
  EXPECT_TRUE(allFail(expectSameAsInTurn("mass:/NOWHERE/", names)));
  EXPECT_TRUE(allFail(expectSameAsInTurn("mc1:/", names)));
}
