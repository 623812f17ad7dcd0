// The GS packet layer: video output, the two drawing contexts, and GIF packets of A+D register
// writes collected in two packet halves that go to the GS by DMA while the other half fills.
#pragma once

#include "platform/types.h"

// What gsSetup programs the display and the drawing contexts from.
struct GsEnvironment {
  u16 width;
  u16 height;
  u8 psm;
  u16 displayX;
  u16 displayY;
  u16 frame0X, frame0Y;
  u16 frame1X, frame1Y;
  u8 zPsm;
  u32 zX, zY;
  u32 scissorX0, scissorX1, scissorY0, scissorY1;  // X1 and Y1 exclusive; low 16 bits used
  u8 dither;
  u8 interlace;
  u8 ffmode;
  u8 videoMode;  // SetGsCrt mode: 2 NTSC, 3 PAL
};

// One packet half: 16384 quadwords (256 KiB).
constexpr int PACKET_HALF_QWORDS = 16384;
// A half is sent as soon as fewer than this many quadwords remain in it.
constexpr int PACKET_SUBMIT_RESERVE = 20;
constexpr int PACKET_SETUP_QWORDS = 20;

// A+D register addresses (context registers: add the context number).
constexpr u64 GS_PRIM = 0x00;
constexpr u64 GS_RGBAQ = 0x01;
constexpr u64 GS_XYZ2 = 0x05;
constexpr u64 GS_XYOFFSET_1 = 0x18;
constexpr u64 GS_PRMODECONT = 0x1A;
constexpr u64 GS_SCISSOR_1 = 0x40;
constexpr u64 GS_ALPHA_1 = 0x42;
constexpr u64 GS_DTHE = 0x45;
constexpr u64 GS_COLCLAMP = 0x46;
constexpr u64 GS_TEST_1 = 0x47;
constexpr u64 GS_FRAME_1 = 0x4C;
constexpr u64 GS_ZBUF_1 = 0x4E;

constexpr u64 GS_PRIM_POINT = 0;
constexpr u64 GS_PRIM_LINE = 1;
constexpr u64 GS_PRIM_SPRITE = 6;

// Colours as the drawing code hands them to the GS: 0xRRGGBB with the alpha of a plain drawing, or
// with that of the blended flicker-control copy drawn one row lower.
constexpr u64 GS_ALPHA_PLAIN = 0x80000000;
constexpr u64 GS_ALPHA_FLICKER = 0x90000000;
inline u64 plainColour(u64 colour) {
  return (colour & 0xFFFFFF) | GS_ALPHA_PLAIN;
}
inline u64 flickerColour(u64 colour) {
  return (colour & 0xFFFFFF) | GS_ALPHA_FLICKER;
}

// The layer's state; one instance, global to the layer, read by tests.
struct GsState {
  int width;
  int height;
  int psm;
  int magH;
  int displayWidth;  // DW of DISPLAY2
  int dx;            // DX of DISPLAY2: displayX x (magH + 1)
  int dy;
  int originX;
  int originY;
  u32 frameAddress[2];
  u32 zAddress;
  u32 freeAddress;  // first byte of GS memory after the depth buffer
  int drawContext;
  int displayedBuffer;
  int blendEnable;
  int fogEnable;
  int gouraudEnable;
  u64 testValue;  // last value written to TEST
  int half;       // packet half being filled
  u64* packetStart;
  u64* cursor;
  u64* lastPrimitiveEnd;
};

extern GsState gsState;

void gsInit();
void gsSetup(const GsEnvironment& env);
void gsReset();
void gsSetDisplayPosition(int x, int y);
void gsSetAlpha(int a, int b, int c, int d, int fix);
void gsSetBlend(int on);
// Coordinates are window pixels; values below 0 wrap as unsigned 16-bit and are clipped by the scissor.
void gsPoint(u64 colour, int x, int y);
void gsLine(u64 colour, int x0, int y0, int x1, int y1);
void gsSprite(u64 colour, int x0, int y0, int x1, int y1);
void gsFlush();
void gsWaitVSync();
void gsSwapBuffers();

// Quadwords used in the half being filled.
int gsUsedQwords();
// The packet half base (0 or 1) for tests that check where a packet starts.
const u64* gsPacketHalfBase(int half);
