// The loader stage's start-up, target loading and hand-over to the target's thread.
#include "loader/loader_stage.h"

#include <cstdio>
#include <cstring>

#include "loader/loader_images.h"
#include "platform/elf.h"
#include "platform/exec.h"
#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/kernel.h"
#include "platform/printable.h"
#include "platform/xio.h"

namespace {

constexpr int LOADER_FAILED = -1;
// When the stage runs at priority 0 it steps down to this one, so the power-off thread can sit
// above it.
constexpr int LOADER_LOWERED_PRIORITY = 0x33;

// The stage's own memory on the console: the target thread's stack and its argument block.
alignas(16) u8 targetStack[LOADER_THREAD_STACK_SIZE];
s32 targetThreadId;
ProgramArgBlock targetArgs;
LoaderArgs loaderArgs;
char hostFolder[LOADER_TARGET_SIZE];
char hostTarget[LOADER_TARGET_SIZE];

void wakePowerOff(void*) {
  signalPowerOffThread();
}

void installPowerOff() {
  int priority = readThreadPriority();
  if (priority == 0) {
    changeThreadPriority(LOADER_LOWERED_PRIORITY);
    priority = LOADER_LOWERED_PRIORITY;
  }
  startPowerOffThread(priority - 1, wakePowerOff, nullptr);
}

// Everything above the first megabyte, where the launcher lived.
void wipeProgramMemory() {
  fillEeMemory(EE_PROGRAM_MEMORY, 0, EE_MEMORY_SIZE - EE_PROGRAM_MEMORY);
}

void loadStoredModule(ModuleImage image, int argLength, const char* args) {
  int moduleResult = 0;
  loadModuleImage(image.bytes, image.size, argLength, args, &moduleResult);
}

int seekXioSource(void* context, int offset, int origin) {
  return seekXioFile(*static_cast<int*>(context), offset, origin);
}
int readXioSource(void* context, void* buffer, int size) {
  return readXioFile(*static_cast<int*>(context), buffer, size);
}

// 0 and *thread, or negative: the target is loaded and its thread created.
int loadTarget(u32* entry, u32* gp, int* thread) {
  int result = 0;
  if (isPartitionTarget(loaderArgs.target)) {
    *gp = 0;
    result = readPartitionTarget(loaderArgs.target, loaderArgs.partition, entry);
  } else {
    result = loadElfProgram(loaderArgs.target, entry, gp);
  }
  flushCaches();
  if (result < 0 || *entry == 0) return LOADER_FAILED;
  *thread = createProgramThread(
      ProgramThreadParams{*entry, *gp, targetStack, LOADER_THREAD_STACK_SIZE, LOADER_THREAD_PRIORITY});
  return *thread < 0 ? LOADER_FAILED : 0;
}

int failLoad() {
  std::printf("failed\n");
  std::fflush(stdout);
  return LOADER_FAILED;
}

}  // namespace

int takeLoaderArgs(int argc, char** argv, LoaderArgs* args, const char** reason) {
  if (argc != 2) {
    *reason = "needs exactly two arguments: the target path and the partition (empty when none)";
    return LOADER_FAILED;
  }
  if (!fitsLoaderArgs(argv[0], "")) {
    *reason = isPartitionTarget(argv[0]) ? "a partition target path may hold at most 127 characters"
                                         : "the target path may hold at most 255 characters";
    return LOADER_FAILED;
  }
  if (std::strlen(argv[1]) > LOADER_PARTITION_SIZE - 1) {
    *reason = "the partition may hold at most 127 characters";
    return LOADER_FAILED;
  }
  std::snprintf(args->target, sizeof args->target, "%s", argv[0]);
  std::snprintf(args->partition, sizeof args->partition, "%s", argv[1]);
  return 0;
}

void formHostRedirection(const char* target, char* folder, char* hostTarget) {
  const char* slash = std::strrchr(target, '/');
  if (slash != nullptr) {
    std::snprintf(folder, LOADER_TARGET_SIZE, "%.*s", static_cast<int>(slash - target + 1), target);
  } else {
    std::snprintf(folder, LOADER_TARGET_SIZE, "pfs0:");
  }
  const char* cut = slash != nullptr ? slash : std::strrchr(target, ':');
  if (cut != nullptr) {
    std::snprintf(hostTarget, LOADER_TARGET_SIZE, "host:%s", cut + 1);
  } else {
    std::snprintf(hostTarget, LOADER_TARGET_SIZE, "%s", target);
  }
}

int readPartitionTarget(const char* target, const char* partition, u32* entry) {
  // The launcher may have left another partition on "pfs0:" (the file browser's last one); the
  // target's partition takes its place. A mount that fails shows as a target that cannot be opened.
  unmountUnit("pfs0:");
  mountUnit("pfs0:", partition, XIO_MOUNT_READONLY);
  int fd = openXioFile(target, FIO_O_RDONLY, 0777);
  if (fd < 0) return fd;
  int size = seekXioFile(fd, 0, FIO_SEEK_END);
  int result = FIO_ERR_INVAL;
  if (size > 0) {
    ElfSource source{&fd, seekXioSource, readXioSource};
    result = loadElfSegments(source, entry);
  }
  closeXioFile(fd);
  return result;
}

int loaderMain(int argc, char** argv) {
  // Nothing happens for arguments the launcher never passes: no memory wiped, no module loaded.
  const char* reason = "";
  if (takeLoaderArgs(argc, argv, &loaderArgs, &reason) < 0) {
    std::fprintf(stderr, "loader: %s\n", reason);
    return LOADER_FAILED;
  }
  initRemoteCalls();
  installPowerOff();
  blankDisplay(isPalConsole());
  wipeProgramMemory();
  patchModuleLoadFromMemory();
  patchModuleLoaderCheck();
  loadStoredModule(findPowerOffImage(), 0, nullptr);

  std::printf("Loading ");
  printPrintable(stdout, loaderArgs.target);
  std::printf("\n");
  std::fflush(stdout);
  u32 entry = 0, gp = 0;
  int thread = -1;
  if (loadTarget(&entry, &gp, &thread) < 0) return failLoad();

  const char* startPath = loaderArgs.target;
  if (isPartitionTarget(loaderArgs.target)) {
    formHostRedirection(loaderArgs.target, hostFolder, hostTarget);
    loadStoredModule(findFakehostImage(), static_cast<int>(std::strlen(hostFolder)), hostFolder);
    startPath = hostTarget;
  }
  flushCaches();

  targetThreadId = thread;
  targetArgs = ProgramArgBlock{&targetThreadId, 1, {startPath}};
  if (startProgramThread(thread, &targetArgs) < 0) {
    int failed = failLoad();
    deleteProgramThread(thread);
    return failed;
  }
  sleepForever();
}
