// The software GS behind platform/gs.h: 4 MiB of local memory, the privileged registers, GIF
// packets (PACKED mode; A+D writes and the packed PRIM, RGBAQ and XYZ2 forms) and the primitives
// the system draws: points, lines and sprites, untextured, with both drawing contexts, offset,
// scissor, alpha test, alpha blending and colour clamping. Frame buffers are 32-bit and stored
// row by row (FBW x 64 pixels a row) rather than in the console's page swizzle; nothing on this
// side of the boundary can tell the difference.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/base/host_basics.h"
#include "platform/byte_order.h"
#include "platform/gs.h"
#include "platform/video/gs_host.h"
#include "platform/video/gs_output.h"

namespace {

struct DrawContext {
  u64 frame;
  u64 zbuf;
  u64 xyoffset;
  u64 scissor;
  u64 alpha;
  u64 test;
};

struct Vertex {
  int x16;  // window position in 1/16 pixels, offset applied
  int y16;
};

u32 bits(u64 value, int low, int count) {
  return static_cast<u32>((value >> low) & ((u64{1} << count) - 1));
}

bool passesAlphaTest(u64 test, u32 alpha) {
  if ((test & 1) == 0) return true;
  u32 ref = bits(test, 4, 8);
  switch (bits(test, 1, 3)) {
    case 0:
      return false;
    case 1:
      return true;
    case 2:
      return alpha < ref;
    case 3:
      return alpha <= ref;
    case 4:
      return alpha == ref;
    case 5:
      return alpha >= ref;
    case 6:
      return alpha > ref;
    default:
      return alpha != ref;
  }
}

// Blend inputs A, B and D: the source colour, the frame buffer's, or zero (3 is reserved; it reads
// as zero too).
constexpr u8 BLEND_SOURCE = 0;
constexpr u8 BLEND_FRAME = 1;
constexpr u8 BLEND_ZERO = 2;
// Blend coefficient C: the source alpha, the frame buffer's alpha, or FIX.
constexpr u8 BLEND_C_SOURCE = 0;
constexpr u8 BLEND_C_FRAME = 1;

// How a primitive's pixels are written.
enum WriteMode : u8 {
  WRITE_NOTHING,  // the alpha test fails and AFAIL keeps the frame buffer
  WRITE_REPLACE,  // no blending and no mask: the source colour is stored as it is
  WRITE_TOWARDS,  // (source - frame) x C / 128 + frame with a fixed C, no mask: the system's blend
  WRITE_GENERAL,  // any other blend or a mask
};

// Spans up to this many pixels are stored pixel by pixel; longer ones are copied from their start.
constexpr int SHORT_SPAN_PIXELS = 16;

// What every pixel of one primitive shares, worked out once for each drawing state.
struct PixelWriter {
  u8* memory;
  u64 base;
  u64 rowPixels;
  WriteMode mode;
  bool blend;
  bool clamp;
  u8 selA, selB, selC, selD;
  int coefficient;  // C when it is not the frame buffer's alpha
  int source[4];
  u32 mask;            // FBMSK: bits kept from the frame buffer
  u8 packed[4];        // the source colour as stored
  u8 towards[3][256];  // WRITE_TOWARDS: each channel's result by its frame-buffer value
  int x0, x1, y0, y1;  // scissor, inclusive
  int offX, offY;      // XYOFFSET in 1/16 pixels
  u64 signature;       // everything above that decides the pixels written, mixed into one number

