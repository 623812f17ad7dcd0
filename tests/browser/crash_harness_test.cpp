// Every write the browser and the configuration saves make on a memory card, stopped at every host
// step: as a killed process (what was handed to the host stays) and as a power cut (writes since the
// last flush lost or torn). Each run happens in a child process; the parent then opens the console
// again, as the next start would, and finds the card exactly as before the operation or exactly as
// after it, on a folder card and on a card image; every image is checked by mymcplus as well where
// it is at hand.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "browser/file_ops.h"
#include "browser/listing.h"
#include "platform/base/crash_points.h"
#include "platform/cardimage/card_image.h"
#include "platform/fileio.h"
#include "platform/storage/card_slots.h"
#include "platform/storage/test_hooks.h"
#include "start/device_files.h"
#include "start/module_groups.h"
#include "start/netconfig.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/browser/psu_bytes.h"
#include "tests/common/mymcplus_run.h"
#include "tests/common/whole_files.h"

namespace fs = std::filesystem;

namespace {

enum CardKind { CARD_KIND_FOLDER, CARD_KIND_IMAGE };

// A card's content as the file service reads it: "A/" for a folder, "A/x" with the file's bytes.
using CardTree = std::map<std::string, std::string>;

constexpr u32 TEST_CARD_CLUSTERS = 1024;  // a 1 MiB card: quick to copy for every run
constexpr u32 POWER_CUT_SEEDS = 3;
constexpr u64 STOP_AFTER_RETURN = ~u64{0};

// A file written on a card (or any device) through the file service.
void putFile(const std::string& path, const std::string& bytes) {
  int fd = openFile(path.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(writeFile(fd, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
  ASSERT_EQ(closeFile(fd), 0);
}

struct CrashOperation;

class CrashHarness : public FileOpsConsole {
 protected:
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  fs::path snapshot;
  fs::path checks;
  std::set<size_t> checkedImages;
  std::vector<std::string> imagesToCheck;

  void SetUp() override {
    FileOpsConsole::SetUp();
    if (HasFatalFailure()) return;
    // A forked child has no helper thread and must not share the parent's submission queue.
    batchWithoutQueue = true;
    snapshot = folder.string() + "-before";
    checks = folder.string() + "-checks";
    fs::create_directories(checks);
  }

  void TearDown() override {
    batchWithoutQueue = false;
    crashPlan = CrashPlan();
    fs::remove_all(snapshot);
    fs::remove_all(checks);
    FileOpsConsole::TearDown();
  }

  void openAgain() {
    reopen();
    forgetLoadedGroups();
    forgetMount(0);
    forgetMount(1);
    loadUsbModules();
  }

  void useCard(CardKind kind) {
    for (const fs::directory_entry& item : fs::directory_iterator(folder))
      if (item.path().filename() != "rom0") fs::remove_all(item.path());
    for (const char* part : {"mc1", "mass", "hdd0", "cdrom"}) makeHostFolder(part);
    if (kind == CARD_KIND_IMAGE) {
      std::vector<u8> raw;
      formatCardClusters(true, 1700000000, TEST_CARD_CLUSTERS, &raw);
      writeHostFile("mc0.ps2", std::string(raw.begin(), raw.end()));
    } else {
      makeHostFolder("mc0");
    }
    openAgain();
  }

  void readTree(const std::string& path, const std::string& prefix, CardTree* tree, int depth) {
    std::vector<FileEntry> entries(ENTRY_CAPACITY);
    int count = listDeviceFolder(path.c_str(), entries.data(), ENTRY_CAPACITY);
    for (int i = 0; i < count && depth < 8; ++i) {
      const FileEntry& entry = entries[i];
      if (std::strcmp(entry.name, "..") == 0) continue;
      if (isFolderEntry(entry)) {
        (*tree)[prefix + entry.name + "/"] = "";
        readTree(path + entry.name + "/", prefix + entry.name + "/", tree, depth + 1);
      } else {
        (*tree)[prefix + entry.name] = readServiceFileWhole(path + entry.name);
      }
    }
  }

  CardTree readCard() {
    CardTree tree;
    readTree("mc0:/", "", &tree, 0);
    return tree;
  }

  // A copy of a console part with the modification times of its files and folders (a folder card
  // keeps a save's times there, and an export packs them).
  static void copyKeepingTimes(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    if (!fs::is_directory(fs::symlink_status(from))) {
      if (fs::is_regular_file(fs::symlink_status(from))) fs::last_write_time(to, fs::last_write_time(from));
      return;
    }
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(from)) {
      if (item.is_symlink()) continue;
      fs::last_write_time(to / fs::relative(item.path(), from), item.last_write_time());
    }
    fs::last_write_time(to, fs::last_write_time(from));
  }

  void saveSnapshot() {
    fs::remove_all(snapshot);
    fs::create_directories(snapshot);
    for (const fs::directory_entry& item : fs::directory_iterator(folder))
      if (item.path().filename() != "rom0") copyKeepingTimes(item.path(), snapshot / item.path().filename());
  }

  void restoreSnapshot() {
    for (const fs::directory_entry& item : fs::directory_iterator(folder))
      if (item.path().filename() != "rom0") fs::remove_all(item.path());
    for (const fs::directory_entry& item : fs::directory_iterator(snapshot))
      copyKeepingTimes(item.path(), folder / item.path().filename());
  }

  // Runs the operation in a child stopped as planned: the steps it passed when it ran to its end,
  // or 0 when it stopped at the planned step.
  u64 runChild(const std::function<void()>& run, const CrashPlan& plan) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeFds[0]);
      crashPlan = plan;
      crashPlan.passed = 0;
      run();
      u64 passed = crashPlan.passed;
      // A power cut just after the operation returned: what it reported done must be on the disk.
      if (plan.stopAt == STOP_AFTER_RETURN) {
        crashPlan.stopAt = crashPlan.passed + 1;
        passCrashPoint();
      }
      (void)!::write(pipeFds[1], &passed, sizeof passed);
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    u64 passed = 0;
    ssize_t got = ::read(pipeFds[0], &passed, sizeof passed);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == CRASH_EXIT_CODE) return 0;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, static_cast<ssize_t>(sizeof passed));
    return passed;
  }

  // Keeps a copy of the image for mymcplus, once for each distinct image.
  void keepImageForCheck(const std::string& label) {
    std::string bytes = readHostFile("mc0.ps2");
    if (!checkedImages.insert(std::hash<std::string>{}(bytes)).second) return;
    fs::path copy = checks / (label + "-" + std::to_string(imagesToCheck.size()) + ".ps2");
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    imagesToCheck.push_back(copy.string());
  }

  void checkImagesWithMymcplus() {
    if (mymcplus.empty() || imagesToCheck.empty()) return;
    std::vector<std::vector<std::string>> commands;
    for (const std::string& image : imagesToCheck) commands.push_back({image, "check"});
    ProgramRun run = runMymcplusBatch(mymcplus, commands);
    for (size_t i = 0; i < imagesToCheck.size(); ++i) {
      std::string output = findBatchOutput(run.output, i);
      EXPECT_NE(output.find("No errors found"), std::string::npos) << imagesToCheck[i] << ":\n" << output;
    }
    for (const std::string& image : imagesToCheck) fs::remove(image);
    imagesToCheck.clear();
  }

  void sweep(CardKind kind, const CrashOperation& operation);

 public:
  void putArchive(const std::string& relative, const std::string& bytes) { writeHostFile(relative, bytes); }

  void pointAt(const char* path, const std::string& name) {
    show(path);
    point(name);
  }

  void copyThenShow(const char* from, const std::string& name, const char* to) {
    pointAt(from, name);
    choose(FILE_MENU_COPY);
    show(to);
  }

  // A menu item with the pad readings its dialogs take.
  void perform(const std::string& readings, int item) {
    script(readings);
    choose(item);
  }
};

