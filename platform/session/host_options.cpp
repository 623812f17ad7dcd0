// The host's command line: kelp [--console DIR] [--mc0 FILE] [--mc1 FILE] [--cdrom FILE] [--headless]
// [--pad-script FILE] [--scale N] [-- ARG...],
// or kelp --format-card FILE
#include "platform/session/host_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cardimage/card_image.h"
#include "platform/printable.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "platform/session/user_console.h"
#include "platform/video/window.h"

#ifndef KELP_DEMO_CONSOLE
#define KELP_DEMO_CONSOLE "console"
#endif

namespace {

// Everything goes to standard error, for --help as for a rejected option. The console folder shown
// is the one this user's environment gives.
void printUsage(const char* program) {
  std::string userConsoleText = findUserConsoleFolder();
  // With neither XDG_DATA_HOME nor HOME giving an absolute path there is no folder to show, so the
  // text shows the variable's name instead.
  if (userConsoleText.empty()) userConsoleText = "$XDG_DATA_HOME/kelp/console";
  std::fprintf(
      stderr,
      "usage: %s [--console DIR] [--mc0 FILE] [--mc1 FILE] [--cdrom FILE] [--headless] [--pad-script FILE]"
      " [--scale N] [-- ARG...]\n",
      program);
  std::fprintf(stderr,
               "       --console DIR: the console folder (default: your console, %s)\n"
               "       --mc0 FILE, --mc1 FILE: a memory-card image (an emulator's card) in slot mc0 or mc1\n"
               "       --cdrom FILE: an ISO 9660 disc image in the tray (cdfs:, cdrom0:), read-only\n"
               "       --scale N: the window at N times 640x448 (default: the largest that fits the screen;\n"
               "                  the window can be resized, F11 toggles full screen)\n",
               userConsoleText.c_str());
  std::fprintf(stderr, "       %s --format-card FILE   (makes FILE a new, empty 8 MiB memory-card image)\n",
               program);
}

// Gives the exit status, 0 or 1. An existing file and a missing folder get their own wording, and
// every other failure is reported as a file that cannot be written.
int formatCardFile(const char* program, const char* path) {
  int result = formatCardImage(path, true);
  if (result == 0) {
    std::printf("%s: a new, empty memory card (8 MiB with ECC)\n", path);
    return 0;
  }
  std::fprintf(stderr, "%s: %s %s\n", program, path,
               result == FIO_ERR_EXIST   ? "exists already (a card is never formatted over)"
               : result == FIO_ERR_NOENT ? "cannot be made: its folder does not exist"
                                         : "cannot be written");
  return 1;
}

// A card image given on the command line must be there: a missing file would silently be no card.
bool isCardImageFile(const char* program, const char* option, const char* path) {
  struct stat info;
  // stat follows links, so a link to a regular file passes. It fills info only on success, which
  // is why exists is tested before each use of st_mode.
  bool exists = ::stat(path, &info) == 0;
  if (exists && S_ISREG(info.st_mode)) return true;
  std::fprintf(stderr, "%s: %s ", program, option);
  printPrintable(stderr, path);
  if (exists) {
    std::fprintf(stderr, " is %s, not a card image\n", describeHostKind(info.st_mode));
  } else {
    std::fprintf(stderr, ": no such card image (make a new one with --format-card FILE)\n");
  }
  return false;
}

// A disc image given on the command line may be missing (the tray is empty until the file appears),
// but what is there must be a file.
bool isDiscImageChoice(const char* program, const char* path) {
  struct stat info;
  // Any failure of stat counts as a missing file and is accepted. That test must come first, since
  // info holds nothing when stat failed.
  if (::stat(path, &info) != 0 || S_ISREG(info.st_mode)) return true;
  std::fprintf(stderr, "%s: --cdrom ", program);
  printPrintable(stderr, path);
  std::fprintf(stderr, " is %s, not a disc image\n", describeHostKind(info.st_mode));
  return false;
}

// The path as it stays valid after a hand-over to a program started elsewhere.
std::string makeAbsolutePath(const char* path) {
  if (path[0] == '/') return path;
  // Given a null buffer, getcwd allocates one of the needed size, which has to be released with
  // free. If the folder cannot be found, the path stays relative as given. From /home/u,
  // "cards/a.img" becomes "/home/u/cards/a.img"; "." and ".." names are kept as written.
  char* folder = ::getcwd(nullptr, 0);
  if (folder == nullptr) return path;
  std::string absolute = std::string(folder) + "/" + path;
  std::free(folder);
  return absolute;
}

}  // namespace

