// Folder cards never lose a save: each operation through the file service is stopped at every host
// step in a forked child (killed, or a power cut that loses unflushed writes), and the console
// opened again must find every file and folder old-whole or new-whole, with nothing of the work left.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/crash_points.h"
#include "platform/fileio.h"
#include "tests/platform/console_fixture.h"

namespace {

// Writes a whole file in pieces (more steps to stop at); the bytes written, or a negative result.
int writeInPieces(const char* path, const std::string& bytes,
                  int flags = FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC) {
  int fd = openFile(path, flags);
  if (fd < 0) return fd;
  int done = 0;
  while (done < static_cast<int>(bytes.size())) {
    int piece = std::min(700, static_cast<int>(bytes.size()) - done);
    int written = writeFile(fd, bytes.data() + done, piece);
    if (written != piece) break;
    done += written;
  }
  int closed = closeFile(fd);
  return closed < 0 ? closed : done;
}

// A folder tree as text: each path beneath the root with a file's bytes, "<folder>" or "<link>".
using CardTree = std::map<std::string, std::string>;

CardTree readCardTree(const std::filesystem::path& root) {
  CardTree tree;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string relative = std::filesystem::relative(it->path(), root).string();
    if (it->is_symlink()) {
      tree[relative] = "<link>";
    } else if (it->is_directory()) {
      tree[relative] = "<folder>";
    } else {
      tree[relative] = readWholeFile(it->path());
    }
  }
  return tree;
}

std::string describeTree(const CardTree& tree) {
  std::string text;
  for (const auto& [path, bytes] : tree)
    text += "  " + path +
            (bytes == "<folder>" ? " (folder)" : " (" + std::to_string(bytes.size()) + " bytes)") + "\n";
  return text;
}

struct CardCase {
  const char* name;
  std::map<std::string, std::string> files;  // the card before: path -> bytes ("<folder>" for a folder)
  std::function<int()> run;                  // the operation; 0 when it went through
};

std::string bytesOf(char c, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>(c + i % 23);
  return text;
}

const std::vector<CardCase>& findCardCases() {
  static const std::vector<CardCase> cases = {
      {"file written over an existing one",
       {{"SAVE/DATA", bytesOf('a', 1500)}},
       [] { return writeInPieces("mc0:/SAVE/DATA", bytesOf('A', 2100)) == 2100 ? 0 : -1; }},
      {"file appended to",
       {{"SAVE/LOG", bytesOf('a', 900)}},
       [] {
         return writeInPieces("mc0:/SAVE/LOG", bytesOf('A', 800), FIO_O_WRONLY | FIO_O_APPEND) == 800 ? 0
                                                                                                      : -1;
       }},
      {"whole save written over an existing save",
       {{"SAVE/icon.sys", bytesOf('i', 964)}, {"SAVE/DATA", bytesOf('d', 2000)}, {"SAVE/OLD", "gone"}},
       [] {
         beginCardOperation();
         bool ok = writeInPieces("mc0:/SAVE/icon.sys", bytesOf('I', 964)) == 964 &&
                   writeInPieces("mc0:/SAVE/DATA", bytesOf('D', 1300)) == 1300 &&
                   writeInPieces("mc0:/SAVE/NEW", bytesOf('N', 400)) == 400 &&
                   removeFile("mc0:/SAVE/OLD") == 0;
         return endCardOperation(ok) == 0 && ok ? 0 : -1;
       }},
      {"save folder deleted with its files",
       {{"SAVE/icon.sys", bytesOf('i', 964)}, {"SAVE/DATA", bytesOf('d', 2000)}, {"KEEP/X", "x"}},
       [] {
         beginCardOperation();
         bool ok = removeFile("mc0:/SAVE/icon.sys") == 0 && removeFile("mc0:/SAVE/DATA") == 0 &&
                   removeFolder("mc0:/SAVE") == 0;
         return endCardOperation(ok) == 0 && ok ? 0 : -1;
       }},
      {"file renamed over an existing one",
       {{"SAVE/A", bytesOf('a', 300)}, {"SAVE/B", bytesOf('b', 500)}},
       [] { return renameFile("mc0:/SAVE/A", "mc0:/SAVE/B"); }},
      {"folder made, and a file in it",
       {{"OTHER/X", "x"}},
       [] {
         beginCardOperation();
         bool ok = makeFolder("mc0:/NEW") == 0 && writeInPieces("mc0:/NEW/FILE", bytesOf('f', 1200)) == 1200;
         return endCardOperation(ok) == 0 && ok ? 0 : -1;
       }},
      {"operation taken back",
       {{"SAVE/DATA", bytesOf('d', 1000)}, {"SAVE/GONE", "g"}},
       [] {
         beginCardOperation();
         bool ok = writeInPieces("mc0:/SAVE/DATA", bytesOf('D', 1700)) == 1700 &&
                   makeFolder("mc0:/NEW") == 0 && removeFile("mc0:/SAVE/GONE") == 0 &&
                   renameFile("mc0:/SAVE/DATA", "mc0:/NEW/DATA") == 0;
         return endCardOperation(false) == 0 && ok ? 0 : -1;
       }},
  };
  return cases;
}

}  // namespace

