// The stored IOP module groups, loaded on first use.
#include "start/module_groups.h"

#include <cstdio>
#include <cstring>

#include "config/messages.h"
#include "config/settings.h"
#include "display/screen.h"
#include "platform/disc.h"
#include "platform/exec.h"
#include "platform/fileio.h"
#include "platform/host_only.h"
#include "platform/iop.h"
#include "platform/kernel.h"
#include "platform/usbmass.h"
#include "start/boot.h"
#include "start/iop_modules.h"
#include "start/module_images.h"
#include "start/netconfig.h"

int usbdSource = 0;
int usbMassSource = 0;

int fileManagerLoaded = 0;
int fileManagerRpcLoaded = 0;
int dev9Loaded = 0;
int hddDriversLoaded = 0;
int networkStackLoaded = 0;
int networkFileServerLoaded = 0;
int ftpServerLoaded = 0;
int ftpServerStarted = 0;
int cdModulesLoaded = 0;
int usbModulesLoaded = 0;
int hddSupportLoaded = 0;
int networkServicesStarted = 0;

// "-o" "4" "-n" "20" and "-m" "4" "-o" "10" "-n" "40", each text ended by its NUL.
const char hddArgs[HDD_ARGS_LENGTH] = {'-', 'o', 0, '4', 0, '-', 'n', 0, '2', '0', 0};
const char pfsArgs[PFS_ARGS_LENGTH] = {'-', 'm', 0,   '4', 0, '-', 'o', 0, '1',
                                       '0', 0,   '-', 'n', 0, '4', '0', 0};

namespace {

constexpr int USB_BIND_ATTEMPTS = 4096;
constexpr int DISC_BIND_ATTEMPTS = 4096;
constexpr int BIND_SPIN_STEPS = 65536;
constexpr int SEARCH_PATH_SIZE = 1025;
constexpr int FTP_ARGS_SIZE = 528;  // two texts of up to 255 characters and the two flags
constexpr int FTP_LOGIN_TEXT_SIZE = 256;
// The power-off library's thread, at the priority the loader stage gives its own when it starts at 0.
constexpr int POWEROFF_PRIORITY = 0x32;

// The module's own start result is not examined, like the load's.
void loadStoredImage(ModuleImageId id, int argLength, const char* args) {
  ModuleImage image = findModuleImage(id);
  int moduleResult = 0;
  loadModuleImage(image.bytes, image.size, argLength, args, &moduleResult);
}

void loadStoredImageWhenAbsent(ModuleImageId id, const char* presenceName, int argLength, const char* args) {
  if (moduleLoaded(presenceName) == 0) loadStoredImage(id, argLength, args);
}

// Binds a service, retrying after a short spin while it does not answer yet; a failing bind request
// ends the attempts.
void bindWithRetry(int (*bind)(), int attempts) {
  for (int i = 0; i < attempts; ++i) {
    int result = bind();
    if (result != IOP_BIND_NOT_READY) return;
    spinWait(BIND_SPIN_STEPS);
  }
}

// The place works when the file opens, its size can be found, and it loads as a module.
bool loadModuleFromPlace(const char* path) {
  int fd = openFile(path, FIO_O_RDONLY);
  if (fd < 0) return false;
  int size = seekFile(fd, 0, FIO_SEEK_END);
  closeFile(fd);
  if (size < 0) return false;
  return loadModuleFile(path, 0, nullptr) >= 0;
}

// The power button's callback: wake the power-off thread again, so it repeats its sequence until
// the power is gone.
void signalPowerOff(void*) {
  signalPowerOffThread();
}

// "-user" USER "-pass" PASSWORD, each ended by a NUL: the block's length, or 0 when no login is
// configured or it does not fit.
int buildFtpLoginArgs(char* block, int size) {
  char user[FTP_LOGIN_TEXT_SIZE];
  char password[FTP_LOGIN_TEXT_SIZE];
  if (readFtpLogin(user, sizeof user, password, sizeof password) < 0) return 0;
  const char* const parts[] = {"-user", user, "-pass", password};
  int length = 0;
  for (const char* part : parts) {
    int partLength = static_cast<int>(std::strlen(part)) + 1;
    if (partLength > size - length) return 0;
    std::memcpy(block + length, part, static_cast<size_t>(partLength));
    length += partLength;
  }
  return length;
}

}  // namespace

void loadFileManager() {
  if (fileManagerLoaded) return;
  fileManagerLoaded = 1;
  loadStoredImageWhenAbsent(IMAGE_FILE_MANAGER, "IOX/File_Manager", 0, nullptr);
}

void loadFileManagerRpc() {
  if (fileManagerRpcLoaded) return;
  fileManagerRpcLoaded = 1;
  loadStoredImageWhenAbsent(IMAGE_FILE_MANAGER_RPC, "IOX/File_Manager_Rpc", 0, nullptr);
}

void loadDev9() {
  if (dev9Loaded) return;
  dev9Loaded = 1;
  loadFileManager();
  loadStoredImageWhenAbsent(IMAGE_DEV9, "dev9", 0, nullptr);
}

