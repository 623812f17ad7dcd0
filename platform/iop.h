// The I/O processor: the remote-call layer, reset, resident modules and module loading.
// A device or service works only while the modules that provide it are resident.
#pragma once

#include "platform/types.h"

// Module names as the host registers them. Presence is tested as the system does: a resident
// module counts when its name begins with the given name ("hdd" finds "hdd_driver").
//
// What starts working, by the modules resident (prefix tests):
//   after a reboot (IOP_BASE_MODULES)                rom0:, cdrom0:, host:
//   "sio2man" "mcman" "mcserv"                       mc0:, mc1: and the memory-card service
//   "sio2man" "padman"                               the controller
//   "IOX/File_Manager" "IOX/File_Manager_Rpc"       the extended file I/O service
//   those and "dev9" "atad" "hdd" "pfs_driver"       hdd0:, pfs0:, pfs1:
//   "usbd" (or "USB_driver") and "usb_mass"          mass: and the USB listing calls
//   "cdfs_driver"                                    cdfs: and the disc file-system service
//   "TCP/IP Stack" "INET_SMAP_driver"                the network
//   "fakehost"                                       host: maps into the folder its argument names
//                                                    (a device path such as "pfs0:/apps/tool/")
constexpr const char* IOP_MODULE_SIO2MAN = "sio2man";
constexpr const char* IOP_MODULE_MCMAN = "mcman";
constexpr const char* IOP_MODULE_MCSERV = "mcserv";
constexpr const char* IOP_MODULE_PADMAN = "padman";
constexpr const char* IOP_MODULE_DEV9 = "dev9";
constexpr const char* IOP_MODULE_ATAD = "atad";
constexpr const char* IOP_MODULE_HDD = "hdd";
constexpr const char* IOP_MODULE_PFS = "pfs_driver";
constexpr const char* IOP_MODULE_FILE_MANAGER = "IOX/File_Manager";
constexpr const char* IOP_MODULE_FILE_MANAGER_RPC = "IOX/File_Manager_Rpc";
constexpr const char* IOP_MODULE_USBD = "usbd";
constexpr const char* IOP_MODULE_USBD_ELF = "USB_driver";
constexpr const char* IOP_MODULE_USB_MASS = "usb_mass";
constexpr const char* IOP_MODULE_CDFS = "cdfs_driver";
constexpr const char* IOP_MODULE_TCPIP = "TCP/IP Stack";
constexpr const char* IOP_MODULE_SMAP = "INET_SMAP_driver";
constexpr const char* IOP_MODULE_FAKEHOST = "fakehost";

// The ROM modules load by path ("rom0:SIO2MAN", "rom0:MCMAN", "rom0:MCSERV", "rom0:PADMAN") without
// files in rom0/, and register "sio2man", "mcman", "mcserv", "padman".
//
// Stand-in module images: the images the system stores are IOP_STANDIN_MAGIC (8 bytes, "KELPIRX" and
// a NUL), then the module's name ended by a NUL (at most 60 bytes), then anything (zeros) up to the
// image's size. Loading one registers that name with the arguments given. Anything else loads only
// when it is a real module: an ELF32 little-endian MIPS file of type 0xFF80 (IOP relocatable), whose
// name comes from its .iopmod section, else from the file's name stem in lower case ("USBD.IRX" ->
// "usbd").
constexpr char IOP_STANDIN_MAGIC[8] = {'K', 'E', 'L', 'P', 'I', 'R', 'X', '\0'};
constexpr int IOP_MODULE_NAME_MAX = 60;
constexpr u16 IOP_ELF_TYPE_IRX = 0xFF80;

// What the resident modules make work, for host-side callers (the network services, tests).
enum IopService {
  IOP_SERVICE_BASE,  // served by the modules a reboot brings: always ready
  IOP_SERVICE_EXTENDED_FILE_IO,
  IOP_SERVICE_MEMORY_CARD,
  IOP_SERVICE_PAD,
  IOP_SERVICE_HARD_DISK,
  IOP_SERVICE_USB_MASS,
  IOP_SERVICE_DISC,
  IOP_SERVICE_NETWORK,
  IOP_SERVICE_HOST_REDIRECT
};
bool isIopServiceReady(IopService service);

// A service bind (the remote-call layer's bind request): 0 once the service answers,
// IOP_BIND_NOT_READY while its server is not registered yet (the caller waits and asks again), and
// negative when the request itself fails.
constexpr int IOP_BIND_NOT_READY = 1;

struct IopModuleInfo {
  int id;         // not 0
  char name[61];  // up to 60 bytes of the module's name
};

void initRemoteCalls();
void endRemoteCalls();
// Reboots the IOP with the given argument ("rom0:UDNL rom0:EELOADCNF"); every module goes and the
// base devices (rom0:, cdrom0:, host:) come back.
int rebootIop(const char* argument);
// Reads the IOP's synchronisation flag and acknowledges it: 1 while it is set, then 0.
int syncIop();
// The two module-loader patches: loading a module image from EE memory, and the loader check.
int patchModuleLoadFromMemory();
int patchModuleLoaderCheck();

// Resident modules in load order: 0 and *info filled, or -1 past the end.
int readResidentModule(int index, IopModuleInfo* info);

// The argument block a resident module was loaded with: copies at most size bytes, returns the
// block's whole length, or -1 past the end.
int readResidentModuleArgs(int index, char* buffer, int size);

// A module file on a device (an IOP relocatable ELF); the module id (0 or more) or negative.
int loadModuleFile(const char* path, int argLength, const char* args);
// A module image from EE memory; the module id or negative; *moduleResult gets its start result.
int loadModuleImage(const void* image, int size, int argLength, const char* args, int* moduleResult);
