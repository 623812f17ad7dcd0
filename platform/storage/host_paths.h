// Internal to platform/: how a console device path lands on the host's console folder.
//
// Every device path is outside input (a memory card, a .psu archive, SYSTEM.CNF, a configuration
// file), so the mapping never leaves the device's folder: ".." components, absolute host paths,
// control bytes and symbolic links that lead outside the device folder are all refused with a
// negative result, as if the file were missing.
//
//   mc0: mc1:        console/mc0/  console/mc1/ (unless a card image serves the slot)
//   hdd0:            console/hdd0/ (the partition list); "hdd0:NAME" is the partition folder
//   pfs0: pfs1:      the partition folder mounted on that unit
//   cdfs: cdrom0:    console/cdrom/ ("\" separators and a ";1" version suffix are accepted)
//   mass:            console/mass/
//   host:            console/host/, or the folder named by the resident "fakehost" module
//   rom0:            console/rom0/
//
// Both "mc0:/BOOT/X" and "mc0:BOOT/X" name the same file.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/storage/device_table.h"

struct DevicePath {
  DeviceId device = DEVICE_NONE;
  std::string hostPath;    // the host file or folder the path names
  std::string deviceRoot;  // the host folder the path may not leave
  std::string rest;        // the path within the device, '/'-separated, no leading '/'
  bool readOnly = false;   // on a unit mounted read-only (also through host redirection)
};

// The card image that serves a memory-card slot (0 or 1): the file named by --mc0/--mc1, else
// mc0.ps2/mc1.ps2 of the console folder when something (not a link) stands there; an empty text when
// the slot is served by its folder. Stats the console folder's file on every call.
std::string probeCardImagePath(int port);

// Maps a device path onto the console folder. 0 and *hostPath set, or a negative file-service result:
// FIO_ERR_NODEV for an unknown device, one whose modules are not resident or an unmounted unit;
// FIO_ERR_NOENT for a path that would leave its device (refused like a missing file).
int resolveDevicePath(const char* path, std::string* hostPath);
// The same, with the device and its folder.
int resolveDevicePath(const char* path, DevicePath* resolved);
// The same, without asking whether the device's modules are resident (host-side tools and tests).
int resolveDevicePathUngated(const char* path, DevicePath* resolved);

// Host calls on a resolved path, made beneath its device folder in the call itself (the kernel's
// beneath-resolution, or a walk one name at a time without following links where the kernel lacks
// it): a symbolic link swapped into the path after it was resolved is refused like a missing file.
// Results: a host descriptor (close-on-exec) or 0, else a negative file-service result.
int openResolved(const DevicePath& resolved, int hostFlags, int mode);
int statResolved(const DevicePath& resolved, struct stat* info);
int makeResolvedFolder(const DevicePath& resolved);
int removeResolved(const DevicePath& resolved, bool folder);
// Both on the same device; an entry at to is replaced only when replace is set.
int renameResolved(const DevicePath& from, const DevicePath& to, bool replace);
// Opens relative (a path without "..") beneath the folder dirFd, following no link, as openResolved
// does: a host descriptor (close-on-exec), or -1 with errno set (ELOOP or EXDEV for a link on the way).
int openBeneath(int dirFd, const char* relative, int hostFlags);
// Whether the absolute host path names an existing file reached through no symbolic link; false
// also where the kernel cannot tell in one call.
bool isLinkFreeHostPath(const std::string& hostPath);
// resolveDevicePath taken on trust where the path was resolved before: for a caller whose next host
// call refuses every link on the way itself (openResolved) and asks again, checked, when it fails.
int resolveTrustedPath(const char* path, DevicePath* resolved);
// Closes a host descriptor when it goes out of scope.
struct HostFd {
  int fd = -1;
  HostFd() = default;
  explicit HostFd(int value) : fd(value) {}
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;
  ~HostFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The host path relative to the device folder root: "." for the folder itself, empty when it lies
// elsewhere (a resolution that was not made).
std::string findRelativePath(const std::string& root, const std::string& hostPath);
// A host error of a call made beneath a device folder as a file-service result: a refused link
// (ELOOP, EXDEV) is a missing file to the caller; anything else keeps its meaning.
int convertBeneathError(int error);
