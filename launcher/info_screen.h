// The information screen: ROM version, boot folder and device, IOP reset, USB driver sources.
#pragma once

#include "platform/types.h"

constexpr int INFO_MAX_LINES = 6;
constexpr int INFO_LINE_SIZE = 1025;
constexpr int ROM_VERSION_SIZE = 16;  // 15 bytes of rom0:ROMVER and the terminator

// The facts the screen shows, as they were when it opened.
struct SystemFacts {
  const char* romVersion;
  const char* bootFolder;
  s32 bootDevice;
  int iopWasReset;
  int usbdSource;  // 0 before the USB drivers were loaded
  int usbMassSource;
};

struct InfoLines {
  char line[INFO_MAX_LINES][INFO_LINE_SIZE];
  int count;
};

// The first 15 bytes of rom0:ROMVER; empty when it cannot be read.
void readRomVersion(char version[ROM_VERSION_SIZE]);
void buildInfoLines(const SystemFacts& facts, InfoLines* lines);
// Shows the list until circle is pressed.
void showInfoScreen();
