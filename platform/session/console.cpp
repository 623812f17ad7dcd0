// The console folder: console.ini, the ROM's region byte, and the IOP state handed from one program
// image to the next.
#include "platform/session/console.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/base/iop_state.h"
#include "platform/ftp/ftp_server.h"
#include "platform/host_only.h"
#include "platform/iop.h"
#include "platform/printable.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/user_console.h"
#include "platform/storage/device_table.h"
#include "platform/storage/host_files.h"
#include "platform/storage/open_handles.h"
#include "platform/storage/services.h"

namespace {

// The hand-over travels in an in-memory file that the next process image inherits; the environment
// only names its descriptor ("fd:N"). Module arguments can hold the FTP login, which must not sit in
// an environment that every later child process (an emulator named by run_mips, a shell) inherits.
constexpr const char* HANDOVER_VARIABLE = "KELP_HANDOVER";
constexpr const char* HANDOVER_FD_PREFIX = "fd:";
int handoverFd = -1;
// Limits of a hand-over text: what one written by this system can hold.
constexpr size_t HANDOVER_TEXT_MAX = 1 << 20;
constexpr size_t HANDOVER_ARGS_MAX = 4096;
constexpr size_t HANDOVER_PARTITION_MAX = 255;
constexpr long long HANDOVER_MODULE_ID_MAX = 1 << 20;
constexpr long long HANDOVER_PAD_MAX = 1000000000;
constexpr int ROMVER_REGION_INDEX = 4;
constexpr size_t ROMVER_MAX = 1024;  // a ROM version text is a single short line
constexpr const char* CONSOLE_INI_NAME = "console.ini";
constexpr size_t CONSOLE_INI_MAX = 1 << 20;

std::string trimSpaces(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

// A file of the console folder, read as device files are: beneath the folder, only a regular file,
// and at most limit bytes.
bool readConsoleFile(const std::string& folder, const std::string& name, size_t limit, std::string* text) {
  DevicePath resolved;
  resolved.deviceRoot = folder;
  resolved.hostPath = folder + "/" + name;
  std::vector<u8> bytes;
  if (!readResolvedFile(resolved, &bytes, limit)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

// A key matches a table entry with NAME standing for any partition name and DEV for a device folder.
bool matchesConsoleIniKey(const std::string& key, const std::string& pattern) {
  for (const char* placeholder : {"NAME", "DEV"}) {
    size_t at = pattern.find(placeholder);
    if (at == std::string::npos) continue;
    std::string before = pattern.substr(0, at);
    std::string after = pattern.substr(at + std::strlen(placeholder));
    if (key.size() <= before.size() + after.size() || key.compare(0, before.size(), before) != 0 ||
        key.compare(key.size() - after.size(), after.size(), after) != 0) {
      return false;
    }
    std::string middle = key.substr(before.size(), key.size() - before.size() - after.size());
    if (std::strcmp(placeholder, "NAME") == 0) return true;
    for (int device = DEVICE_NONE + 1; device < DEVICE_COUNT; ++device) {
      if (middle == findDeviceFolderName(static_cast<DeviceId>(device))) return true;
    }
    return false;
  }
  return key == pattern;
}

// console.ini: key=value lines; blank lines and lines starting with '#' are ignored.
int readConsoleIni(const std::string& folder) {
  std::string path = folder + "/" + CONSOLE_INI_NAME;
  std::string text;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return 0;  // optional
  if (!readConsoleFile(folder, CONSOLE_INI_NAME, CONSOLE_INI_MAX, &text)) {
    printPrintable(stderr, path.data(), path.size());
    std::fprintf(stderr, ": cannot be read\n");
    return -1;
  }
  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = trimSpaces(text.substr(start, end - start));
    start = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    size_t equals = line.find('=');
    std::string key = equals == std::string::npos ? std::string() : trimSpaces(line.substr(0, equals));
    if (key.empty() || line.find('\0') != std::string::npos) {
      printPrintable(stderr, path.data(), path.size());
      std::fprintf(stderr, ":%d: not a key=value line: ", lineNumber);
      printPrintable(stderr, line.data(), line.size());
      std::fputc('\n', stderr);
      return -1;
    }
    // Said once per key, as a value that is no number is, so that a typo is not silently ignored.
    if (!isConsoleIniKey(key) && consoleState.settings.count(key) == 0) {
      std::fprintf(stderr, "console.ini: unknown key ");
      printPrintable(stderr, key.data(), key.size());
      std::fprintf(stderr, " is ignored\n");
    }
    consoleState.settings[key] = trimSpaces(line.substr(equals + 1));
  }
  return 0;
}

void readRegionByte(const std::string& folder) {
  consoleState.regionByte = 0;
  std::string romver;
  if (readConsoleFile(folder, "rom0/ROMVER", ROMVER_MAX, &romver) && romver.size() > ROMVER_REGION_INDEX) {
    consoleState.regionByte = static_cast<u8>(romver[ROMVER_REGION_INDEX]);
  }
}

// The hand-over text: one "key=value" a line, values with '%', '=' and control bytes as %XX.
std::string escapeValue(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    if (c < 0x20 || c == '%' || c == '=' || c == ':' || c == 0x7F) {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string unescapeValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Parses a whole decimal number from min to max; false for anything else.
bool parseWholeNumber(const std::string& text, long long min, long long max, long long* value) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return *value >= min && *value <= max;
}

// A partition name as hdd0: lists it: one name, no control bytes, not "." or "..".
bool isPartitionName(const std::string& name) {
  if (name.empty() || name.size() > HANDOVER_PARTITION_MAX || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

// What a hand-over text says, every value checked before any of it is used.
struct Handover {
  std::string folder;
  bool headless = false;
  int scale = 0;
  std::string padScript;
  std::string cardImage[2];
  std::string discImage;
  std::string padPosition;
  std::vector<ResidentModule> modules;
  int nextModuleId = 1;
  std::string mountedPartition[2];
  bool mountedReadOnly[2] = {false, false};
};

// "id:name:args" with args as the escaped argument block.
bool parseHandoverModule(const std::string& value, Handover* handover) {
  size_t first = value.find(':');
  size_t second = first == std::string::npos ? std::string::npos : value.find(':', first + 1);
  if (second == std::string::npos) return false;
  ResidentModule module;
  long long id;
  if (!parseWholeNumber(value.substr(0, first), 1, HANDOVER_MODULE_ID_MAX, &id)) return false;
  module.id = static_cast<int>(id);
  module.name = unescapeValue(value.substr(first + 1, second - first - 1));
  std::string args = unescapeValue(value.substr(second + 1));
  if (module.name.empty() || module.name.size() > IOP_MODULE_NAME_MAX || args.size() > HANDOVER_ARGS_MAX)
    return false;
  module.args.assign(args.begin(), args.end());
  handover->modules.push_back(module);
  return true;
}

// Reads a hand-over text into *handover; false and *error naming the line when anything in it is
// not what an image of this system writes.
bool parseHandover(const std::string& all, Handover* handover, std::string* error) {
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    start = end + 1;
    size_t equals = line.find('=');
    std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : unescapeValue(line.substr(equals + 1));
    long long number = 0;
    bool ok = equals != std::string::npos;
    if (!ok) {
    } else if (key == "folder") {
      handover->folder = value;
      ok = !value.empty() && value.find('\0') == std::string::npos;
    } else if (key == "headless") {
      ok = value == "0" || value == "1";
      handover->headless = value == "1";
    } else if (key == "scale") {
      ok = parseWholeNumber(value, 0, 8, &number);
      handover->scale = static_cast<int>(number);
    } else if (key == "pad_script") {
      handover->padScript = value;
      ok = value.find('\0') == std::string::npos;
    } else if (key == "mc0_image" || key == "mc1_image") {
      handover->cardImage[key[2] - '0'] = value;
      ok = value.find('\0') == std::string::npos;
    } else if (key == "cdrom_image") {
      handover->discImage = value;
      ok = value.find('\0') == std::string::npos;
    } else if (key == "pad_position") {
      size_t colon = value.find(':');
      long long used = 0;
      ok = colon != std::string::npos &&
           parseWholeNumber(value.substr(0, colon), 0, HANDOVER_PAD_MAX, &number) &&
           parseWholeNumber(value.substr(colon + 1), 0, HANDOVER_PAD_MAX, &used);
      handover->padPosition = value;
    } else if (key == "module") {
      ok = parseHandoverModule(line.substr(equals + 1), handover);
    } else if (key == "next_module_id") {
      ok = parseWholeNumber(value, 1, HANDOVER_MODULE_ID_MAX, &number);
      handover->nextModuleId = static_cast<int>(number);
    } else if (key == "pfs0" || key == "pfs1") {
      int unit = key[3] - '0';
      bool readOnly = value.size() > 3 && value.compare(value.size() - 3, 3, ";ro") == 0;
      handover->mountedPartition[unit] = readOnly ? value.substr(0, value.size() - 3) : value;
      handover->mountedReadOnly[unit] = readOnly;
      ok = isPartitionName(handover->mountedPartition[unit]);
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "not a hand-over line: " + key;
      return false;
    }
  }
  for (const ResidentModule& module : handover->modules) {
    if (module.id >= handover->nextModuleId) {
      *error = "module id " + std::to_string(module.id) + " past the next module id";
      return false;
    }
  }
  return true;
}

void applyHandover(const Handover& handover) {
  hostOptions.headless = handover.headless;
  hostOptions.scale = handover.scale;
  hostOptions.padScript = handover.padScript;
  hostOptions.cardImage[0] = handover.cardImage[0];
  hostOptions.cardImage[1] = handover.cardImage[1];
  hostOptions.discImage = handover.discImage;
  if (!handover.padPosition.empty()) restorePadScriptPosition(handover.padPosition);
  consoleState.modules = handover.modules;
  consoleState.nextModuleId = handover.nextModuleId;
  for (int unit = 0; unit < 2; ++unit) {
    consoleState.mountedPartition[unit] = handover.mountedPartition[unit];
    consoleState.mountedReadOnly[unit] = handover.mountedReadOnly[unit];
  }
}

// The hand-over text the previous image left, read once; empty when there is none.
std::string takeHandoverText() {
  const char* variable = std::getenv(HANDOVER_VARIABLE);
  if (variable == nullptr) return {};
  std::string text;
  size_t prefixLength = std::strlen(HANDOVER_FD_PREFIX);
  if (std::strncmp(variable, HANDOVER_FD_PREFIX, prefixLength) == 0) {
    const char* number = variable + prefixLength;
    // Never the standard streams, whatever the variable says.
    bool digits = *number != '\0' && std::strspn(number, "0123456789") == std::strlen(number) &&
                  std::strlen(number) < 6;
    int fd = digits ? std::atoi(number) : -1;
    if (fd <= STDERR_FILENO) fd = -1;
    // Only a regular (in-memory) file, and only up to a size: a device or a pipe reads as none.
    struct stat info;
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::lseek(fd, 0, SEEK_SET) == 0) {
      char buffer[4096];
      ssize_t count;
      while (text.size() <= HANDOVER_TEXT_MAX && (count = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(count));
      }
    }
    if (fd >= 0) ::close(fd);
    if (fd == handoverFd) handoverFd = -1;
  }
  ::unsetenv(HANDOVER_VARIABLE);
  return text;
}

// The password of a login in a module's argument block ("-pass" and the next text) is never handed
// over: the next image, whatever it is, cannot read it there.
std::string hideModulePassword(const std::vector<char>& args) {
  std::string block(args.begin(), args.end());
  size_t at = 0;
  bool hideNext = false;
  while (at < block.size()) {
    size_t end = block.find('\0', at);
    if (end == std::string::npos) end = block.size();
    if (hideNext) {
      block.erase(at, end - at);
      end = at;
    }
    hideNext = block.compare(at, end - at, "-pass") == 0;
    at = end + 1;
  }
  return block;
}

}  // namespace

const char* defaultConsoleFolder() {
  return KELP_DEMO_CONSOLE;
}

bool isConsoleIniKey(const std::string& key) {
  for (const char* pattern : CONSOLE_INI_KEYS) {
    if (matchesConsoleIniKey(key, pattern)) return true;
  }
  return false;
}

int readFtpLogin(char* user, int userSize, char* password, int passwordSize) {
  std::string userText = readConsoleSetting("ftp_user");
  std::string passwordText = readConsoleSetting("ftp_password");
  if (userText.empty() || passwordText.empty()) return -1;
  if (userText.size() >= static_cast<size_t>(userSize) ||
      passwordText.size() >= static_cast<size_t>(passwordSize)) {
    return -1;
  }
  std::memcpy(user, userText.c_str(), userText.size() + 1);
  std::memcpy(password, passwordText.c_str(), passwordText.size() + 1);
  return 0;
}

int openConsole(const std::string& requestedFolder) {
  stopFtpServer();
  closeHandlesOnUnit(DEVICE_NONE);
  std::string folder = requestedFolder;
  std::string handoverText = takeHandoverText();
  Handover handover;
  bool handedOver = !handoverText.empty();
  if (handedOver) {
    std::string error;
    if (handoverText.size() > HANDOVER_TEXT_MAX) error = "too long";
    if (error.empty() && !parseHandover(handoverText, &handover, &error)) {
    } else if (error.empty() && hostOptions.consoleGiven && handover.folder != folder) {
      error = "it names another console folder than --console";
    }
    if (!error.empty()) {
      std::fprintf(stderr, "kelp: the hand-over from the previous program is refused: %s\n", error.c_str());
      return -1;
    }
    // The console folder comes with the hand-over; the process image it started gets no options.
    if (!handover.folder.empty()) folder = handover.folder;
  }
  if (folder.empty()) {
    // No --console and no hand-over: the user's own console, made from the demo console at first.
    folder = findUserConsoleFolder();
    if (folder.empty()) {
      std::fprintf(stderr,
                   "kelp: neither XDG_DATA_HOME nor HOME names a folder for your console; the demo "
                   "console is used\n");
      folder = defaultConsoleFolder();
    } else if (makeUserConsole(folder, defaultConsoleFolder()) < 0) {
      return -1;
    }
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  consoleState = ConsoleState();
  struct stat info;
  if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "console folder ");
    printPrintable(stderr, folder.data(), folder.size());
    std::fprintf(stderr, ": not found\n");
    return -1;
  }
  consoleState.folder = folder;
  if (readConsoleIni(folder) < 0) return -1;
  readRegionByte(folder);
  hostOptions.consoleFolder = folder;
  consoleState.open = true;
  resetStorageServices();
  if (handedOver) {
    applyHandover(handover);
  } else {
    registerBootModules();
  }
  return 0;
}

void releaseHandoverForExec() {
  if (handoverFd >= 0) ::fcntl(handoverFd, F_SETFD, 0);
}

void prepareHandover() {
  std::string text;
  auto add = [&text](const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += escapeValue(value);
    text += '\n';
  };
  add("folder", consoleState.folder);
  add("headless", hostOptions.headless ? "1" : "0");
  add("scale", std::to_string(hostOptions.scale));
  add("pad_script", hostOptions.padScript);
  if (!hostOptions.cardImage[0].empty()) add("mc0_image", hostOptions.cardImage[0]);
  if (!hostOptions.cardImage[1].empty()) add("mc1_image", hostOptions.cardImage[1]);
  if (!hostOptions.discImage.empty()) add("cdrom_image", hostOptions.discImage);
  add("pad_position", findPadScriptPosition());
  for (const ResidentModule& module : consoleState.modules) {
    std::string args = hideModulePassword(module.args);
    text += "module=" + std::to_string(module.id) + ":" + escapeValue(module.name) + ":" + escapeValue(args) +
            "\n";
  }
  add("next_module_id", std::to_string(consoleState.nextModuleId));
  for (int unit = 0; unit < 2; ++unit) {
    if (consoleState.mountedPartition[unit].empty()) continue;
    add(unit == 0 ? "pfs0" : "pfs1",
        consoleState.mountedPartition[unit] + (consoleState.mountedReadOnly[unit] ? ";ro" : ""));
  }
  if (handoverFd >= 0) ::close(handoverFd);
  // Close-on-exec until the very exec of one of the system's images (releaseHandoverForExec): no
  // other program started from this one (an emulator, a shell) gets it.
  handoverFd = ::memfd_create("kelp-handover", MFD_CLOEXEC);
  if (handoverFd < 0) {
    std::fprintf(stderr, "kelp: the IOP state cannot be handed over\n");
    return;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t count = ::write(handoverFd, text.data() + done, text.size() - done);
    if (count <= 0) break;
    done += static_cast<size_t>(count);
  }
  if (done < text.size()) {
    std::fprintf(stderr, "kelp: the IOP state cannot be handed over\n");
    ::close(handoverFd);
    handoverFd = -1;
    return;
  }
  std::string variable = HANDOVER_FD_PREFIX + std::to_string(handoverFd);
  ::setenv(HANDOVER_VARIABLE, variable.c_str(), 1);
}
