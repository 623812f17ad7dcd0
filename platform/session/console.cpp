// The console folder: console.ini, the ROM's region byte, and the IOP state handed from one program
// image to the next.
#include "platform/session/console.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ftp_login.h"
#include "platform/printable.h"
#include "platform/session/host_state.h"

ConsoleState consoleState;

namespace {

// The hand-over travels in an in-memory file that the next process image inherits; the environment
// only names its descriptor ("fd:N"). Module arguments can hold the FTP login, which must not sit in
// an environment that every later child process (an emulator named by run_mips, a shell) inherits.
constexpr const char* HANDOVER_VARIABLE = "KELP_HANDOVER";
constexpr const char* HANDOVER_FD_PREFIX = "fd:";
int handoverFd = -1;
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

// "id:name:args" with args as the escaped argument block.
void takeOverModule(const std::string& value) {
  size_t first = value.find(':');
  size_t second = first == std::string::npos ? std::string::npos : value.find(':', first + 1);
  if (second == std::string::npos) return;
  ResidentModule module;
  module.id = std::atoi(value.substr(0, first).c_str());
  module.name = unescapeValue(value.substr(first + 1, second - first - 1));
  std::string args = unescapeValue(value.substr(second + 1));
  module.args.assign(args.begin(), args.end());
  consoleState.modules.push_back(module);
}

// Applies a hand-over text; false when it is none.
bool takeOverHandover(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  consoleState.modules.clear();
  std::string all = text;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    start = end + 1;
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    std::string value = unescapeValue(line.substr(equals + 1));
    if (key == "headless")
      hostOptions.headless = value == "1";
    else if (key == "scale")
      hostOptions.scale = std::atoi(value.c_str());
    else if (key == "pad_script")
      hostOptions.padScript = value;
    else if (key == "pad_position")
      restorePadScriptPosition(value);
    else if (key == "module")
      takeOverModule(line.substr(equals + 1));
    else if (key == "next_module_id")
      consoleState.nextModuleId = std::atoi(value.c_str());
    else if (key == "pfs0" || key == "pfs1") {
      int unit = key[3] - '0';
      bool readOnly = value.size() > 3 && value.compare(value.size() - 3, 3, ";ro") == 0;
      consoleState.mountedPartition[unit] = readOnly ? value.substr(0, value.size() - 3) : value;
      consoleState.mountedReadOnly[unit] = readOnly;
    }
  }
  return true;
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
    char buffer[4096];
    ssize_t count;
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
      while ((count = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
    }
    if (fd >= 0) ::close(fd);
    if (fd == handoverFd) handoverFd = -1;
  }
  ::unsetenv(HANDOVER_VARIABLE);
  return text;
}

}  // namespace

const char* findDeviceFolderName(DeviceId device) {
  switch (device) {
    case DEVICE_MC0:
      return "mc0";
    case DEVICE_MC1:
      return "mc1";
    case DEVICE_HDD0:
    case DEVICE_PFS0:
    case DEVICE_PFS1:
      return "hdd0";
    case DEVICE_CDFS:
    case DEVICE_CDROM0:
      return "cdrom";
    case DEVICE_MASS:
      return "mass";
    case DEVICE_HOST:
      return "host";
    case DEVICE_ROM0:
      return "rom0";
    default:
      return "";
  }
}

std::string readConsoleSetting(const std::string& key) {
  auto found = consoleState.settings.find(key);
  return found == consoleState.settings.end() ? std::string() : found->second;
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

long long readConsoleNumber(const std::string& key, long long fallback) {
  std::string text = readConsoleSetting(key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || errno != 0) {
    // Said once per key, so that a mistyped fault or capacity is not silently ignored.
    if (consoleState.badNumbersReported.insert(key).second) {
      std::fprintf(stderr, "console.ini: ");
      printPrintable(stderr, (key + "=" + text).c_str());
      std::fprintf(stderr, " is not a number; %lld is used\n", fallback);
    }
    return fallback;
  }
  return value;
}

int openConsole(const std::string& requestedFolder) {
  closeAllHandles();
  std::string folder = requestedFolder;
  std::string handoverText = takeHandoverText();
  if (!handoverText.empty()) {
    // The console folder comes with the hand-over; the process image it started gets no options.
    size_t at = handoverText.find("folder=");
    if (at == 0 || (at != std::string::npos && handoverText[at - 1] == '\n')) {
      size_t end = handoverText.find('\n', at);
      folder = unescapeValue(handoverText.substr(at + 7, end == std::string::npos ? end : end - at - 7));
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
  resetDiscState();
  resetCardState();
  resetUsbState();
  if (!takeOverHandover(handoverText.c_str())) bootIopModules();
  return 0;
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
  add("pad_position", findPadScriptPosition());
  for (const ResidentModule& module : consoleState.modules) {
    std::string args(module.args.begin(), module.args.end());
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
  handoverFd = ::memfd_create("kelp-handover", 0);  // inherited by the next image: no close-on-exec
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
