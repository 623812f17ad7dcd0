// The I/O processor: its resident modules by name, reboot, and module loading.
#include "platform/iop.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/base/iop_state.h"
#include "platform/byte_order.h"
#include "platform/elf.h"
#include "platform/fileio.h"
#include "platform/ftp/ftp_server.h"
#include "platform/storage/host_files.h"
#include "platform/storage/open_handles.h"
#include "platform/storage/services.h"

namespace {

// The ROM modules, loaded by path without a file.
struct RomModule {
  const char* path;
  const char* name;
};
constexpr RomModule ROM_MODULES[] = {{"rom0:SIO2MAN", "sio2man"},
                                     {"rom0:MCMAN", "mcman"},
                                     {"rom0:MCSERV", "mcserv"},
                                     {"rom0:PADMAN", "padman"}};

constexpr int MODULE_ARGS_MAX = 4096;
constexpr size_t MODULE_FILE_MAX = 16 * 1024 * 1024;
constexpr int ELF_SECTION_BYTES = 40;
constexpr int IOPMOD_NAME_OFFSET = 26;  // after the module-info address, entry, gp, three sizes, version

// Reads a NUL-terminated name of at most IOP_MODULE_NAME_MAX bytes from [begin, end); empty when none.
std::string readBoundedName(const u8* begin, const u8* end) {
  std::string name;
  for (const u8* c = begin; c < end && name.size() <= IOP_MODULE_NAME_MAX; ++c) {
    if (*c == 0) return name;
    name += static_cast<char>(*c);
  }
  return {};
}

bool isIopModuleElf(const std::vector<u8>& file) {
  return file.size() >= ELF_HEADER_SIZE && readLe32(file.data()) == ELF_MAGIC && isConsoleElf(file.data()) &&
         readLe16(&file[16]) == IOP_ELF_TYPE_IRX;
}

// The name in the module's .iopmod section (empty when it has none); false when a section table is
// announced that lies outside the file (a truncated module). Every offset is checked.
bool readIopModuleName(const std::vector<u8>& file, std::string* name) {
  name->clear();
  u64 sectionOffset = readLe32(&file[32]);
  u64 sectionSize = readLe16(&file[46]);
  u64 sectionCount = readLe16(&file[48]);
  u64 namesIndex = readLe16(&file[50]);
  if (sectionCount == 0) return true;  // no section table: the name comes from elsewhere
  if (sectionSize < ELF_SECTION_BYTES || namesIndex >= sectionCount ||
      sectionOffset + sectionSize * sectionCount > file.size()) {
    return false;
  }
  const u8* names = &file[sectionOffset + sectionSize * namesIndex];
  u64 namesOffset = readLe32(names + 16);
  u64 namesSize = readLe32(names + 20);
  if (namesOffset + namesSize > file.size()) return false;
  for (u64 i = 0; i < sectionCount; ++i) {
    const u8* section = &file[sectionOffset + sectionSize * i];
    u64 nameAt = readLe32(section);
    if (nameAt >= namesSize) continue;
    const u8* nameBegin = &file[namesOffset + nameAt];
    if (readBoundedName(nameBegin, &file[namesOffset] + namesSize) != ".iopmod") continue;
    u64 offset = readLe32(section + 16);
    u64 size = readLe32(section + 20);
    if (offset + size > file.size()) return false;
    if (size > IOPMOD_NAME_OFFSET)
      *name = readBoundedName(&file[offset + IOPMOD_NAME_OFFSET], &file[offset] + size);
    return true;
  }
  return true;
}

// Registers a module the IOP loaded; the FTP server's module starts the server with its login.
int registerModule(const std::string& name, int argLength, const char* args) {
  int id = registerIopModule(name, argLength, args);
  if (name.substr(0, IOP_MODULE_NAME_MAX) == FTP_MODULE_NAME) startFtpServer(args, argLength);
  return id;
}

bool areArgsValid(int argLength, const char* args) {
  return argLength >= 0 && argLength <= MODULE_ARGS_MAX && (argLength == 0 || args != nullptr);
}

// "mc0:/SYS-CONF/USBD.IRX" -> "usbd"
std::string findFileStem(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\' || *c == ':') name = c + 1;
  }
  std::string stem;
  for (const char* c = name; *c != '\0' && *c != '.' && *c != ';'; ++c) {
    stem += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return stem;
}

}  // namespace

