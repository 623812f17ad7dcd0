// The GS packet layer. Every drawing call becomes one GIF packet: a GIF tag (NLOOP A+D quadwords,
// EOP, PACKED, NREG 1, REGS = A+D) followed by its register writes. Packets collect in one half of
// the packet memory; a half is sent by one normal-mode GIF DMA transfer when it is nearly full or
// flushed, and the next half fills meanwhile.
#include "display/gs.h"

#include "platform/gs.h"

// Starts out zeroed, and packetCursor reads the null cursor as no half being selected yet.
GsState gsState;

namespace {

constexpr u64 GIF_TAG_EOP = u64{1} << 15;
constexpr u64 GIF_TAG_NREG_1 = u64{1} << 60;
constexpr u64 GIF_REGS_AD = 0xE;
constexpr u64 GS_PMODE_VALUE = 0xFF26;  // EN2, CRTMD 1, MMOD 1, ALP 255
constexpr int GS_PAGE_BYTES = 8192;

// Two halves, one after the other, then the set-up area; two u64 a quadword.
alignas(16) u64 packetMemory[2 * PACKET_HALF_QWORDS * 2];
// Apart from the halves, so that gsSetup can send its registers whatever the halves hold. It uses
// 14 of the 20 quadwords: the tag and 13 writes.
alignas(16) u64 setupArea[PACKET_SETUP_QWORDS * 2];

int bytesPerPixel(int psm) {
  switch (psm) {
    case 0:
      return 4;
    case 1:
      return 3;
    case 2:
      return 2;
    case 0x13:
      return 1;
    default:
      return 0;
  }
}

int bytesPerDepthPixel(int zPsm) {
  switch (zPsm) {
    case 0:
      return 4;
    case 1:
      return 3;
    case 2:
    case 6:
      return 2;
    default:
      return 0;
  }
}

// A register field: value masked to its width, shifted into place.
u64 field(u64 value, u64 mask, int shift) {
  return (value & mask) << shift;
}

u64* halfBase(int half) {
  return packetMemory + static_cast<size_t>(half) * PACKET_HALF_QWORDS * 2;
}

// Starts the other half from empty without sending anything. gsSubmit calls it only after handing
// the filled half to the DMA.
void switchHalves() {
  gsState.half ^= 1;
  gsState.packetStart = halfBase(gsState.half);
  gsState.cursor = gsState.packetStart;
  gsState.lastPrimitiveEnd = gsState.packetStart;
}

void waitGifIdle() {
  while (readDmaRegister(DMA_D2_CHCR) & DMA_CHCR_STR) {
  }
}

// The tag takes one quadword, and nloop must equal the number of putAd calls that follow, or the
// GIF would take register writes for a tag or the reverse.
void putGifTag(u64** cursor, int nloop) {
  (*cursor)[0] = static_cast<u64>(nloop & 0x7FFF) | GIF_TAG_EOP | GIF_TAG_NREG_1;
  (*cursor)[1] = GIF_REGS_AD;
  *cursor += 2;
}

// In A+D format the low 64 bits are the data and the high 64 bits the register address.
void putAd(u64** cursor, u64 reg, u64 value) {
  (*cursor)[0] = value;
  (*cursor)[1] = reg;
  *cursor += 2;
}

// The drawing modes are read from gsState when the packet is built, so a later change leaves
// primitives already queued as they were.
u64 primValue(u64 type) {
  return type | field(static_cast<u64>(gsState.gouraudEnable), 1, 3) |
         field(static_cast<u64>(gsState.fogEnable), 1, 5) |
         field(static_cast<u64>(gsState.blendEnable), 1, 6) |
         field(static_cast<u64>(gsState.drawContext), 1, 9);
}

// Window pixels become 12.4 fixed-point positions, with Z left at 0. For a 640-pixel width originX
// is 1728, so x = 0 gives 1728 x 16 = 0x6C00; XYOFFSET takes the same origin off again.
u64 xyz2Value(int x, int y) {
  u64 gx = static_cast<u64>(static_cast<u32>(x + gsState.originX) * 16u) & 0xFFFF;
  u64 gy = static_cast<u64>(static_cast<u32>(y + gsState.originY) * 16u) & 0xFFFF;
  return gx | gy << 16;
}

// FRAME counts addresses in 8192-byte pages, so a buffer has to start on a page boundary: the
// division drops any remainder. The width is likewise held in units of 64 pixels.
u64 frameValue(int buffer) {
  return field(gsState.frameAddress[buffer] / GS_PAGE_BYTES, 0x1FF, 0) | field(gsState.width / 64, 0x3F, 16) |
         field(gsState.psm, 0x3F, 24);
}

u64 dispfb2Value(int buffer) {
  return field(gsState.frameAddress[buffer] / GS_PAGE_BYTES, 0x1FF, 0) | field(gsState.width / 64, 0x3F, 9) |
         field(gsState.psm, 0x1F, 15);
}

// dx and dw count video clocks, not pixels, so callers multiply by magH + 1 first. The height
// field holds the last line, hence the minus one.
u64 display2Value(int dx, int dy, int dw) {
  return field(static_cast<u64>(dx), 0xFFF, 0) | field(static_cast<u64>(dy), 0x7FF, 12) |
         field(gsState.magH, 0xF, 23) | field(static_cast<u64>(dw), 0xFFF, 32) |
         field(static_cast<u64>(gsState.height - 1), 0x7FF, 44);
}

// The write cursor. Drawing before gsInit (a status line shown before the screen is set up) has
// no half selected yet: it starts in half 0; gsInit selects the halves afresh.
u64* packetCursor() {
  if (gsState.cursor == nullptr) {
    gsState.half = 0;
    gsState.packetStart = halfBase(0);
    gsState.cursor = gsState.packetStart;
    gsState.lastPrimitiveEnd = gsState.packetStart;
  }
  return gsState.cursor;
}

// A packet of one primitive: tag, PRIM, RGBAQ and the vertices.
// Inlined into each drawing call, so that the vertex loop is unrolled for its count (the text
// renderer sends one such packet a lit glyph pixel).
[[gnu::always_inline]] inline void buildPrimitive(u64 type, u64 colour, int vertexCount, const int* xy) {
  u64* cursor = packetCursor();
  putGifTag(&cursor, 2 + vertexCount);
  putAd(&cursor, GS_PRIM, primValue(type));
  putAd(&cursor, GS_RGBAQ, colour);
  for (int i = 0; i < vertexCount; ++i) putAd(&cursor, GS_XYZ2, xyz2Value(xy[2 * i], xy[2 * i + 1]));
  gsState.cursor = cursor;
}

// The cache is flushed because DMA reads main memory, where the CPU's latest writes may not have
// arrived. Waiting for the previous transfer also frees the other half, so switching to it cannot
// overwrite data still being sent.
void gsSubmit() {
  int used = gsUsedQwords();
  if (used == 0) return;
  flushDataCacheInInterrupt();
  waitGifIdle();
  startGifTransfer(gsState.packetStart, static_cast<u32>(used));
  switchHalves();
}

// Room is checked after each packet, not before. The reserve of 20 quadwords covers the next one,
// as the longest built here, a line or sprite, takes 5: tag, PRIM, RGBAQ and two vertices.
void gsEndPrimitive() {
  gsState.lastPrimitiveEnd = gsState.cursor;
  if (PACKET_HALF_QWORDS - gsUsedQwords() < PACKET_SUBMIT_RESERVE) gsSubmit();
}

}  // namespace

