// Internal to platform/: the state of the emulated console that every room reads (the console folder
// and its settings, the host options, the IOP's resident modules, the mounted units, device write
// counters). The bottom of platform/: it calls nothing of the rooms above it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/types.h"

struct HostOptions {
  std::string consoleFolder;  // the console folder; empty: the user's console (user_console.h)
  bool consoleGiven = false;  // named by --console: a hand-over may not take the program elsewhere
  bool headless = false;      // no window; a vertical blank comes at once
  std::string padScript;      // pad script file, empty for none
  int scale = 0;              // window scale; 0: the largest whole scale that fits the screen
  std::string cardImage[2];   // card images named by --mc0 / --mc1, empty for the console folder's card
  std::string discImage;      // the disc image named by --cdrom, empty for the console folder's disc
};

extern HostOptions hostOptions;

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

// A console.ini value, or an empty text when the key is absent.
std::string readConsoleSetting(const std::string& key);
// A console.ini value as a number; fallback when absent or not a number (said once per key on
// standard error).
long long readConsoleNumber(const std::string& key, long long fallback);
