// The stored IOP module groups and their loaders. Each group loader runs at most once per program
// run (its flag is set after the first call whatever the outcome) and first makes sure of the groups
// it depends on. Loading results are not examined: a device whose modules failed stays unusable.
#pragma once

// Where loadUsbModules found each USB driver: 1 the boot folder, 2 mc0:/SYS-CONF/, 3 mc1:/SYS-CONF/,
// -1 the stored image; 0 before loadUsbModules.
extern int usbdSource;
extern int usbMassSource;

// The once-flags, 0 until the loader has run.
extern int fileManagerLoaded;
extern int fileManagerRpcLoaded;
extern int dev9Loaded;
extern int hddDriversLoaded;
extern int networkStackLoaded;
extern int networkFileServerLoaded;
extern int ftpServerLoaded;
extern int cdModulesLoaded;
extern int usbModulesLoaded;
extern int hddSupportLoaded;
extern int networkServicesStarted;

constexpr int HDD_ARGS_LENGTH = 11;
constexpr int PFS_ARGS_LENGTH = 17;
extern const char hddArgs[HDD_ARGS_LENGTH];
extern const char pfsArgs[PFS_ARGS_LENGTH];

// 1 once loadFtpServer has loaded the server, 0 while it has not (no login configured).
extern int ftpServerStarted;
// The status line in place of the addresses when the FTP server was left out for want of a login.
constexpr const char FTP_NOT_STARTED_TEXT[] = "FTP not started: no ftp_user/ftp_password in console.ini";

void loadFileManager();
void loadFileManagerRpc();
void loadDev9();
void loadHddDrivers();
void loadNetworkStack();
void loadNetworkFileServer();
void loadFtpServer();
void loadCdModules();
// Tries bootFolder (not when started from host: or USB storage), mc0:/SYS-CONF/ and mc1:/SYS-CONF/
// for the module file; 1, 2 or 3 for the place it loaded from, -1 when none did.
int loadModuleFromSearchPath(const char* fileName);
void loadUsbModules();
void loadHddSupport();
// The first call loads the hard-disk, USB and network groups; every call puts netConfigText into
// statusText, or FTP_NOT_STARTED_TEXT when the FTP server was not started.
void startNetworkServices();