int gsUsedQwords() {
  return static_cast<int>((gsState.cursor - gsState.packetStart) / 2);
}

const u64* gsPacketHalfBase(int half) {
  return halfBase(half & 1);
}

void gsInit() {
  writeDmaRegister(DMA_D_STAT, 0xFF1F);
  writeDmaRegister(DMA_D_STAT, 0xFF1F);
  // The DMA controller is off while its shared registers are cleared, and is enabled again by the
  // last D_CTRL write.
  writeDmaRegister(DMA_D_CTRL, 0);
  writeDmaRegister(DMA_D_PCR, 0);
  writeDmaRegister(DMA_D_SQWC, 0);
  writeDmaRegister(DMA_D_RBSR, 0);
  writeDmaRegister(DMA_D_RBOR, 0);
  writeDmaRegister(DMA_D_CTRL, 1);
  flushDataCache();

  writeDmaRegister(DMA_D2_CHCR, 0);
  writeDmaRegister(DMA_D2_MADR, 0);
  writeDmaRegister(DMA_D2_QWC, 0);
  writeDmaRegister(DMA_D2_TADR, 0);
  writeDmaRegister(DMA_D2_ASR0, 0);
  writeDmaRegister(DMA_D2_ASR1, 0);
  flushDataCache();

  // The switch flips this to half 1, so filling begins there. Packets queued before this point are
  // dropped unsent.
  gsState.half = 0;
  switchHalves();
  gsReset();
}