struct CrashOperation {
  const char* name;
  std::function<void(CrashHarness*)> prepare;  // the card and the other devices before
  std::function<void(CrashHarness*)> ready;    // the browser's state just before (in the parent)
  std::function<void(CrashHarness*)> run;      // the operation itself (in the child)
};

void CrashHarness::sweep(CardKind kind, const CrashOperation& operation) {
  const std::string label =
      std::string(operation.name) + (kind == CARD_KIND_IMAGE ? " (image)" : " (folder)");
  SCOPED_TRACE(label);
  useCard(kind);
  operation.prepare(this);
  ASSERT_FALSE(HasFailure());
  const CardTree before = readCard();
  saveSnapshot();

  auto startRun = [&]() {
    restoreSnapshot();
    openAgain();
    operation.ready(this);
  };
  startRun();
  u64 steps = runChild([&] { operation.run(this); }, CrashPlan());
  openAgain();
  const CardTree after = readCard();
  ASSERT_NE(before, after) << "the operation changed nothing";
  ASSERT_GT(steps, 0u);

  int runs = 0, failures = 0;
  for (u64 step = 1; step <= steps; ++step) {
    for (u32 seed = 0; seed <= POWER_CUT_SEEDS; ++seed) {
      CrashPlan plan;
      plan.stopAt = step;
      plan.kind = seed == 0 ? CRASH_STOP_KILL : CRASH_STOP_POWER_CUT;
      plan.seed = seed;
      startRun();
      runChild([&] { operation.run(this); }, plan);
      openAgain();
      CardTree found = readCard();
      ++runs;
      if (found != before && found != after) {
        ++failures;
        if (failures <= 3) {
          std::string listing;
          for (const auto& [name, bytes] : found)
            listing += "  " + name + " (" + std::to_string(bytes.size()) + ")\n";
          ADD_FAILURE() << "stopped at step " << step << (seed == 0 ? " (kill)" : " (power cut)")
                        << ": the card is neither before nor after:\n"
                        << listing;
        }
      }
      if (kind == CARD_KIND_IMAGE) {
        EXPECT_EQ(checkCardImageProblem(0), "") << "step " << step;
        keepImageForCheck(operation.name);
      }
    }
  }
  size_t distinctImages = imagesToCheck.size();
  checkImagesWithMymcplus();
  // Done is durable: a power cut right after the operation returned finds the card as after it.
  for (u32 seed = 1; seed <= POWER_CUT_SEEDS; ++seed) {
    CrashPlan plan;
    plan.stopAt = STOP_AFTER_RETURN;
    plan.kind = CRASH_STOP_POWER_CUT;
    plan.seed = seed;
    startRun();
    runChild([&] { operation.run(this); }, plan);
    openAgain();
    EXPECT_EQ(readCard(), after) << "a power cut after the operation returned lost some of it (seed " << seed
                                 << ")";
    ++runs;
  }
  std::printf("[ crashes  ] %s: %llu steps, %d runs, %d failed; %zu distinct images%s\n", label.c_str(),
              static_cast<unsigned long long>(steps), runs, failures, distinctImages,
              mymcplus.empty() ? "" : " checked by mymcplus");
}

