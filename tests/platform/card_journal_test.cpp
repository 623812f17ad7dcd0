// Card image operations stopped at every host step, as a killed process and as a power cut: the card
// reopened is the card from before the operation or the card after it, whole, and sound by our own
// checks and mymcplus's. An operation taken back leaves the card as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/base/crash_points.h"
#include "platform/cardimage/card_image.h"
#include "platform/fileio.h"
#include "tests/common/mymcplus_run.h"
#include "tests/common/temp_folder.h"
#include "tests/common/whole_files.h"
#include "tests/platform/console_fixture.h"

namespace {

constexpr s64 TEST_TIME = 1700000000;
constexpr u32 CARD_CLUSTERS = 128;
constexpr u32 POWER_CUT_SEEDS = 3;

std::string makeBytes(size_t size, u32 seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Every folder and file of the card: a path and "<folder>" or the file's bytes; "<error>" where
// something cannot be read.
using CardTree = std::map<std::string, std::string>;

void collectTree(CardImage* image, const std::string& path, CardTree* tree) {
  std::vector<CardEntry> entries;
  if (listImageFolder(image, path.empty() ? "/" : path.c_str(), &entries) < 0) {
    (*tree)[path] = "<error>";
    return;
  }
  for (const CardEntry& entry : entries) {
    std::string name = entry.name;
    if (name == "." || name == "..") continue;
    std::string child = path + "/" + name;
    if (entry.mode & CARD_MODE_FOLDER) {
      (*tree)[child] = "<folder>";
      collectTree(image, child, tree);
      continue;
    }
    std::string bytes;
    int handle = openImageFile(image, child.c_str(), FIO_O_RDONLY);
    char buffer[4096];
    int got = handle < 0 ? -1 : 0;
    while (handle >= 0 && (got = readImageFile(image, handle, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<size_t>(got));
    if (handle >= 0) closeImageFile(image, handle);
    (*tree)[child] = got < 0 ? "<error>" : bytes;
  }
}

CardTree readTree(CardImage* image) {
  CardTree tree;
  collectTree(image, "", &tree);
  return tree;
}

bool writeWhole(CardImage* image, const std::string& path, const std::string& bytes, size_t chunk = 1000) {
  int handle = openImageFile(image, path.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  if (handle < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size(); done += chunk) {
    int count = static_cast<int>(std::min(chunk, bytes.size() - done));
    ok = writeImageFile(image, handle, bytes.data() + done, count) == count;
  }
  return closeImageFile(image, handle) == 0 && ok;
}

struct CardOperationCase {
  const char* name;
  std::function<bool(CardImage*)> run;
};

// The operations swept, each on the same card: a save of three files and a file in the root.
const std::vector<CardOperationCase>& listOperations() {
  static const std::vector<CardOperationCase> operations = {
      {"a file written over an existing one",
       [](CardImage* image) { return writeWhole(image, "/SAVE/DATA", makeBytes(3100, 11)); }},
      {"a save of several files in one operation",
       [](CardImage* image) {
         beginCardImageOperation(image);
         bool ok = makeImageFolder(image, "/NEWSAVE") == 0 &&
                   writeWhole(image, "/NEWSAVE/icon.sys", makeBytes(964, 12)) &&
                   writeWhole(image, "/NEWSAVE/DATA0", makeBytes(2100, 13)) &&
                   writeWhole(image, "/NEWSAVE/DATA1", makeBytes(1500, 14), 700);
         return endCardImageOperation(image, ok) == 0 && ok;
       }},
      {"a save folder deleted with its files",
       [](CardImage* image) {
         beginCardImageOperation(image);
         bool ok = deleteImageEntry(image, "/SAVE/DATA") == 0 &&
                   deleteImageEntry(image, "/SAVE/icon.sys") == 0 &&
                   deleteImageEntry(image, "/SAVE/_import.tmp") == 0 && deleteImageEntry(image, "/SAVE") == 0;
         return endCardImageOperation(image, ok) == 0 && ok;
       }},
      {"a rename over an existing file",
       [](CardImage* image) { return renameImageEntry(image, "/SAVE/_import.tmp", "/SAVE/DATA") == 0; }},
      {"a folder made", [](CardImage* image) { return makeImageFolder(image, "/MADE") == 0; }},
  };
  return operations;
}

class CardJournalTest : public TempFolderTest {
 protected:
  CardJournalTest() : TempFolderTest("kelp-card-journal") {}

  // The sweep's images lie in memory where the host has such a folder: its hundreds of stopped runs
  // each flush the image and the journal, which a disk shared with other work makes slow.
  void SetUp() override {
    std::error_code error;
    if (!std::filesystem::is_directory("/dev/shm", error)) return TempFolderTest::SetUp();
    std::string pattern = "/dev/shm/kelp-card-journal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }

  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);

  std::string hostPath(const std::string& name) { return (folder / name).string(); }

  // The card every operation starts from, as its bytes.
  std::string makeBaseCard() {
    std::vector<u8> raw;
    formatCardClusters(true, TEST_TIME, CARD_CLUSTERS, &raw);
    CardImage image;
    image.fixedTime = TEST_TIME;
    loadCardImage(std::move(raw), &image);
    EXPECT_EQ(makeImageFolder(&image, "/SAVE"), 0);
    EXPECT_TRUE(writeWhole(&image, "/SAVE/icon.sys", makeBytes(964, 1)));
    EXPECT_TRUE(writeWhole(&image, "/SAVE/DATA", makeBytes(2600, 2)));
    EXPECT_TRUE(writeWhole(&image, "/SAVE/_import.tmp", makeBytes(1200, 3)));
    EXPECT_TRUE(writeWhole(&image, "/ROOTFILE", makeBytes(1500, 4)));
    return std::string(image.raw.begin(), image.raw.end());
  }

  // Opens the image (playing back a journal), and gives its tree, state and problem.
  CardTree reopen(const std::string& name, CardState* state, std::string* problem) {
    CardImage image;
    image.fixedTime = TEST_TIME;
    if (openCardImage(hostPath(name), &image) != 0) return {{"", "<does not open>"}};
    *state = image.state;
    *problem = image.problem;
    CardTree tree = readTree(&image);
    closeCardImage(&image);
    return tree;
  }

  // Runs the operation on a fresh copy of the base card in a child stopped at the given step (0:
  // never); true when the child stopped there, false when it ran to its end first.
  bool runStopped(const std::string& base, const std::string& name, const CardOperationCase& operation,
                  u64 stopAt, CrashStop kind, u32 seed) {
    writeHostFile(name, base);
    std::filesystem::remove(hostPath(name) + "-journal");
    pid_t child = ::fork();
    if (child == 0) {
      CardImage image;
      image.fixedTime = TEST_TIME;
      if (openCardImage(hostPath(name), &image) != 0) ::_exit(2);
      crashPlan = CrashPlan{stopAt, kind, seed, 0};
      bool ok = operation.run(&image);
      closeCardImage(&image);
      ::_exit(ok ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(code == 0 || code == CRASH_EXIT_CODE) << "exit " << code;
    return code == CRASH_EXIT_CODE;
  }
};

TEST_F(CardJournalTest, EveryStopGivesTheCardBeforeOrAfterWhole) {
  std::string base = makeBaseCard();
  std::vector<std::string> checked;  // distinct images, for mymcplus
  std::set<std::string> seenImages;
  int imageNumber = 0;
  for (const CardOperationCase& operation : listOperations()) {
    SCOPED_TRACE(operation.name);
    // The operation run to its end: the card after it, and how many host steps it takes.
    writeHostFile("whole.ps2", base);
    CardTree before;
    CardTree after;
    u64 steps = 0;
    {
      CardImage image;
      image.fixedTime = TEST_TIME;
      ASSERT_EQ(openCardImage(hostPath("whole.ps2"), &image), 0);
      before = readTree(&image);
      crashPlan = CrashPlan();
      ASSERT_TRUE(operation.run(&image));
      closeCardImage(&image);
      steps = crashPlan.passed;
      crashPlan = CrashPlan();
      CardState state;
      std::string problem;
      after = reopen("whole.ps2", &state, &problem);
      EXPECT_EQ(state, CARD_STATE_READY);
      EXPECT_EQ(problem, "");
    }
    ASSERT_NE(before, after);
    ASSERT_GT(steps, 3u);

    u32 tried = 0, failures = 0, keptNew = 0;
    for (u64 stop = 1; stop <= steps; ++stop) {
      for (u32 seed = 0; seed <= POWER_CUT_SEEDS; ++seed) {
        CrashStop kind = seed == 0 ? CRASH_STOP_KILL : CRASH_STOP_POWER_CUT;
        std::string how =
            (kind == CRASH_STOP_KILL ? "killed at step "
                                     : "power cut (seed " + std::to_string(seed) + ") at step ") +
            std::to_string(stop);
        SCOPED_TRACE(how);
        std::string name = "stop" + std::to_string(imageNumber++) + ".ps2";
        if (!runStopped(base, name, operation, stop, kind, seed)) continue;
        ++tried;
        if (kind == CRASH_STOP_KILL) {
          // The image file alone, as an emulator would read it meanwhile, is a sound card.
          CardImage alone;
          std::string bytes = readWholeFile(folder / name);
          loadCardImage(std::vector<u8>(bytes.begin(), bytes.end()), &alone);
          EXPECT_EQ(alone.state, CARD_STATE_READY) << alone.problem;
        }
        CardState state = CARD_STATE_NONE;
        std::string problem;
        CardTree found = reopen(name, &state, &problem);
        bool whole = found == before || found == after;
        bool sound = state == CARD_STATE_READY && problem.empty();
        EXPECT_TRUE(whole) << "neither the card before nor the one after";
        EXPECT_TRUE(sound) << problem;
        EXPECT_FALSE(std::filesystem::exists(hostPath(name) + "-journal"));
        if (!whole || !sound) ++failures;
        if (found == after) ++keptNew;
        std::string bytes = readWholeFile(folder / name);
        if (seenImages.insert(bytes).second) {
          checked.push_back(name);
        } else {
          std::filesystem::remove(folder / name);
        }
      }
    }
    std::printf("%s: %llu steps, %u stops tried (%u gave the new card), %u failures\n", operation.name,
                static_cast<unsigned long long>(steps), tried, keptNew, failures);
    EXPECT_GT(tried, steps);
  }
  if (mymcplus.empty())
    GTEST_SKIP() << "mymcplus is not in shared/peers/ beside the source tree; not checked with it";
  std::vector<std::vector<std::string>> commands;
  for (const std::string& name : checked) commands.push_back({hostPath(name), "check"});
  auto started = std::chrono::steady_clock::now();
  std::string output = runMymcplusBatch(mymcplus, commands).output;
  std::printf("mymcplus took %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  for (size_t i = 0; i < checked.size(); ++i)
    EXPECT_EQ(findBatchOutput(output, i), "No errors found.\n") << checked[i];
  std::printf("mymcplus checked %zu distinct images\n", checked.size());
}

// Taken back: files written, a folder made, a file deleted and renamed over, all undone, in memory
// and in the file; and the journal is gone.
TEST_F(CardJournalTest, AnOperationTakenBackLeavesTheCardAsItWas) {
  std::string base = makeBaseCard();
  writeHostFile("back.ps2", base);
  CardImage image;
  image.fixedTime = TEST_TIME;
  ASSERT_EQ(openCardImage(hostPath("back.ps2"), &image), 0);
  CardTree before = readTree(&image);
  beginCardImageOperation(&image);
  ASSERT_TRUE(writeWhole(&image, "/SAVE/DATA", makeBytes(5000, 20)));
  ASSERT_EQ(makeImageFolder(&image, "/OTHER"), 0);
  ASSERT_TRUE(writeWhole(&image, "/OTHER/x", makeBytes(3000, 21)));
  ASSERT_EQ(deleteImageEntry(&image, "/ROOTFILE"), 0);
  ASSERT_EQ(renameImageEntry(&image, "/SAVE/_import.tmp", "/SAVE/icon.sys"), 0);
  EXPECT_TRUE(std::filesystem::exists(hostPath("back.ps2") + "-journal"));
  EXPECT_NE(readTree(&image), before);
  EXPECT_EQ(endCardImageOperation(&image, false), 0);
  EXPECT_EQ(readTree(&image), before);
  EXPECT_FALSE(std::filesystem::exists(hostPath("back.ps2") + "-journal"));
  // What is free again is taken again by the next change, and the card stays sound.
  ASSERT_TRUE(writeWhole(&image, "/SAVE/DATA", makeBytes(4000, 22)));
  closeCardImage(&image);
  ASSERT_EQ(openCardImage(hostPath("back.ps2"), &image), 0);
  EXPECT_EQ(image.state, CARD_STATE_READY);
  EXPECT_EQ(image.problem, "");
  CardTree expected = before;
  expected["/SAVE/DATA"] = makeBytes(4000, 22);
  EXPECT_EQ(readTree(&image), expected);
  closeCardImage(&image);
  if (mymcplus.empty()) return;
  EXPECT_EQ(runMymcplus(mymcplus, hostPath("back.ps2"), {"check"}).output, "No errors found.\n");
}

// A journal that is not whole: a torn header is no journal (nothing was written after it), and a
// torn last record ends it.
TEST_F(CardJournalTest, OnlyWholeJournalRecordsArePlayedBack) {
  std::string base = makeBaseCard();
  writeHostFile("torn.ps2", base);
  // A journal of an operation stopped after its first page writes, kept aside.
  pid_t child = ::fork();
  if (child == 0) {
    CardImage image;
    image.fixedTime = TEST_TIME;
    if (openCardImage(hostPath("torn.ps2"), &image) != 0) ::_exit(2);
    beginCardImageOperation(&image);
    bool ok = writeWhole(&image, "/SAVE/DATA", makeBytes(3000, 30)) && makeImageFolder(&image, "/Z") == 0;
    crashPlan = CrashPlan{1, CRASH_STOP_KILL, 0, 0};
    ::_exit(ok ? 0 : 3);  // gone before the operation ends
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CardTree before;
  {
    CardImage image;
    std::string bytes = base;
    loadCardImage(std::vector<u8>(bytes.begin(), bytes.end()), &image);
    before = readTree(&image);
  }
  std::string journal = readWholeFile(folder / "torn.ps2-journal");
  std::string changed = readWholeFile(folder / "torn.ps2");
  ASSERT_GT(journal.size(), 1000u);
  ASSERT_NE(changed, base);
  struct Case {
    const char* name;
    std::string journal;
    bool wholeBefore;  // played back whole: the card before
  };
  std::string tornHeader = journal.substr(0, 20);
  std::string flipped = journal;
  flipped[10] ^= 1;
  std::vector<Case> cases = {
      {"whole", journal, true},
      {"its last record torn", journal.substr(0, journal.size() - 100), false},
      {"torn header", tornHeader, false},
      {"a header that does not check", flipped, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    writeHostFile("torn.ps2", changed);
    writeHostFile("torn.ps2-journal", test.journal);
    CardImage image;
    image.fixedTime = TEST_TIME;
    ASSERT_EQ(openCardImage(hostPath("torn.ps2"), &image), 0);
    EXPECT_FALSE(std::filesystem::exists(hostPath("torn.ps2-journal")));
    std::string now = readWholeFile(folder / "torn.ps2");
    if (test.wholeBefore) {
      EXPECT_EQ(image.state, CARD_STATE_READY);
      EXPECT_EQ(image.problem, "");
      EXPECT_EQ(readTree(&image), before);
    } else if (test.journal.size() <= 32 || test.journal == flipped) {
      EXPECT_TRUE(now == changed);  // no record counts
    } else {
      EXPECT_TRUE(now != changed && now != base);  // the records before the torn one
    }
    closeCardImage(&image);
  }
}

// Through the file service: the changes between beginCardOperation and endCardOperation(false) are
// all taken back on the image card, and those of an operation kept are all there after a reopening.
class CardOperationService : public ConsoleFixture {
 protected:
  std::string card;

  void SetUp() override {
    ConsoleFixture::SetUp();
    card = (folder / "mc0.ps2").string();
    std::vector<u8> raw;
    formatCardClusters(true, TEST_TIME, 512, &raw);
    writeHostFile("mc0.ps2", std::string(raw.begin(), raw.end()));
    openTestConsole();
    loadCardModules();
  }

  static int writeFileWhole(const char* path, const std::string& bytes) {
    int fd = openFile(path, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
    if (fd < 0) return fd;
    int written = writeFile(fd, bytes.data(), static_cast<int>(bytes.size()));
    int closed = closeFile(fd);
    return closed < 0 ? closed : written;
  }

  static std::string readFileWhole(const char* path) { return readServiceFileWhole(path); }

  CardTree readImageFile() {
    CardImage image;
    EXPECT_EQ(openCardImage(card, &image), 0);
    CardTree tree = readTree(&image);
    closeCardImage(&image);
    return tree;
  }
};

TEST_F(CardOperationService, TakenBackOrKeptWhole) {
  ASSERT_EQ(makeFolder("mc0:/SAVE"), 0);
  ASSERT_EQ(writeFileWhole("mc0:/SAVE/DATA", makeBytes(3000, 40)), 3000);
  ASSERT_EQ(writeFileWhole("mc0:/SAVE/OLD", makeBytes(900, 41)), 900);
  CardTree before = readImageFile();

  auto change = [](u32 seed) {
    ASSERT_EQ(makeFolder("mc0:/NEW"), 0);
    ASSERT_EQ(writeFileWhole("mc0:/NEW/a", makeBytes(2500, seed)), 2500);
    ASSERT_EQ(writeFileWhole("mc0:/SAVE/DATA", makeBytes(1700, seed + 1)), 1700);
    ASSERT_EQ(writeFileWhole("mc0:/SAVE/tmp", makeBytes(600, seed + 2)), 600);
    ASSERT_EQ(renameFile("mc0:/SAVE/tmp", "mc0:/SAVE/OLD"), 0);
  };
  beginCardOperation();
  change(50);
  beginCardOperation();  // an inner operation kept: the outer one still decides
  ASSERT_EQ(removeFile("mc0:/NEW/a"), 0);
  EXPECT_EQ(endCardOperation(true), 0);
  EXPECT_TRUE(std::filesystem::exists(card + "-journal"));
  EXPECT_EQ(endCardOperation(false), 0);
  EXPECT_FALSE(std::filesystem::exists(card + "-journal"));
  EXPECT_EQ(readFileWhole("mc0:/SAVE/DATA"), makeBytes(3000, 40));
  EXPECT_EQ(readFileWhole("mc0:/SAVE/OLD"), makeBytes(900, 41));
  EXPECT_LT(openFile("mc0:/NEW/a", FIO_O_RDONLY), 0);
  EXPECT_EQ(readImageFile(), before);

  beginCardOperation();
  change(60);
  EXPECT_EQ(endCardOperation(true), 0);
  EXPECT_FALSE(std::filesystem::exists(card + "-journal"));
  CardTree after = before;
  after["/NEW"] = "<folder>";
  after["/NEW/a"] = makeBytes(2500, 60);
  after["/SAVE/DATA"] = makeBytes(1700, 61);
  after["/SAVE/OLD"] = makeBytes(600, 62);
  EXPECT_EQ(readImageFile(), after);
}

// The same sweep through the file service: a save written over, a folder made and a file renamed
// over another in one operation, stopped at every host step in a child (which lists no folder: the
// host's batch thread is not forked with it); the slot's card read afterwards is before or after.
TEST_F(CardOperationService, AnOperationStoppedAtAnyStepIsWholeAfterwards) {
  ASSERT_EQ(makeFolder("mc0:/SAVE"), 0);
  ASSERT_EQ(writeFileWhole("mc0:/SAVE/DATA", makeBytes(3000, 70)), 3000);
  ASSERT_EQ(writeFileWhole("mc0:/SAVE/OLD", makeBytes(900, 71)), 900);
  std::string base = readHostFile("mc0.ps2");
  CardTree before = readImageFile();
  auto operation = []() {
    beginCardOperation();
    bool ok = writeFileWhole("mc0:/SAVE/DATA", makeBytes(2200, 72)) == 2200 && makeFolder("mc0:/NEW") == 0 &&
              writeFileWhole("mc0:/SAVE/tmp", makeBytes(1300, 73)) == 1300 &&
              renameFile("mc0:/SAVE/tmp", "mc0:/SAVE/OLD") == 0;
    return endCardOperation(ok) == 0 && ok;
  };
  // The slot takes the base card again (another program's change, to it) before each run.
  auto putBase = [&]() {
    writeHostFile("mc0.ps2", base);
    std::filesystem::remove(card + "-journal");
    int fd = openFile("mc0:/SAVE/DATA", FIO_O_RDONLY);
    ASSERT_GE(fd, 0);
    closeFile(fd);
  };
  putBase();
  crashPlan = CrashPlan();
  ASSERT_TRUE(operation());
  u64 steps = crashPlan.passed;
  CardTree after = readImageFile();
  ASSERT_NE(before, after);
  u32 tried = 0, failures = 0;
  for (u64 stop = 1; stop <= steps; ++stop) {
    // A kill and one power cut: the sweep of the image calls tries more seeds.
    for (u32 seed = 0; seed <= 1; ++seed) {
      SCOPED_TRACE("step " + std::to_string(stop) + " seed " + std::to_string(seed));
      putBase();
      pid_t child = ::fork();
      if (child == 0) {
        ::alarm(30);
        crashPlan = CrashPlan{stop, seed == 0 ? CRASH_STOP_KILL : CRASH_STOP_POWER_CUT, seed, 0};
        ::_exit(operation() ? 0 : 3);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CRASH_EXIT_CODE) << status;
      ++tried;
      CardImage image;
      ASSERT_EQ(openCardImage(card, &image), 0);
      bool sound = image.state == CARD_STATE_READY && image.problem.empty();
      std::string problem = image.problem;
      CardTree found = readTree(&image);
      closeCardImage(&image);
      bool whole = found == before || found == after;
      EXPECT_TRUE(sound) << problem;
      EXPECT_TRUE(whole);
      if (!sound || !whole) ++failures;
    }
  }
  std::printf("through the file service: %llu steps, %u stops tried, %u failures\n",
              static_cast<unsigned long long>(steps), tried, failures);
}

}  // namespace