void gsSetup(const GsEnvironment& env) {
  int w = env.width / 64;
  // Picks the magnification that stretches the width to about 2560 video clocks: 640 x 4 and 512 x
  // 5 give 2560, 448 x 6 gives 2688. Other widths get the 640-pixel settings, though gsState.width
  // keeps the width passed in.
  switch (w) {
    case 3:
      gsState.magH = 13;
      break;
    case 4:
      gsState.magH = 9;
      break;
    case 5:
      gsState.magH = 7;
      break;
    case 6:
      gsState.magH = 6;
      break;
    case 7:
      gsState.magH = 5;
      break;
    case 8:
      gsState.magH = 4;
      break;
    default:
      gsState.magH = 3;
      w = 10;
      break;
  }
  gsState.displayWidth = ((64 * w - 1) * (gsState.magH + 1)) & 0xFFFF;

  gsState.width = env.width;
  gsState.height = env.height;
  gsState.psm = env.psm;
  gsState.dx = env.displayX * (gsState.magH + 1);
  gsState.dy = env.displayY;
  // Centres the window in the GS's 4096 x 4096 drawing space, which leaves room for coordinates
  // somewhat outside the screen on every side.
  gsState.originX = (4096 - env.width) / 2;
  gsState.originY = (4096 - env.height) / 2;
  u32 pixelBytes = static_cast<u32>(bytesPerPixel(env.psm));
  gsState.frameAddress[0] = (static_cast<u32>(env.frame0Y) * env.width + env.frame0X) * pixelBytes;
  gsState.frameAddress[1] = (static_cast<u32>(env.frame1Y) * env.width + env.frame1X) * pixelBytes;
  // The frame format's pixel size places the depth buffer, as the console's set-up does.
  gsState.zAddress = (env.zY * env.width + env.zX) * pixelBytes;
  gsState.freeAddress = gsState.zAddress + static_cast<u32>(env.width) * env.height *
                                               static_cast<u32>(bytesPerDepthPixel(env.zPsm));

  putGsImr(0xFF00);
  setGsCrt(env.interlace, env.videoMode, env.ffmode);
  writeGsPrivileged(GS_REG_SMODE2, static_cast<u64>(env.interlace & 1) | static_cast<u64>(env.ffmode & 1)
                                                                             << 1);
  writeGsPrivileged(GS_REG_PMODE, GS_PMODE_VALUE);
  writeGsPrivileged(GS_REG_DISPFB2, dispfb2Value(0));
  writeGsPrivileged(GS_REG_DISPLAY2, display2Value(gsState.dx, gsState.dy, gsState.displayWidth));

  u64* cursor = setupArea;
  // Five registers for each of two contexts and three shared ones; change the count with the
  // writes below.
  putGifTag(&cursor, 13);
  u64 xyoffset = field(static_cast<u64>(gsState.originX * 16), 0xFFFF, 0) |
                 field(static_cast<u64>(gsState.originY * 16), 0xFFFF, 32);
  // The register's right and bottom edges are inclusive, so an exclusive 640 is stored as 639.
  u64 scissor = field(env.scissorX0, 0x7FF, 0) | field(env.scissorX1 - 1, 0x7FF, 16) |
                field(env.scissorY0, 0x7FF, 32) | field(env.scissorY1 - 1, 0x7FF, 48);
  u64 zbuf = field(gsState.zAddress / GS_PAGE_BYTES, 0x1FF, 0) | field(env.zPsm, 0xF, 24);
  for (int context = 0; context < 2; ++context) {
    u64 c = static_cast<u64>(context);
    // Context n draws into frame buffer n, which is why gsSwapBuffers only has to flip the context
    // number.
    putAd(&cursor, GS_FRAME_1 + c, frameValue(context));
    putAd(&cursor, GS_ZBUF_1 + c, zbuf);
    putAd(&cursor, GS_XYOFFSET_1 + c, xyoffset);
    putAd(&cursor, GS_SCISSOR_1 + c, scissor);
    putAd(&cursor, GS_TEST_1 + c, 0);
  }
  // Makes the GS take the drawing modes from PRIM, where primValue puts them.
  putAd(&cursor, GS_PRMODECONT, 1);
  putAd(&cursor, GS_COLCLAMP, 1);
  putAd(&cursor, GS_DTHE, env.dither);
  gsState.testValue = 0;

  flushDataCacheInInterrupt();
  waitGifIdle();
  startGifTransfer(setupArea, static_cast<u32>((cursor - setupArea) / 2));
  // Waits until the set-up has been read before going on. The switch after it discards anything
  // queued but not flushed before gsSetup.
  waitGifIdle();
  switchHalves();

  gsState.drawContext = 0;
  // Drawing starts in buffer 0 while buffer 1 is shown; gsSwapBuffers flips both numbers, so they
  // stay opposite.
  gsState.displayedBuffer = 1;
  writeGsPrivileged(GS_REG_DISPFB2, dispfb2Value(1));
  gsState.fogEnable = 0;
  gsState.blendEnable = 0;
  gsState.gouraudEnable = 0;
}

