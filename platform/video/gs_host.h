// The host side of the software GS: recording of register writes and packets for tests, access
// to its local memory, and the picture it puts on display. The system itself never calls these.
#pragma once

#include <vector>

#include "platform/types.h"

constexpr int GS_MEMORY_BYTES = 4 * 1024 * 1024;

// One recorded event.
constexpr int GS_EVENT_PRIVILEGED = 0;   // reg: GS_REG_*, value
constexpr int GS_EVENT_DMA = 1;          // reg: DMA register address, value
constexpr int GS_EVENT_PACKET = 2;       // qwords: the packet's quadwords, two u64 each
constexpr int GS_EVENT_SET_CRT = 3;      // value: interlace | videoMode << 8 | ffmode << 16
constexpr int GS_EVENT_PUT_IMR = 4;      // value
constexpr int GS_EVENT_FLUSH_CACHE = 5;  // reg: 0 normal, 1 interrupt context
constexpr int GS_EVENT_CSR_READ = 6;
constexpr int GS_EVENT_DMA_READ = 7;  // reg: DMA register address, value: what it read

struct GsEvent {
  int kind;
  u32 reg;
  u64 value;
  std::vector<u64> qwords;
};

// Recording keeps every event from now on (and drops earlier ones).
void startGsRecording();
void stopGsRecording();
const std::vector<GsEvent>& gsRecordedEvents();
// Every A+D write of the recorded packets in order: (register address, value).
struct GsRegisterWrite {
  u64 reg;
  u64 value;
};
std::vector<GsRegisterWrite> gsRecordedRegisterWrites();

// Resets the software GS to power-on: local memory cleared, registers zero.
void resetSoftwareGs();
// A pixel of a 32-bit frame buffer at byte address base with the given width: 0xAABBGGRR.
u32 readGsPixel(u32 base, int width, int x, int y);

// The picture on display, 640 x 448 RGB (3 bytes a pixel), built from DISPFB2, DISPLAY2 and
// SMODE2: the frame buffer DISPFB2 names, placed at DISPLAY2's position; in a 224-line mode the
// top 224 lines of the frame buffer, each shown twice.
constexpr int TV_WIDTH = 640;
constexpr int TV_HEIGHT = 448;
void renderDisplayedPicture(std::vector<u8>* rgb);
// Frame records for the window: with tracking on, the software GS hashes what is drawn into each
// frame buffer after an opaque fill from its top row. findDisplayedSignature then gives a number
// that is equal for equal pictures on display, or false when the picture is not known from what was
// drawn (nothing filled it, or it is being drawn over without a fill); the window shows the picture
// again only when the number changes.
void trackDisplayedPicture(bool on);
bool findDisplayedSignature(u64* signature);
// The frame-buffer number (FBP, in 8 KiB pages) DISPFB2 currently shows.
u32 displayedFrameBase();