std::string titledIconSys(const std::string& title) {
  std::string bytes(964, '\0');
  std::memcpy(bytes.data() + 192, title.data(), title.size());
  return bytes;
}

std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

// The save on the card before an operation over it.
void putOldSave() {
  ASSERT_EQ(makeFolder("mc0:/S"), 0);
  putFile("mc0:/S/icon.sys", titledIconSys("Old"));
  putFile("mc0:/S/a", pattern(3000, 1));
  putFile("mc0:/S/keep", "kept");
}

// The archive and the folder the operations bring onto the card, on the USB device. The archive's
// records carry times, which the import sets on the card after the files.
void putNewSaveOnUsb(CrashHarness* harness) {
  harness->putArchive("mass/S.psu", psuArchive("S",
                                               {{0x8497, "icon.sys", titledIconSys("New")},
                                                {0x8497, "a", pattern(4100, 2)},
                                                {0x8497, "b", pattern(1500, 3)}},
                                               true));
}

void putNewFolderOnUsb() {
  ASSERT_EQ(makeFolder("mass:/S"), 0);
  putFile("mass:/S/icon.sys", titledIconSys("New"));
  putFile("mass:/S/a", pattern(4100, 2));
  putFile("mass:/S/b", pattern(1500, 3));
}

void nothing(CrashHarness*) {}