// The exit status is 2 for a command line that is refused, 1 when the console or the pad script
// fails, 0 after --help, and otherwise what entry returns. An option given twice keeps its last
// value.
int runHostProgram(int argc, char** argv, int (*entry)(int, char**)) {
  HostOptions options;
  int i = 1;
  bool sawSeparator = false;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    // Takes the next argument by moving the loop's own i, so the loop then steps past the value.
    // The value is not examined: in "--mc0 --headless" the second word is taken as the file name.
    auto takeValue = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: %s needs a value\n", argv[0], name);
        return nullptr;
      }
      return argv[++i];
    };
    if (std::strcmp(arg, "--") == 0) {
      sawSeparator = true;
      // break skips the loop's own ++i, so i is moved here to stand on the first start argument.
      ++i;
      break;
    } else if (std::strcmp(arg, "--console") == 0) {
      const char* value = takeValue(arg);
      if (value == nullptr) return 2;
      options.consoleFolder = value;
      options.consoleGiven = true;
    } else if (std::strcmp(arg, "--mc0") == 0 || std::strcmp(arg, "--mc1") == 0) {
      const char* value = takeValue(arg);
      if (value == nullptr) return 2;
      if (!isCardImageFile(argv[0], arg, value)) return 2;
      // The character at index 4 is the slot digit: "--mc1" gives '1' - '0' = 1. The comparison
      // above admits only 0 and 1, so the index stays within the two slots.
      options.cardImage[arg[4] - '0'] = makeAbsolutePath(value);
    } else if (std::strcmp(arg, "--cdrom") == 0) {
      const char* value = takeValue(arg);
      if (value == nullptr) return 2;
      if (!isDiscImageChoice(argv[0], value)) return 2;
      options.discImage = makeAbsolutePath(value);
    } else if (std::strcmp(arg, "--headless") == 0) {
      options.headless = true;
    } else if (std::strcmp(arg, "--pad-script") == 0) {
      const char* value = takeValue(arg);
      if (value == nullptr) return 2;
      options.padScript = value;
    } else if (std::strcmp(arg, "--scale") == 0) {
      const char* value = takeValue(arg);
      if (value == nullptr) return 2;
      char* end = nullptr;
      long scale = std::strtol(value, &end, 10);
      // end == value means no digits were read, and a character left at end means trailing text,
      // as in "3x". A number too large for long comes back as LONG_MAX and fails the upper bound.
      if (end == value || *end != '\0' || scale < 1 || scale > 8) {
        std::fprintf(stderr, "%s: --scale takes a whole number from 1 to 8\n", argv[0]);
        return 2;
      }
      options.scale = static_cast<int>(scale);
    } else if (std::strcmp(arg, "--format-card") == 0) {
      const char* value = takeValue(arg);
      if (value == nullptr) return 2;
      // Ends the run at once: later arguments are not read and no console is opened.
      return formatCardFile(argv[0], value);
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      printUsage(argv[0]);
      return 0;
    } else {
      std::fprintf(stderr, "%s: unknown option %s (the system's own arguments follow --)\n", argv[0], arg);
      printUsage(argv[0]);
      return 2;
    }
  }
  // Set only after the whole command line was accepted, and before the console and the pad script,
  // which take their paths from it.
  hostOptions = options;

  if (openConsole(hostOptions.consoleFolder) < 0) return 1;
  std::string error;
  if (loadPadScript(hostOptions.padScript, &error) < 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }

  // The console's start arguments: everything after "--", none at all without it.
  std::vector<char*> startArgs;
  if (sawSeparator) {
    for (; i < argc; ++i) startArgs.push_back(argv[i]);
  }
  // The list ends in a null pointer as argv does, and the count leaves it out: "-- a b" gives
  // three elements and a count of 2. The program's name is not added, so entry finds "a" at index
  // 0. The pointers are argv's own, not copies.
  startArgs.push_back(nullptr);
  int status = entry(static_cast<int>(startArgs.size()) - 1, startArgs.data());
  // A program that ends in failure after the host noted why (the loader stage's target could not
  // be loaded) says it where the user looks.
  if (status != 0) showNotedHostFailure();
  return status;
}
