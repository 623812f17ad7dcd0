// The host's program hand-over. The kernel's execute operation and a started program thread both
// replace the running process (an in-memory file given to fexecve), with the IOP state, the console
// folder and the host options passed on in an in-memory file the environment names.
#include "platform/exec.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fileio.h"
#include "platform/ftp/ftp_server.h"
#include "platform/iop/elf_native.h"
#include "platform/kernel.h"
#include "platform/printable.h"
#include "platform/session/console.h"
#include "platform/video/window.h"

extern char** environ;

namespace {

constexpr int MAX_PROGRAM_THREADS = 4;
constexpr int HOST_CANNOT_RUN_STATUS = 1;

struct ProgramThread {
  bool used;
  ProgramThreadParams params;
};

ProgramThread programThreads[MAX_PROGRAM_THREADS];
int mainThreadPriority = 0;

bool writeAll(int fd, const u8* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The program's host arguments: its name, then the console's start arguments after "--".
std::vector<const char*> buildHostArgs(const char* name, int argc, const char* const* argv) {
  std::vector<const char*> hostArgs{name, "--"};
  for (int i = 0; i < argc; ++i) hostArgs.push_back(argv[i]);
  hostArgs.push_back(nullptr);
  return hostArgs;
}

// Replaces the process by the executable in fd; returns only on failure.
int replaceProcess(int fd, const std::vector<const char*>& hostArgs) {
  stopFtpServer();
  prepareHandover();
  std::fflush(nullptr);
  releaseHandoverForExec();
  fexecve(fd, const_cast<char* const*>(hostArgs.data()), environ);
  std::fprintf(stderr, "kelp: cannot start the next program: %s\n", std::strerror(errno));
  close(fd);
  return FIO_ERR_IO;
}

// A native program as it lies in EE memory, put back into file form: its header and program-header
// table as read, each loadable segment's file bytes from memory. Section headers are not loaded and
// not needed to run it.
bool rebuildNativeProgram(std::vector<u8>* file) {
  const NativeElfImage& image = nativeElfImage;
  constexpr size_t HEADER_SIZE = 64;
  if (image.header.size() != HEADER_SIZE) return false;
  size_t size = HEADER_SIZE;
  size_t tableEnd = static_cast<size_t>(image.tableOffset) + image.table.size();
  if (tableEnd > size) size = tableEnd;
  for (const ElfSegment& segment : image.segments) {
    if (segment.type != ELF_SEGMENT_LOAD) continue;
    size_t end = static_cast<size_t>(segment.fileOffset) + segment.fileSize;
    if (end > size) size = end;
  }
  file->assign(size, 0);
  u8* bytes = file->data();
  std::memcpy(bytes, image.header.data(), HEADER_SIZE);
  std::memcpy(bytes + image.tableOffset, image.table.data(), image.table.size());
  for (const ElfSegment& segment : image.segments) {
    if (segment.type != ELF_SEGMENT_LOAD) continue;
    if (readEeMemory(segment.address, bytes + segment.fileOffset, segment.fileSize) < 0) return false;
  }
  // The first segment usually holds the header too; either way the sections are not there.
  std::memset(bytes + 40, 0, 8);  // no section-header table
  std::memset(bytes + 60, 0, 4);  // no sections, no section-name table
  return true;
}

int runNativeProgram(const ProgramArgBlock* args) {
  std::vector<u8> file;
  if (!rebuildNativeProgram(&file)) return FIO_ERR_IO;
  int fd = memfd_create("kelp-program", MFD_CLOEXEC);
  if (fd < 0 || !writeAll(fd, file.data(), file.size())) {
    if (fd >= 0) close(fd);
    return FIO_ERR_IO;
  }
  const char* name = args->argc > 0 ? args->argv[0] : "program";
  return replaceProcess(fd, buildHostArgs(name, args->argc, args->argv));
}

// Splits a console.ini command into words at spaces and tabs; no shell ever sees it.
std::vector<std::string> splitCommand(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  for (char c : command) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A console program goes to the command console.ini names in run_mips, which gets the 32 MiB EE
// memory image (a file), the entry point, the global pointer and the program's arguments.
int runConsoleProgram(const ProgramThreadParams& params, const ProgramArgBlock* args) {
  const char* name = args->argc > 0 ? args->argv[0] : "";
  std::vector<std::string> command = splitCommand(readConsoleSetting("run_mips"));
  if (command.empty()) {
    showHostFailure(makePrintable(name) +
                    " is a console-processor (MIPS) program, which this host cannot run; "
                    "name an emulator in console.ini (run_mips) to run it");
    exitProgram(HOST_CANNOT_RUN_STATUS);
  }
  // Not closed on exec: the command reads the memory image through /dev/fd.
  int memoryFd = memfd_create("kelp-ee-memory", 0);
  if (memoryFd < 0) return FIO_ERR_IO;
  std::vector<u8> chunk(1 << 20);
  for (u32 address = 0; address < EE_MEMORY_SIZE; address += static_cast<u32>(chunk.size())) {
    if (readEeMemory(address, chunk.data(), static_cast<u32>(chunk.size())) < 0 ||
        !writeAll(memoryFd, chunk.data(), chunk.size())) {
      close(memoryFd);
      return FIO_ERR_IO;
    }
  }
  char memoryPath[32], entryText[16], gpText[16];
  std::snprintf(memoryPath, sizeof memoryPath, "/dev/fd/%d", memoryFd);
  std::snprintf(entryText, sizeof entryText, "0x%08X", params.entry);
  std::snprintf(gpText, sizeof gpText, "0x%08X", params.gp);
  std::vector<const char*> commandArgs;
  for (const std::string& word : command) commandArgs.push_back(word.c_str());
  for (const char* extra : {static_cast<const char*>(memoryPath), static_cast<const char*>(entryText),
                            static_cast<const char*>(gpText)}) {
    commandArgs.push_back(extra);
  }
  for (int i = 0; i < args->argc; ++i) commandArgs.push_back(args->argv[i]);
  commandArgs.push_back(nullptr);
  // The emulator is not one of our program images: it gets no IOP state, whose module arguments
  // may hold the FTP login.
  stopFtpServer();
  std::fflush(nullptr);
  execvp(commandArgs[0], const_cast<char* const*>(commandArgs.data()));
  int error = errno;
  close(memoryFd);
  showHostFailure("cannot run " + makePrintable(commandArgs[0]) +
                  " (run_mips in console.ini): " + std::strerror(error));
  return FIO_ERR_IO;
}

}  // namespace

int executeProgramImage(const u8* image, u32 size, int argc, const char* const* argv) {
  int fd = memfd_create("kelp-loader", MFD_CLOEXEC);
  if (fd < 0) return FIO_ERR_IO;
  if (!writeAll(fd, image, size)) {
    close(fd);
    return FIO_ERR_IO;
  }
  return replaceProcess(fd, buildHostArgs("kelp-loader", argc, argv));
}

int createProgramThread(const ProgramThreadParams& params) {
  if (params.entry == 0 || params.stack == nullptr) return FIO_ERR_INVAL;
  for (int i = 0; i < MAX_PROGRAM_THREADS; ++i) {
    if (programThreads[i].used) continue;
    programThreads[i] = ProgramThread{true, params};
    return i + 1;
  }
  return FIO_ERR_NOMEM;
}

int startProgramThread(int thread, const ProgramArgBlock* args) {
  if (thread < 1 || thread > MAX_PROGRAM_THREADS || !programThreads[thread - 1].used) return FIO_ERR_INVAL;
  const ProgramThreadParams& params = programThreads[thread - 1].params;
  if (nativeElfImage.loaded && nativeElfImage.entry == params.entry) return runNativeProgram(args);
  if (consoleProgramLoaded) return runConsoleProgram(params, args);
  showHostFailure(makePrintable(args->argc > 0 ? args->argv[0] : "") +
                  " is a program neither for the console's processor nor for this host");
  exitProgram(HOST_CANNOT_RUN_STATUS);
}

int deleteProgramThread(int thread) {
  if (thread < 1 || thread > MAX_PROGRAM_THREADS || !programThreads[thread - 1].used) return FIO_ERR_INVAL;
  programThreads[thread - 1].used = false;
  return 0;
}

void sleepForever() {
  for (;;) pause();
}

// The host has no power button: the thread is never woken, so installing it only has to succeed.
int startPowerOffThread(int priority, void (*callback)(void*), void* arg) {
  (void)priority;
  (void)callback;
  (void)arg;
  return 0;
}

void signalPowerOffThread() {}

int readThreadPriority() {
  return mainThreadPriority;
}

int changeThreadPriority(int priority) {
  int old = mainThreadPriority;
  mainThreadPriority = priority;
  return old;
}

// The loader stage opens no window on the host: the next program's screen follows at once.
void blankDisplay(bool pal) {
  (void)pal;
}