class FolderCardCrash : public ConsoleFixture {
 protected:
  // The console with the card as the case starts it, opened.
  bool openCaseConsole(const CardCase& card) {
    std::error_code error;
    std::filesystem::remove_all(folder / "mc0", error);
    std::filesystem::remove_all(folder / ".kelp-work", error);
    makeHostFolder("mc0");
    for (const auto& [path, bytes] : card.files) {
      if (bytes == "<folder>") {
        makeHostFolder("mc0/" + path);
      } else {
        writeHostFile("mc0/" + path, bytes);
      }
    }
    if (openConsole(folder.string()) != 0) return false;
    loadCardModules();
    return true;
  }

  // Whether the work folder holds nothing.
  bool isWorkFolderClean() {
    std::error_code error;
    std::filesystem::path work = folder / ".kelp-work" / "mc0";
    return !std::filesystem::exists(work, error) || std::filesystem::is_empty(work, error);
  }

  // Runs the case in a child stopped at the given step; the card the console then finds.
  bool runStopped(const CardCase& card, const CrashPlan& plan, CardTree* found, std::string* problem) {
    if (!openCaseConsole(card)) {
      *problem = "console not opened";
      return false;
    }
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      crashPlan = plan;
      int result = card.run();
      ::_exit(result == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != CRASH_EXIT_CODE) {
      *problem = "the child did not stop at its step (status " + std::to_string(status) + ")";
      return false;
    }
    if (openConsole(folder.string()) != 0) {  // plays the journal back
      *problem = "console not opened again";
      return false;
    }
    *found = readCardTree(folder / "mc0");
    if (!isWorkFolderClean()) {
      *problem = "the work folder was not emptied";
      return false;
    }
    return true;
  }

  // Runs the case in a child stopped at opStep, then the console's opening (the journal's playback)
  // in another child stopped at its own step; the card the console then finds. False with exited
  // set when the playback ran to its end before its step.
  bool runPlaybackStopped(const CardCase& card, u64 opStep, const CrashPlan& playback, bool* exited,
                          CardTree* found, std::string* problem) {
    *exited = false;
    if (!openCaseConsole(card)) {
      *problem = "console not opened";
      return false;
    }
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      crashPlan = CrashPlan();
      crashPlan.stopAt = opStep;
      (void)card.run();
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    child = ::fork();
    if (child == 0) {
      crashPlan = playback;
      ::_exit(openConsole(folder.string()) == 0 ? 0 : 1);
    }
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      *exited = true;
      return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != CRASH_EXIT_CODE) {
      *problem = "the playback failed (status " + std::to_string(status) + ")";
      return false;
    }
    if (openConsole(folder.string()) != 0) {
      *problem = "console not opened again";
      return false;
    }
    *found = readCardTree(folder / "mc0");
    if (!isWorkFolderClean()) {
      *problem = "the work folder was not emptied";
      return false;
    }
    return true;
  }
};