  bool inside(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

  // The pixel's bytes, or nullptr when it lies past the end of local memory.
  u8* address(int x, int y) const {
    u64 offset = base + (static_cast<u64>(y) * rowPixels + static_cast<u64>(x)) * 4u;
    return offset + 4 > GS_MEMORY_BYTES ? nullptr : memory + offset;
  }

  int clampChannel(int value) const { return clamp ? std::clamp(value, 0, 255) : value & 0xFF; }

  // (A - B) x C / 128 + D with an arithmetic shift, as the GS computes it; the alpha byte is the
  // source's.
  void blendTowardsSource(u8* p) const {
    for (int i = 0; i < 3; ++i) p[i] = towards[i][p[i]];
    p[3] = packed[3];
  }

  void store(u8* p) const {
    switch (mode) {
      case WRITE_NOTHING:
        return;
      case WRITE_REPLACE:
        std::memcpy(p, packed, 4);
        return;
      case WRITE_TOWARDS:
        blendTowardsSource(p);
        return;
      case WRITE_GENERAL:
        break;
    }
    int result[4] = {source[0], source[1], source[2], source[3]};
    if (blend) {
      int c = selC == BLEND_C_FRAME ? p[3] : coefficient;
      for (int i = 0; i < 3; ++i) {
        int input[3] = {source[i], p[i], 0};
        result[i] = clampChannel(((input[selA] - input[selB]) * c >> 7) + input[selD]);
      }
    }
    for (int i = 0; i < 4; ++i) {
      u8 keep = static_cast<u8>(mask >> (8 * i));
      p[i] = static_cast<u8>((result[i] & ~keep) | (p[i] & keep));
    }
  }

  void plot(int x, int y) const {
    if (u8* p = address(x, y)) store(p);
  }

  // Pixels left to right of row y, all inside the scissor.
  [[gnu::always_inline]] void fillSpan(int left, int right, int y) const {
    if (left > right) return;
    u64 rowStart = base + (static_cast<u64>(y) * rowPixels + static_cast<u64>(left)) * 4u;
    int count = right - left + 1;
    if (rowStart + static_cast<u64>(count) * 4u > GS_MEMORY_BYTES) {
      for (int x = left; x <= right; ++x) plot(x, y);
      return;
    }
    u8* p = memory + rowStart;
    if (mode == WRITE_REPLACE && count > SHORT_SPAN_PIXELS) {
      // One pixel, then the filled part copied onto the rest, doubling each time.
      std::memcpy(p, packed, 4);
      size_t bytes = static_cast<size_t>(count) * 4u;
      for (size_t filled = 4; filled < bytes;) {
        size_t copy = std::min(filled, bytes - filled);
        std::memcpy(p + filled, p, copy);
        filled += copy;
      }
    } else if (mode == WRITE_REPLACE) {
      for (int i = 0; i < count; ++i) std::memcpy(p + 4 * i, packed, 4);
    } else if (mode == WRITE_TOWARDS) {
      for (int i = 0; i < count; ++i) blendTowardsSource(p + 4 * i);
    } else {
      for (int i = 0; i < count; ++i) store(p + 4 * i);
    }
  }
};

// Drawing state that selects a pixel writer: the context, the blend bit and the colour.
struct WriterKey {
  u32 contextAndBlend;
  u64 rgbaq;
  bool operator==(const WriterKey&) const = default;
};

// Mixes value into a running 64-bit hash.
u64 mixHash(u64 hash, u64 value) {
  hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  return hash * 0xFF51AFD7ED558CCDull;
}

// What was drawn into one frame buffer since an opaque fill last covered it from its top row: the
// fill and every later primitive, hashed. Equal hashes mean equal pictures, so the window can tell
// an unchanged frame from a changed one without comparing pixels.
struct FrameRecord {
  bool used = false;
  u64 base = 0;  // byte address
  u64 rowPixels = 0;
  int rows = 0;  // rows the fill covered; 0: the contents are not known from drawing alone
  u64 hash = 0;
};
constexpr int FRAME_RECORD_COUNT = 4;

// Text draws each glyph twice, a blended copy and the glyph itself, in two colours: a few writers
// are kept so that none is worked out again for every glyph.
constexpr int WRITER_CACHE_SIZE = 4;

struct SoftGs {
  u64 privileged[5] = {};
  DrawContext context[2] = {};
  u64 prim = 0;
  int primVertices = 1;  // vertices the primitive type in PRIM needs (0 for the reserved type)
  u64 rgbaq = 0;
  u64 prmodecont = 1;
  u64 colclamp = 0;
  u64 dthe = 0;
  u64 other[0x80] = {};  // every other A+D address as last written (PRMODE is read from it)
  Vertex vertices[2] = {};
  int vertexCount = 0;
  bool vsyncPending = false;
  u32 dmaRegisters[16] = {};
  bool recording = false;
  std::vector<GsEvent> events;
  const PixelWriter* current = nullptr;  // the writer for PRIM and RGBAQ as they are, once found
  PixelWriter writers[WRITER_CACHE_SIZE] = {};
  WriterKey writerKeys[WRITER_CACHE_SIZE] = {};
  bool writerValid[WRITER_CACHE_SIZE] = {};
  int nextWriter = 0;
  bool tracking = false;  // the window asked for frame records
  FrameRecord frames[FRAME_RECORD_COUNT] = {};
  int nextFrame = 0;
};

// One GS; nothing touches it before main starts.
SoftGs softGsInstance;
// Local memory, mapped on first use (a headless run that draws little touches little of it).
u8* gsMemoryBytes = nullptr;

inline SoftGs& softGs() {
  return softGsInstance;
}

u8* gsMemory() {
  if (gsMemoryBytes == nullptr) gsMemoryBytes = mapZeroedMemory(GS_MEMORY_BYTES);
  return gsMemoryBytes;
}

// The GIF channel's registers in slots 0-7, the DMA controller's in 8-15.
u32 dmaIndex(u32 address) {
  return ((address & 0xF000) == 0xE000 ? 8u : 0u) + ((address >> 4) & 7u);
}

void record(GsEvent event) {
  SoftGs& gs = softGs();
  if (gs.recording) gs.events.push_back(std::move(event));
}

void makeWriter(const DrawContext& ctx, bool blend, PixelWriter* writer) {
  SoftGs& gs = softGs();
  PixelWriter& w = *writer;
  w.memory = gsMemory();
  w.base = bits(ctx.frame, 0, 9) * u64{8192};
  w.rowPixels = bits(ctx.frame, 16, 6) * u64{64};
  w.blend = blend;
  w.clamp = (gs.colclamp & 1) != 0;
  auto input = [](u32 sel) { return static_cast<u8>(sel > BLEND_ZERO ? BLEND_ZERO : sel); };
  w.selA = input(bits(ctx.alpha, 0, 2));
  w.selB = input(bits(ctx.alpha, 2, 2));
  w.selC = static_cast<u8>(bits(ctx.alpha, 4, 2));
  w.selD = input(bits(ctx.alpha, 6, 2));
  for (int i = 0; i < 4; ++i) w.source[i] = static_cast<int>(bits(gs.rgbaq, 8 * i, 8));
  w.coefficient = w.selC == BLEND_C_SOURCE ? w.source[3] : static_cast<int>(bits(ctx.alpha, 32, 8));
  w.mask = bits(ctx.frame, 32, 32);
  for (int i = 0; i < 4; ++i) w.packed[i] = static_cast<u8>(w.source[i]);
  // AFAIL 0 (KEEP) is the only failure mode the system could set; the others write partly.
  bool skip = !passesAlphaTest(ctx.test, static_cast<u32>(w.source[3])) && bits(ctx.test, 12, 2) == 0;
  bool towards =
      w.selA == BLEND_SOURCE && w.selB == BLEND_FRAME && w.selD == BLEND_FRAME && w.selC != BLEND_C_FRAME;
  w.mode = skip          ? WRITE_NOTHING
           : w.mask != 0 ? WRITE_GENERAL
           : !blend      ? WRITE_REPLACE
           : towards     ? WRITE_TOWARDS
                         : WRITE_GENERAL;
  w.x0 = static_cast<int>(bits(ctx.scissor, 0, 11));
  w.x1 = static_cast<int>(bits(ctx.scissor, 16, 11));
  w.y0 = static_cast<int>(bits(ctx.scissor, 32, 11));
  w.y1 = static_cast<int>(bits(ctx.scissor, 48, 11));
  w.offX = static_cast<int>(bits(ctx.xyoffset, 0, 16));
  w.offY = static_cast<int>(bits(ctx.xyoffset, 32, 16));
  // The frame buffer's address stays out: the same drawing into either of two buffers gives the
  // same picture.
  u64 signature = mixHash(0, w.rowPixels);
  for (u64 value :
       {u64{w.mode}, u64{w.clamp}, u64{w.selA}, u64{w.selB}, u64{w.selC}, u64{w.selD},
        static_cast<u64>(w.coefficient), u64{w.mask}, static_cast<u64>(gs.rgbaq), static_cast<u64>(w.x0),
        static_cast<u64>(w.x1), static_cast<u64>(w.y0), static_cast<u64>(w.y1)})
    signature = mixHash(signature, value);
  w.signature = signature;
  if (w.mode == WRITE_TOWARDS) {
    for (int i = 0; i < 3; ++i) {
      for (int frame = 0; frame < 256; ++frame)
        w.towards[i][frame] =
            static_cast<u8>(w.clampChannel(((w.source[i] - frame) * w.coefficient >> 7) + frame));
    }
  }
}

// A register that a pixel writer is worked out from changed: every kept writer is dropped.
void forgetWriters() {
  SoftGs& gs = softGs();
  for (bool& valid : gs.writerValid) valid = false;
  gs.current = nullptr;
}

[[gnu::noinline]] const PixelWriter& findWriter(u32 contextIndex, bool blend) {
  SoftGs& gs = softGs();
  WriterKey key{contextIndex | (blend ? 2u : 0u), gs.rgbaq};
  for (int i = 0; i < WRITER_CACHE_SIZE; ++i) {
    if (gs.writerValid[i] && gs.writerKeys[i] == key) return gs.writers[i];
  }
  int slot = gs.nextWriter;
  gs.nextWriter = (slot + 1) % WRITER_CACHE_SIZE;
  makeWriter(gs.context[contextIndex], blend, &gs.writers[slot]);
  gs.writerKeys[slot] = key;
  gs.writerValid[slot] = true;
  return gs.writers[slot];
}

// Window position of a vertex in whole pixels: (XYZ2 - XYOFFSET) / 16, rounded down.
int toPixel(int coordinate16, int offset16) {
  return (coordinate16 - offset16) >> 4;  // an arithmetic shift rounds down
}

// The GS draws a line from its first vertex up to, not including, its last: one pixel for each
// step along the major axis, the minor axis rounded to the nearest pixel.
void drawLine(const PixelWriter& w, int x0, int y0, int x1, int y1) {
  int dx = x1 - x0, dy = y1 - y0;
  if (dy == 0) {
    // From x0 towards x1, x1 left out, inside the scissor.
    if (y0 < w.y0 || y0 > w.y1) return;
    int first = dx > 0 ? x0 : x1 + 1;
    int last = dx > 0 ? x1 - 1 : x0;
    w.fillSpan(std::max(first, w.x0), std::min(last, w.x1), y0);
    return;
  }
  int steps = std::max(std::abs(dx), std::abs(dy));
  for (int i = 0; i < steps; ++i) {
    int x, y;
    if (std::abs(dx) >= std::abs(dy)) {
      x = x0 + (dx > 0 ? i : -i);
      y = y0 + static_cast<int>((2LL * i * dy + (dy >= 0 ? steps : -steps)) / (2LL * steps));
    } else {
      y = y0 + (dy > 0 ? i : -i);
      x = x0 + static_cast<int>((2LL * i * dx + (dx >= 0 ? steps : -steps)) / (2LL * steps));
    }
    if (w.inside(x, y)) w.plot(x, y);
  }
}

FrameRecord& findFrameRecord(u64 base, u64 rowPixels) {
  SoftGs& gs = softGs();
  for (FrameRecord& record : gs.frames) {
    if (record.used && record.base == base && record.rowPixels == rowPixels) return record;
  }
  FrameRecord& record = gs.frames[gs.nextFrame];
  gs.nextFrame = (gs.nextFrame + 1) % FRAME_RECORD_COUNT;
  record = FrameRecord{true, base, rowPixels, 0, 0};
  return record;
}

// Adds a primitive to the record of the frame buffer it draws into (x0..x1, y0..y1: its vertices in
// window pixels). A primitive that may write into another recorded buffer's rows makes that one
// unknown.
[[gnu::noinline]] void noteDrawing(const PixelWriter& w, u64 type, int x0, int y0, int x1, int y1) {
  SoftGs& gs = softGs();
  u64 reachStart = w.base + static_cast<u64>(w.y0) * w.rowPixels * 4u;
  u64 reachEnd = w.base + static_cast<u64>(w.y1 + 1) * w.rowPixels * 4u;
  FrameRecord& record = findFrameRecord(w.base, w.rowPixels);
  for (FrameRecord& other : gs.frames) {
    if (&other == &record || !other.used || other.rows == 0) continue;
    u64 otherEnd = other.base + static_cast<u64>(other.rows) * other.rowPixels * 4u;
    if (reachStart < otherEnd && other.base < reachEnd) other.rows = 0;
  }
  if (type == 6 && w.mode == WRITE_REPLACE) {
    int left = std::max(std::min(x0, x1), w.x0), right = std::min(std::max(x0, x1) - 1, w.x1);
    int top = std::max(std::min(y0, y1), w.y0), bottom = std::min(std::max(y0, y1) - 1, w.y1);
    if (left == 0 && static_cast<u64>(right + 1) >= w.rowPixels && top == 0 && bottom >= 0) {
      // Everything before the fill is covered up from the top row down.
      record.rows = bottom + 1;
      record.hash = 0;
    }
  }
  u64 hash = mixHash(record.hash, w.signature);
  for (int value : {static_cast<int>(type), x0, y0, x1, y1}) hash = mixHash(hash, static_cast<u64>(value));
  record.hash = hash;
}

[[gnu::noinline]] void drawPrimitive() {
  SoftGs& gs = softGs();
  if (gs.current == nullptr) {
    // With PRMODECONT 0 the attributes (all but the primitive type) come from PRMODE instead.
    u64 attributes = (gs.prmodecont & 1) ? gs.prim : gs.other[0x1B];
    gs.current = &findWriter(bits(attributes, 9, 1), bits(attributes, 6, 1) != 0);
  }
  const PixelWriter& w = *gs.current;
  if (w.mode == WRITE_NOTHING) return;
  int x0 = toPixel(gs.vertices[0].x16, w.offX), y0 = toPixel(gs.vertices[0].y16, w.offY);
  if (gs.tracking) {
    bool point = (gs.prim & 7) == 0;  // a point's second vertex is left from an earlier primitive
    noteDrawing(w, gs.prim & 7, x0, y0, point ? x0 : toPixel(gs.vertices[1].x16, w.offX),
                point ? y0 : toPixel(gs.vertices[1].y16, w.offY));
  }
  switch (gs.prim & 7) {
    case 0:
      if (w.inside(x0, y0)) w.plot(x0, y0);
      break;
    case 1:
      drawLine(w, x0, y0, toPixel(gs.vertices[1].x16, w.offX), toPixel(gs.vertices[1].y16, w.offY));
      break;
    case 6: {
      int x1 = toPixel(gs.vertices[1].x16, w.offX), y1 = toPixel(gs.vertices[1].y16, w.offY);
      int left = std::max(std::min(x0, x1), w.x0), right = std::min(std::max(x0, x1) - 1, w.x1);
      int top = std::max(std::min(y0, y1), w.y0), bottom = std::min(std::max(y0, y1) - 1, w.y1);
      for (int y = top; y <= bottom; ++y) w.fillSpan(left, right, y);
      break;
    }
    default:
      // Triangles, strips and fans: the system never draws them.
      break;
  }
}

int verticesNeeded(u64 prim) {
  switch (bits(prim, 0, 3)) {
    case 0:
      return 1;
    case 1:
    case 2:
    case 6:
      return 2;
    case 7:
      return 0;
    default:
      return 3;
  }
}

// Registers that change no drawing in progress: the contexts, PRMODECONT, COLCLAMP, DTHE.
[[gnu::noinline]] void writeStateRegister(u64 address, u64 value) {
  SoftGs& gs = softGs();
  switch (address) {
    case 0x18:
    case 0x19:
      gs.context[address - 0x18].xyoffset = value;
      forgetWriters();
      break;
    case 0x1A:
      gs.prmodecont = value;
      gs.current = nullptr;
      break;
    case 0x1B:
      gs.current = nullptr;  // PRMODE
      break;
    case 0x40:
    case 0x41:
      gs.context[address - 0x40].scissor = value;
      forgetWriters();
      break;
    case 0x42:
    case 0x43:
      gs.context[address - 0x42].alpha = value;
      forgetWriters();
      break;
    case 0x45:
      gs.dthe = value;
      break;  // dithering changes nothing in a 32-bit frame buffer
    case 0x46:
      gs.colclamp = value;
      forgetWriters();
      break;
    case 0x47:
    case 0x48:
      gs.context[address - 0x47].test = value;
      forgetWriters();
      break;
    case 0x4C:
    case 0x4D:
      gs.context[address - 0x4C].frame = value;
      forgetWriters();
      break;
    case 0x4E:
    case 0x4F:
      gs.context[address - 0x4E].zbuf = value;
      break;
    default:
      break;
  }
}

// PRIM, RGBAQ and the vertices come with every primitive and are taken here; the rest of the
// registers go to writeStateRegister.
inline void writeRegister(u64 address, u64 value) {
  SoftGs& gs = softGs();
  address &= 0x7F;
  if ((address & ~u64{0x09}) == 0x04) {  // XYZF2, XYZ2, XYZF3, XYZ3
    int needed = gs.primVertices;
    if (needed == 0) return;
    int count = gs.vertexCount >= 2 ? 0 : gs.vertexCount;
    gs.vertices[count] = {static_cast<int>(value & 0xFFFF), static_cast<int>((value >> 16) & 0xFFFF)};
    ++count;
    if (count >= needed) {
      count = 0;
      gs.vertexCount = 0;
      // XYZ2 and XYZF2 kick the primitive off; XYZ3 and XYZF3 complete it without drawing.
      if (address <= 0x05) drawPrimitive();
    }
    gs.vertexCount = count;
  } else if (address == 0x00) {
    if (value != gs.prim) {
      gs.current = nullptr;
      gs.prim = value;
      gs.primVertices = verticesNeeded(value);
    }
    gs.vertexCount = 0;
  } else if (address == 0x01) {
    if (value != gs.rgbaq) gs.current = nullptr;
    gs.rgbaq = value;  // the pixel writers are kept by colour
  } else {
    gs.other[address] = value;
    writeStateRegister(address, value);
  }
}

// The A+D writes of one drawing call as the drawing code sends them: PRIM, RGBAQ, then exactly the
// XYZ2 vertices the primitive needs. The same writes as writeRegister would make, with the vertices
// stored at once; false (nothing written) for any other form.
bool writeDrawingPacket(const u64* at, u32 nloop) {
  SoftGs& gs = softGs();
  if (nloop < 3 || nloop > 4 || (at[1] & 0x7F) != 0x00 || (at[3] & 0x7F) != 0x01) return false;
  for (u32 i = 2; i < nloop; ++i) {
    if ((at[2 * i + 1] & 0x7F) != 0x05) return false;
  }
  writeRegister(0x00, at[0]);
  writeRegister(0x01, at[2]);
  if (static_cast<u32>(gs.primVertices) != nloop - 2) {
    for (u32 i = 2; i < nloop; ++i) writeRegister(0x05, at[2 * i]);
    return true;
  }
  for (u32 i = 2; i < nloop; ++i) {
    u64 value = at[2 * i];
    gs.vertices[i - 2] = {static_cast<int>(value & 0xFFFF), static_cast<int>((value >> 16) & 0xFFFF)};
  }
  drawPrimitive();
  gs.vertexCount = 0;
  return true;
}

// Walks GIF tags; nothing is read beyond the qwords given.
void runPacket(const u64* data, u32 qwords) {
  u32 q = 0;
  while (q < qwords) {
    u64 tagLow = data[2 * q], tagHigh = data[2 * q + 1];
    ++q;
    // EOP ends one GIF packet; a transfer holds as many packets as its quadwords.
    u32 nloop = bits(tagLow, 0, 15);
    if (bits(tagLow, 46, 1)) writeRegister(0x00, bits(tagLow, 47, 11));
    u32 flg = bits(tagLow, 58, 2);
    u32 nreg = bits(tagLow, 60, 4);
    if (nreg == 0) nreg = 16;
    if (flg == 0 && nreg == 1 && (tagHigh & 0xF) == 0xE) {
      // A+D only, the form the drawing code sends: one register write a quadword.
      u32 count = std::min(nloop, qwords - q);
      if (count == nloop && writeDrawingPacket(data + 2 * q, nloop)) {
        q += nloop;
        continue;
      }
      for (const u64 *at = data + 2 * q, *end = at + 2 * count; at < end; at += 2)
        writeRegister(at[1], at[0]);
      q += count;
      if (count < nloop) return;
    } else if (flg == 0) {
      for (u32 loop = 0; loop < nloop; ++loop) {
        for (u32 r = 0; r < nreg; ++r) {
          if (q >= qwords) return;
          u64 low = data[2 * q], high = data[2 * q + 1];
          ++q;
          switch (static_cast<u32>((tagHigh >> (4 * r)) & 0xF)) {
            case 0x0:
              writeRegister(0x00, low & 0x7FF);
              break;
            case 0x1:
              writeRegister(0x01, bits(low, 0, 8) | static_cast<u64>(bits(low, 32, 8)) << 8 |
                                      static_cast<u64>(bits(high, 0, 8)) << 16 |
                                      static_cast<u64>(bits(high, 32, 8)) << 24);
              break;
            case 0x5:
              writeRegister(bits(high, 47, 1) ? 0x0D : 0x05, bits(low, 0, 16) |
                                                                 static_cast<u64>(bits(low, 32, 16)) << 16 |
                                                                 (high & 0xFFFFFFFF0) << 28);
              break;
            case 0xE:
              writeRegister(high & 0xFF, low);
              break;
            default:
              break;
          }
        }
      }
    } else if (flg == 1) {
      // REGLIST: two registers a quadword.
      u32 words = nloop * nreg;
      for (u32 i = 0; i < words; ++i) {
        u32 quad = q + i / 2;
        if (quad >= qwords) return;
        u32 reg = static_cast<u32>((tagHigh >> (4 * (i % nreg))) & 0xF);
        u64 value = data[2 * quad + (i % 2)];
        if (reg == 0x0 || reg == 0x1 || reg == 0x5) writeRegister(reg, value);
      }
      q += (words + 1) / 2;
    } else {
      q += nloop;  // IMAGE data: the system sends no textures
    }
  }
}

}  // namespace

void writeGsPrivileged(int reg, u64 value) {
  SoftGs& gs = softGs();
  record({GS_EVENT_PRIVILEGED, static_cast<u32>(reg), value, {}});
  if (reg < 0 || reg > GS_REG_CSR) return;
  if (reg == GS_REG_CSR) {
    if (value & GS_CSR_VSINT) gs.vsyncPending = false;
    if (value & GS_CSR_RESET) {
      std::memset(gs.context, 0, sizeof gs.context);
      gs.prim = gs.rgbaq = 0;
      gs.primVertices = verticesNeeded(0);
      gs.vertexCount = 0;
      forgetWriters();
    }
    return;
  }
  gs.privileged[reg] = value;
}

u64 readGsCsr() {
  SoftGs& gs = softGs();
  record({GS_EVENT_CSR_READ, 0, 0, {}});
  if (!gs.vsyncPending) {
    waitForVerticalBlank();
    gs.vsyncPending = true;
  }
  return GS_CSR_VSINT;
}

void setGsCrt(int interlace, int videoMode, int ffmode) {
  openOutput();
  record({GS_EVENT_SET_CRT,
          0,
          static_cast<u64>(interlace & 0xFF) | static_cast<u64>(videoMode & 0xFF) << 8 |
              static_cast<u64>(ffmode & 0xFF) << 16,
          {}});
}

void putGsImr(u64 mask) {
  record({GS_EVENT_PUT_IMR, 0, mask, {}});
}
void flushDataCache() {
  record({GS_EVENT_FLUSH_CACHE, 0, 0, {}});
}
void flushDataCacheInInterrupt() {
  record({GS_EVENT_FLUSH_CACHE, 1, 0, {}});
}

void writeDmaRegister(u32 address, u32 value) {
  record({GS_EVENT_DMA, address, value, {}});
  softGs().dmaRegisters[dmaIndex(address)] = value;
}

u32 readDmaRegister(u32 address) {
  // The software GS takes every packet at once: the channel is idle whenever it is asked.
  u32 value = softGs().dmaRegisters[dmaIndex(address)];
  if (address == DMA_D2_CHCR) value &= ~DMA_CHCR_STR;
  record({GS_EVENT_DMA_READ, address, value, {}});
  return value;
}

void startGifTransfer(const void* packet, u32 qwords) {
  SoftGs& gs = softGs();
  writeDmaRegister(DMA_D2_QWC, qwords);
  writeDmaRegister(DMA_D2_MADR, static_cast<u32>(reinterpret_cast<uintptr_t>(packet)) & 0x7FFFFFF0u);
  writeDmaRegister(DMA_D2_CHCR, DMA_CHCR_SEND_NORMAL);
  const u64* data = static_cast<const u64*>(packet);
  if (gs.recording)
    record({GS_EVENT_PACKET, 0, qwords, std::vector<u64>(data, data + 2 * static_cast<size_t>(qwords))});
  runPacket(data, qwords);
  gs.dmaRegisters[dmaIndex(DMA_D2_CHCR)] &= ~DMA_CHCR_STR;
}

void startGsRecording() {
  softGs().events.clear();
  softGs().recording = true;
}

void stopGsRecording() {
  softGs().recording = false;
}

const std::vector<GsEvent>& gsRecordedEvents() {
  return softGs().events;
}

std::vector<GsRegisterWrite> gsRecordedRegisterWrites() {
  std::vector<GsRegisterWrite> writes;
  for (const GsEvent& event : softGs().events) {
    if (event.kind != GS_EVENT_PACKET) continue;
    const std::vector<u64>& q = event.qwords;
    size_t i = 0;
    while (i + 1 < q.size()) {
      u32 nloop = bits(q[i], 0, 15);
      i += 2;
      for (u32 n = 0; n < nloop && i + 1 < q.size(); ++n, i += 2) writes.push_back({q[i + 1], q[i]});
    }
  }
  return writes;
}

void resetSoftwareGs() {
  SoftGs& gs = softGs();
  bool recording = gs.recording;
  std::vector<GsEvent> events = std::move(gs.events);
  bool tracking = gs.tracking;
  gs = SoftGs{};
  if (gsMemoryBytes != nullptr) clearMappedMemory(gsMemoryBytes, GS_MEMORY_BYTES);
  gs.recording = recording;
  gs.tracking = tracking;
  gs.events = std::move(events);
}

u32 readGsPixel(u32 base, int width, int x, int y) {
  u64 offset = base + (static_cast<u64>(y) * static_cast<u64>(width) + static_cast<u64>(x)) * 4u;
  if (x < 0 || y < 0 || offset + 4 > GS_MEMORY_BYTES) return 0;
  const u8* p = gsMemory() + offset;
  return readLe32(p);
}

u32 displayedFrameBase() {
  return bits(softGs().privileged[GS_REG_DISPFB2], 0, 9);
}

namespace {

// Where the picture on display comes from and where it goes on the TV picture.
struct DisplayedPicture {
  u32 base;
  int rowPixels;
  int width;  // frame-buffer pixels shown of each line
  int lines;  // frame-buffer lines shown
  bool fullHeight;
  int shiftX, shiftY;
};

DisplayedPicture findDisplayedPicture() {
  SoftGs& gs = softGs();
  u64 dispfb = gs.privileged[GS_REG_DISPFB2];
  u64 display = gs.privileged[GS_REG_DISPLAY2];
  u64 smode2 = gs.privileged[GS_REG_SMODE2];
  DisplayedPicture picture{};
  picture.base = bits(dispfb, 0, 9) * 8192u;
  picture.rowPixels = static_cast<int>(bits(dispfb, 9, 6)) * 64;
  int magH = static_cast<int>(bits(display, 23, 4));
  // DW + 1 clocks are shown; a pixel whose first clock lies inside them is shown (640 pixels of
  // four clocks for DW 2556, the last of them cut to one clock on the console).
  int shownWidth = (static_cast<int>(bits(display, 32, 12)) + 1 + magH) / (magH + 1);
  int shownHeight = static_cast<int>(bits(display, 44, 11)) + 1;
  picture.width = std::min(shownWidth, picture.rowPixels);
  // Field mode of an interlaced picture shows every line of the frame buffer; frame mode and a
  // non-interlaced picture show half as many lines, each on two lines of the TV picture.
  picture.fullHeight = (smode2 & 3) == 1;
  picture.lines =
      picture.fullHeight ? std::min(shownHeight, TV_HEIGHT) : std::min(shownHeight, TV_HEIGHT) / 2;
  // Position: the default display position (160, 55) puts the picture at the TV's top left.
  picture.shiftX = static_cast<int>(bits(display, 0, 12)) / (magH + 1) - TV_DEFAULT_POS_X;
  picture.shiftY = (static_cast<int>(bits(display, 12, 11)) - TV_DEFAULT_POS_Y) * 2;
  return picture;
}

}  // namespace

void renderDisplayedPicture(std::vector<u8>* rgb) {
  rgb->assign(static_cast<size_t>(TV_WIDTH) * TV_HEIGHT * 3, 0);
  DisplayedPicture picture = findDisplayedPicture();
  if (picture.rowPixels == 0) return;
  // The columns that land on the TV picture.
  int firstX = std::max(0, -picture.shiftX);
  int endX = std::min(picture.width, TV_WIDTH - picture.shiftX);
  const u8* memory = gsMemory();
  for (int line = 0; line < picture.lines; ++line) {
    u64 rowStart = picture.base + static_cast<u64>(line) * static_cast<u64>(picture.rowPixels) * 4u;
    int repeat = picture.fullHeight ? 1 : 2;
    for (int r = 0; r < repeat; ++r) {
      int ty = (picture.fullHeight ? line : line * 2 + r) + picture.shiftY;
      if (ty < 0 || ty >= TV_HEIGHT) continue;
      u8* out = rgb->data() + (static_cast<size_t>(ty) * TV_WIDTH + (firstX + picture.shiftX)) * 3;
      for (int x = firstX; x < endX; ++x, out += 3) {
        u64 offset = rowStart + static_cast<u64>(x) * 4u;
        if (offset + 4 > GS_MEMORY_BYTES) break;  // past the end of local memory: left black
        std::memcpy(out, memory + offset, 3);
      }
    }
  }
}

void trackDisplayedPicture(bool on) {
  SoftGs& gs = softGs();
  gs.tracking = on;
  for (FrameRecord& record : gs.frames) record = FrameRecord{};
}

bool findDisplayedSignature(u64* signature) {
  SoftGs& gs = softGs();
  DisplayedPicture picture = findDisplayedPicture();
  for (const FrameRecord& record : gs.frames) {
    if (!record.used || record.base != picture.base ||
        record.rowPixels != static_cast<u64>(picture.rowPixels))
      continue;
    if (record.rows == 0 || picture.lines > record.rows) return false;
    u64 hash = record.hash;
    constexpr u64 DISPFB_FBP_BITS = 0x1FF;  // which buffer is shown: its record says what it holds
    hash = mixHash(hash, gs.privileged[GS_REG_DISPFB2] & ~DISPFB_FBP_BITS);
    for (int reg : {GS_REG_PMODE, GS_REG_SMODE2, GS_REG_DISPLAY2}) hash = mixHash(hash, gs.privileged[reg]);
    *signature = hash;
    return true;
  }
  return false;
}