void gsReset() {
  writeGsPrivileged(GS_REG_CSR, GS_CSR_RESET);
}

// Needs the width and magH from gsSetup. Only the register changes: gsState.dx and dy keep the
// set-up position.
void gsSetDisplayPosition(int x, int y) {
  int dw = (gsState.width - 1) * (gsState.magH + 1);
  writeGsPrivileged(GS_REG_DISPLAY2, display2Value(x * (gsState.magH + 1), y, dw));
}

// Writes both contexts, so the blend equation stays the same after a buffer swap.
void gsSetAlpha(int a, int b, int c, int d, int fix) {
  u64 value = field(static_cast<u64>(a), 3, 0) | field(static_cast<u64>(b), 3, 2) |
              field(static_cast<u64>(c), 3, 4) | field(static_cast<u64>(d), 3, 6) |
              field(static_cast<u64>(fix), 0xFF, 32);
  u64* cursor = packetCursor();
  putGifTag(&cursor, 2);
  putAd(&cursor, GS_ALPHA_1 + static_cast<u64>(gsState.drawContext ^ 1), value);
  putAd(&cursor, GS_ALPHA_1 + static_cast<u64>(gsState.drawContext), value);
  gsState.cursor = cursor;
  gsEndPrimitive();
}

void gsSetBlend(int on) {
  gsState.blendEnable = on ? 1 : 0;
}

void gsPoint(u64 colour, int x, int y) {
  int xy[2] = {x, y};
  buildPrimitive(GS_PRIM_POINT, colour, 1, xy);
  gsEndPrimitive();
}

void gsLine(u64 colour, int x0, int y0, int x1, int y1) {
  int xy[4] = {x0, y0, x1, y1};
  buildPrimitive(GS_PRIM_LINE, colour, 2, xy);
  gsEndPrimitive();
}

void gsSprite(u64 colour, int x0, int y0, int x1, int y1) {
  int xy[4] = {x0, y0, x1, y1};
  buildPrimitive(GS_PRIM_SPRITE, colour, 2, xy);
  gsEndPrimitive();
}

// Waits even when nothing is queued, since an earlier half may still be on its way.
void gsFlush() {
  gsSubmit();
  waitGifIdle();
}

void gsWaitVSync() {
  // Writing a one clears the VSINT flag, so a blank that has already passed does not end the wait;
  // the mask keeps the other CSR flags from being cleared.
  writeGsPrivileged(GS_REG_CSR, readGsCsr() & GS_CSR_VSINT);
  while ((readGsCsr() & GS_CSR_VSINT) == 0) {
  }
}

// Neither sends packets nor waits, so flush first to have the finished frame in the buffer that
// becomes visible.
void gsSwapBuffers() {
  gsState.displayedBuffer ^= 1;
  writeGsPrivileged(GS_REG_DISPFB2, dispfb2Value(gsState.displayedBuffer));
  gsState.drawContext ^= 1;
}
