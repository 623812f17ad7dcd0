// Internal to platform/: the state of the emulated console shared by its services (the console
// folder and its settings, the IOP's resident modules, the mounted units, device write counters).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/storage/host_paths.h"
#include "platform/types.h"

struct ResidentModule {
  int id = 0;
  std::string name;
  std::vector<char> args;  // the argument block as given (texts each ended by NUL)
};

struct ConsoleState {
  bool open = false;
  std::string folder;                           // the console folder, without a trailing '/'
  std::map<std::string, std::string> settings;  // console.ini
  u8 regionByte = 0;                            // byte 4 of rom0/ROMVER, 0 without one
  std::vector<ResidentModule> modules;
  int nextModuleId = 1;
  bool syncFlag = false;
  std::string mountedPartition[2];  // partition folder name mounted on pfs0: / pfs1:, empty when none
  bool mountedReadOnly[2] = {false, false};
  u64 bytesWritten[DEVICE_COUNT] = {};       // per device, for the write_limit fault
  std::set<std::string> badNumbersReported;  // console.ini keys whose value is no number
};

extern ConsoleState consoleState;

// A console.ini value as a number; fallback when absent or not a number.
long long readConsoleNumber(const std::string& key, long long fallback);

// The modules a freshly booted IOP holds, and the prefix test the system uses for presence.
void bootIopModules();
bool isModuleResident(const char* name);
const ResidentModule* findResidentModule(const char* name);

// Called on an IOP reboot: services forget their bindings, units are unmounted.
void forgetIopBindings();
// Closes every open handle on a unit (it was unmounted) and every handle at all (console reopened).
// DEVICE_NONE closes every handle.
void closeHandlesOnUnit(DeviceId unit);
void closeAllHandles();
void closeXioFolderHandles(DeviceId unit);
void resetDiscState();
void resetCardState();
void resetUsbState();

// The pad script's position as a text, for the hand-over, and its restoration in the next image
// (applied when the script is loaded).
std::string findPadScriptPosition();
void restorePadScriptPosition(const std::string& position);

// Memory cards: clusters of 1024 bytes; the free count is computed from the files on the card.
constexpr int MC_CLUSTER_BYTES = 1024;
int findCardFreeClusters(int port);
// Memory-card names hold at most 32 bytes.
constexpr size_t MC_NAME_MAX = 32;