TEST_F(FolderCardCrash, EveryStepOfEveryOperationLeavesOldOrNew) {
  const CrashStop kinds[] = {CRASH_STOP_KILL, CRASH_STOP_POWER_CUT, CRASH_STOP_POWER_CUT,
                             CRASH_STOP_POWER_CUT};
  for (const CardCase& card : findCardCases()) {
    SCOPED_TRACE(card.name);
    ASSERT_TRUE(openCaseConsole(card));
    CardTree before = readCardTree(folder / "mc0");
    crashPlan = CrashPlan();
    ASSERT_EQ(card.run(), 0);
    u64 steps = crashPlan.passed;
    CardTree after = readCardTree(folder / "mc0");
    EXPECT_NE(steps, 0u);
    EXPECT_TRUE(isWorkFolderClean());
    // Taken back: the card as before; otherwise the operation's own result.
    if (std::string(card.name) == "operation taken back") {
      EXPECT_EQ(after, before) << describeTree(after);
    } else {
      EXPECT_NE(after, before);
    }
    int tried = 0;
    int failures = 0;
    for (u64 step = 1; step <= steps; ++step) {
      for (size_t k = 0; k < std::size(kinds); ++k) {
        CrashPlan plan;
        plan.stopAt = step;
        plan.kind = kinds[k];
        plan.seed = static_cast<u32>(k * 7919 + step);
        CardTree found;
        std::string problem;
        ++tried;
        bool stopped = runStopped(card, plan, &found, &problem);
        if (stopped && found != before && found != after) problem = "the card is neither old nor new";
        if (!problem.empty()) {
          ++failures;
          ADD_FAILURE() << "step " << step << (kinds[k] == CRASH_STOP_KILL ? " (kill)" : " (power cut)")
                        << ": " << problem << "\nfound:\n"
                        << describeTree(found) << "old:\n"
                        << describeTree(before) << "new:\n"
                        << describeTree(after);
        }
      }
    }
    std::printf("[ crash    ] %-45s %3llu steps, %4d stops tried, %d failures\n", card.name,
                static_cast<unsigned long long>(steps), tried, failures);
  }
}

// A playback cut short is played back again: the operation is stopped at a few of its steps, then
// the console's opening at each step of the playback.
TEST_F(FolderCardCrash, APlaybackCutShortIsPlayedBackAgain) {
  for (const CardCase& card : findCardCases()) {
    SCOPED_TRACE(card.name);
    ASSERT_TRUE(openCaseConsole(card));
    CardTree before = readCardTree(folder / "mc0");
    crashPlan = CrashPlan();
    ASSERT_EQ(card.run(), 0);
    u64 steps = crashPlan.passed;
    CardTree after = readCardTree(folder / "mc0");
    int tried = 0;
    int failures = 0;
    for (u64 opStep : {steps / 3 + 1, steps * 2 / 3 + 1, steps - 1}) {
      for (u64 step = 1;; ++step) {
        CrashPlan plan;
        plan.stopAt = step;
        plan.kind = step % 2 == 0 ? CRASH_STOP_KILL : CRASH_STOP_POWER_CUT;
        plan.seed = static_cast<u32>(opStep * 31 + step);
        CardTree found;
        std::string problem;
        bool exited = false;
        bool stopped = runPlaybackStopped(card, opStep, plan, &exited, &found, &problem);
        if (exited) break;
        ++tried;
        if (stopped && found != before && found != after) problem = "the card is neither old nor new";
        if (!problem.empty()) {
          ++failures;
          ADD_FAILURE() << "operation step " << opStep << ", playback step " << step << ": " << problem
                        << "\nfound:\n"
                        << describeTree(found);
        }
        if (step > 200) break;  // a playback that never ends
      }
    }
    std::printf("[ playback ] %-45s %4d stops tried, %d failures\n", card.name, tried, failures);
  }
}