void loadHddDrivers() {
  if (hddDriversLoaded) return;
  hddDriversLoaded = 1;
  loadDev9();
  loadStoredImageWhenAbsent(IMAGE_ATAD, "atad", 0, nullptr);
  loadStoredImageWhenAbsent(IMAGE_HDD, "hdd", HDD_ARGS_LENGTH, hddArgs);
  loadStoredImageWhenAbsent(IMAGE_PFS, "pfs_driver", PFS_ARGS_LENGTH, pfsArgs);
}

void loadNetworkStack() {
  if (networkStackLoaded) return;
  networkStackLoaded = 1;
  loadDev9();
  loadStoredImageWhenAbsent(IMAGE_TCPIP, "TCP/IP Stack", 0, nullptr);
  loadStoredImageWhenAbsent(IMAGE_SMAP, "INET_SMAP_driver", smapArgsLength, smapArgs);
}

void loadNetworkFileServer() {
  if (networkFileServerLoaded) return;
  networkFileServerLoaded = 1;
  loadNetworkStack();
  loadStoredImageWhenAbsent(IMAGE_TCP_FILE_DRIVER, "PS2_TcpFileDriver", 0, nullptr);
}

// There is no default login: without one configured the server is not loaded at all, so that no
// one can log in to the console's files with a login nobody chose.
void loadFtpServer() {
  if (ftpServerLoaded) return;
  ftpServerLoaded = 1;
  loadNetworkStack();
  char login[FTP_ARGS_SIZE];
  int length = buildFtpLoginArgs(login, sizeof login);
  if (length > 0) {
    loadStoredImage(IMAGE_FTP, length, login);
    ftpServerStarted = 1;
  }
  std::memset(login, 0, sizeof login);
}

void loadCdModules() {
  if (cdModulesLoaded) return;
  cdModulesLoaded = 1;
  enableModuleLoadFromMemory();
  loadStoredImage(IMAGE_CDVD, 0, nullptr);
  initDiscLibrary(0);
  bindWithRetry(bindDiscService, DISC_BIND_ATTEMPTS);
}

int loadModuleFromSearchPath(const char* fileName) {
  char path[SEARCH_PATH_SIZE];
  if (bootDevice != HOST_BOOT && bootDevice != MASS_BOOT) {
    int written = std::snprintf(path, sizeof path, "%s%s", bootFolder, fileName);
    if (written > 0 && written < static_cast<int>(sizeof path) && loadModuleFromPlace(path)) return 1;
  }
  const char* const CARD_FOLDERS[] = {"mc0:/SYS-CONF/%s", "mc1:/SYS-CONF/%s"};
  for (int i = 0; i < 2; ++i) {
    int written = std::snprintf(path, sizeof path, CARD_FOLDERS[i], fileName);
    if (written > 0 && written < static_cast<int>(sizeof path) && loadModuleFromPlace(path)) return i + 2;
  }
  return -1;
}

void loadUsbModules() {
  if (usbModulesLoaded) return;
  usbModulesLoaded = 1;
  enableModuleLoadFromMemory();
  usbdSource = loadModuleFromSearchPath("USBD.IRX");
  if (usbdSource < 0) loadStoredImage(IMAGE_USBD, 0, nullptr);
  usbMassSource = loadModuleFromSearchPath("USB_MASS.IRX");
  if (usbMassSource < 0) loadStoredImage(IMAGE_USB_MASS, 0, nullptr);
  spinDelay(3);
  bindWithRetry(bindUsbMassService, USB_BIND_ATTEMPTS);
}

void loadHddSupport() {
  if (hddSupportLoaded) return;
  hddSupportLoaded = 1;
  showStatusLine(msgText(MSG_LOADING_HDD_MODULES));
  startPowerOffThread(POWEROFF_PRIORITY, signalPowerOff, nullptr);
  loadStoredImageWhenAbsent(IMAGE_POWEROFF, "Poweroff_Handler", 0, nullptr);
  loadFileManager();
  loadFileManagerRpc();
  loadDev9();
  loadHddDrivers();
}

void startNetworkServices() {
  if (!networkServicesStarted) {
    networkServicesStarted = 1;
    loadHddSupport();
    loadUsbModules();
    showStatusLine(msgText(MSG_LOADING_FTP_MODULES));
    loadNetworkFileServer();
    loadFtpServer();
  }
  // Said on the status line: a server that silently stays away looks like a network fault.
  std::snprintf(statusText, sizeof statusText, "%s", ftpServerStarted ? netConfigText : FTP_NOT_STARTED_TEXT);
  // Where the server listens (or why it cannot), when the console says more than its addresses.
  char ftpStatus[STATUS_TEXT_SIZE];
  if (ftpServerStarted && readFtpServerStatus(ftpStatus, sizeof ftpStatus) > 0)
    std::snprintf(statusText, sizeof statusText, "%s", ftpStatus);
}