// Each operation the issue of a save can meet: what is on the devices before, the browser's state
// just before (made in the parent), and the operation (in the child).
const CrashOperation CRASH_OPERATIONS[] = {
    {"import new", [](CrashHarness* h) { putNewSaveOnUsb(h); },
     [](CrashHarness* h) { h->pointAt("mass:/", "S.psu"); },
     [](CrashHarness* h) { h->perform("press CIRCLE\n", FILE_MENU_IMPORT_PSU); }},
    {"import over a save",
     [](CrashHarness* h) {
       putNewSaveOnUsb(h);
       putOldSave();
     },
     [](CrashHarness* h) { h->pointAt("mass:/", "S.psu"); },
     [](CrashHarness* h) { h->perform("press CIRCLE\npress CIRCLE\n", FILE_MENU_IMPORT_PSU); }},
    {"paste new", [](CrashHarness*) { putNewFolderOnUsb(); },
     [](CrashHarness* h) { h->copyThenShow("mass:/", "S", "mc0:/"); },
     [](CrashHarness* h) { h->perform("", FILE_MENU_PASTE); }},
    {"paste over a save",
     [](CrashHarness*) {
       putNewFolderOnUsb();
       putOldSave();
     },
     [](CrashHarness* h) { h->copyThenShow("mass:/", "S", "mc0:/"); },
     [](CrashHarness* h) { h->perform("press CIRCLE\n", FILE_MENU_PASTE); }},
    {"delete a save", [](CrashHarness*) { putOldSave(); }, [](CrashHarness* h) { h->pointAt("mc0:/", "S"); },
     [](CrashHarness* h) { h->perform("press CIRCLE\n", FILE_MENU_DELETE); }},
    {"rename over a file",
     [](CrashHarness*) {
       putOldSave();
       putFile("mc0:/S/b", pattern(2000, 4));
     },
     nothing, [](CrashHarness*) { (void)renameFile("mc0:/S/a", "mc0:/S/b"); }},
    {"new folder", [](CrashHarness*) { putOldSave(); }, nothing,
     [](CrashHarness*) { (void)makeFolder("mc0:/", "NEW"); }},
    {"KELP.CNF save",
     [](CrashHarness*) {
       ASSERT_EQ(makeFolder("mc0:/SYS-CONF"), 0);
       putFile("mc0:/SYS-CONF/KELP.CNF", "CNF_version = 3\nLK_auto_Timer = 10\n");
     },
     nothing,
     [](CrashHarness*) {
       const std::string text = "CNF_version = 3\nLK_auto_Timer = 5\nLK_Auto_E1 = mc0:/APPS/X.ELF\n";
       (void)writeDeviceFile("mc0:/SYS-CONF/KELP.CNF", text.data(), static_cast<int>(text.size()));
     }},
    {"IPCONFIG.DAT save",
     [](CrashHarness*) {
       ASSERT_EQ(makeFolder("mc0:/SYS-CONF"), 0);
       putFile("mc0:/SYS-CONF/IPCONFIG.DAT", "10.0.0.2 255.0.0.0 10.0.0.1");
     },
     nothing, [](CrashHarness*) { (void)saveNetworkConfig(); }},
    {"export over an archive",
     [](CrashHarness*) {
       putOldSave();
       putFile("mc0:/S.psu", pattern(5632, 5));
     },
     [](CrashHarness* h) { h->pointAt("mc0:/", "S"); },
     [](CrashHarness* h) { h->perform("press CIRCLE\n", FILE_MENU_EXPORT_PSU); }},
};

class CrashSweep : public CrashHarness, public testing::WithParamInterface<int> {};

}  // namespace

TEST_P(CrashSweep, EachSaveIsBeforeOrAfterOnAFolderCard) {
  sweep(CARD_KIND_FOLDER, CRASH_OPERATIONS[GetParam()]);
}

TEST_P(CrashSweep, EachSaveIsBeforeOrAfterOnACardImage) {
  sweep(CARD_KIND_IMAGE, CRASH_OPERATIONS[GetParam()]);
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashSweep,
                         testing::Range(0, static_cast<int>(std::size(CRASH_OPERATIONS))),
                         [](const testing::TestParamInfo<int>& info) {
                           std::string name = CRASH_OPERATIONS[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