namespace {

// Services forget their bindings, units are unmounted, every handle is closed.
void forgetIopBindings() {
  stopFtpServer();  // a module of the IOP: a reboot ends it
  consoleState.mountedPartition[0].clear();
  consoleState.mountedPartition[1].clear();
  closeHandlesOnUnit(DEVICE_NONE);
  resetStorageServices();
}

}  // namespace

void initRemoteCalls() {}
void endRemoteCalls() {}

int rebootIop(const char* argument) {
  if (argument == nullptr) return FIO_ERR_INVAL;
  forgetIopBindings();
  registerBootModules();
  consoleState.syncFlag = true;
  return 0;
}

int syncIop() {
  if (!consoleState.syncFlag) return 0;
  consoleState.syncFlag = false;
  return 1;
}

int patchModuleLoadFromMemory() {
  return 0;
}
int patchModuleLoaderCheck() {
  return 0;
}

int readResidentModule(int index, IopModuleInfo* info) {
  if (index < 0 || static_cast<size_t>(index) >= consoleState.modules.size() || info == nullptr) return -1;
  const ResidentModule& module = consoleState.modules[index];
  info->id = module.id;
  std::snprintf(info->name, sizeof info->name, "%s", module.name.c_str());
  return 0;
}

int readResidentModuleArgs(int index, char* buffer, int size) {
  if (index < 0 || static_cast<size_t>(index) >= consoleState.modules.size()) return -1;
  const std::vector<char>& args = consoleState.modules[index].args;
  // A module loaded without arguments has an empty block, whose data() may be null.
  if (buffer != nullptr && size > 0 && !args.empty()) {
    std::memcpy(buffer, args.data(), std::min<size_t>(args.size(), static_cast<size_t>(size)));
  }
  return static_cast<int>(args.size());
}

int loadModuleFile(const char* path, int argLength, const char* args) {
  if (path == nullptr || !areArgsValid(argLength, args)) return FIO_ERR_INVAL;
  if (!consoleState.open) return FIO_ERR_NODEV;
  for (const RomModule& rom : ROM_MODULES) {
    if (std::strcmp(path, rom.path) == 0) return registerModule(rom.name, argLength, args);
  }
  DevicePath resolved;
  int result = resolveDevicePath(path, &resolved);
  if (result < 0) return result;
  std::vector<u8> file;
  if (!readResolvedFile(resolved, &file, MODULE_FILE_MAX)) return FIO_ERR_NOENT;
  std::string name;
  if (!isIopModuleElf(file) || !readIopModuleName(file, &name)) return FIO_ERR_INVAL;
  if (name.empty()) name = findFileStem(path);
  return registerModule(name, argLength, args);
}

int loadModuleImage(const void* image, int size, int argLength, const char* args, int* moduleResult) {
  if (image == nullptr || size <= 0 || !areArgsValid(argLength, args)) return FIO_ERR_INVAL;
  if (!consoleState.open) return FIO_ERR_NODEV;
  const u8* bytes = static_cast<const u8*>(image);
  std::string name;
  if (size > static_cast<int>(sizeof IOP_STANDIN_MAGIC) &&
      std::memcmp(bytes, IOP_STANDIN_MAGIC, sizeof IOP_STANDIN_MAGIC) == 0) {
    name = readBoundedName(bytes + sizeof IOP_STANDIN_MAGIC, bytes + size);
  } else {
    std::vector<u8> file(bytes, bytes + size);
    if (isIopModuleElf(file) && !readIopModuleName(file, &name)) name.clear();
  }
  if (name.empty()) return FIO_ERR_INVAL;
  if (moduleResult != nullptr) *moduleResult = 0;
  return registerModule(name, argLength, args);
}
