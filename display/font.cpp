// Fonts: FONTX2 images in memory, from a font file on any device or built from rom0:KROM.
#include "display/font.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/krom_layout.h"
#include "display/layout.h"
#include "platform/devices.h"
#include "platform/fileio.h"
#include "platform/xio.h"
#include "start/device_files.h"
#include "start/partitions.h"

LoadedFont asciiFont;
LoadedFont kanjiFont;
FontParams fontParams;

namespace {

constexpr const char* ROM_FONT_PATH = "rom0:KROM";
constexpr int FONT_CODE_SINGLE = 0;
constexpr int FONT_CODE_DOUBLE = 1;
constexpr int ROM_ASCII_IMAGE_BYTES = FONTX2_HEADER_BYTES + 256 * ROM_ASCII_GLYPH_BYTES;  // 3,857
// The ROM's single-byte glyphs land at this image offset. It is one byte past where glyph 0x21
// starts (17 + 0x21 x 15 = 0x200), so each glyph's first byte is the previous glyph's last row;
// the ROM font file is made with a blank last row, which the renderer shows as the top rows.
constexpr int ROM_ASCII_IMAGE_OFFSET = 0x201;
constexpr int ROM_KANJI_HEADER_BYTES = 18 + 4 * ROM_KANJI_BLOCK_COUNT;  // 222
constexpr int ROM_KANJI_IMAGE_BYTES = ROM_KANJI_HEADER_BYTES + ROM_KANJI_BYTES;
constexpr int PATH_BYTES = 1025;

bool isExactly(const char* name, const char* expected) {
  return std::strcmp(name, expected) == 0;
}

void releaseFont(LoadedFont* font) {
  delete[] font->image;
  *font = LoadedFont{};
}

void writeHeader(u8* image, const char* fontName, int width, int height, int codeType) {
  std::memcpy(image, "FONTX2", 6);
  std::memset(image + 6, 0, FONT_NAME_BYTES);
  std::memcpy(image + 6, fontName, std::strlen(fontName));
  image[14] = static_cast<u8>(width);
  image[15] = static_cast<u8>(height);
  image[16] = static_cast<u8>(codeType);
}

// Reads exactly size bytes from the file's current position; false when it cannot.
bool readExactly(int fd, u8* buffer, int size) {
  int done = 0;
  while (done < size) {
    int n = readFile(fd, buffer + done, size - done);
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Builds the image of the built-in font from rom0:KROM; nullptr when it cannot.
u8* buildRomImage(bool kanji, int* imageSize) {
  int fd = openFile(ROM_FONT_PATH, FIO_O_RDONLY);
  if (fd < 0) return nullptr;
  int size = kanji ? ROM_KANJI_IMAGE_BYTES : ROM_ASCII_IMAGE_BYTES;
  u8* image = new (std::nothrow) u8[static_cast<size_t>(size)]();
  if (image == nullptr) {
    closeFile(fd);
    return nullptr;
  }
  bool ok;
  if (kanji) {
    ok = readExactly(fd, image + ROM_KANJI_HEADER_BYTES, ROM_KANJI_BYTES);
  } else {
    ok = seekFile(fd, ROM_ASCII_OFFSET, FIO_SEEK_SET) == ROM_ASCII_OFFSET &&
         readExactly(fd, image + ROM_ASCII_IMAGE_OFFSET, ROM_ASCII_BYTES);
  }
  closeFile(fd);
  // A short or unreadable ROM font file is no font: its glyphs would be partly missing.
  if (!ok) {
    delete[] image;
    return nullptr;
  }
  if (kanji) {
    writeHeader(image, "KROM_k", 16, 15, FONT_CODE_DOUBLE);
    image[17] = ROM_KANJI_BLOCK_COUNT;
    for (int i = 0; i < ROM_KANJI_BLOCK_COUNT; ++i) {
      u8* entry = image + 18 + 4 * i;
      entry[0] = static_cast<u8>(romKanjiBlocks[i].first);
      entry[1] = static_cast<u8>(romKanjiBlocks[i].first >> 8);
      entry[2] = static_cast<u8>(romKanjiBlocks[i].last);
      entry[3] = static_cast<u8>(romKanjiBlocks[i].last >> 8);
    }
  } else {
    writeHeader(image, "KROM", 8, 15, FONT_CODE_SINGLE);
  }
  *imageSize = size;
  return image;
}

// The header fields every font needs before any glyph can be found; a file too short for them, or
// whose block table runs past its end, is refused.
bool fillInfo(const u8* image, int size, int codeType, FontInfo* info) {
  if (size < FONTX2_HEADER_BYTES || std::memcmp(image, "FONTX2", 6) != 0 || image[16] != codeType)
    return false;
  *info = FontInfo{};
  std::memcpy(info->name, image + 6, FONT_NAME_BYTES);
  info->name[FONT_NAME_BYTES] = '\0';
  info->width = image[14];
  info->height = image[15];
  info->glyphBytes = ((info->width - 1) / 8 + 1) * info->height;
  if (codeType == FONT_CODE_SINGLE) {
    info->blockCount = 0;
    info->dataOffset = FONTX2_HEADER_BYTES;
  } else {
    if (size < 18) return false;
    info->blockCount = image[17];
    info->dataOffset = 18 + 4 * info->blockCount;
    if (info->dataOffset > size) return false;
  }
  return true;
}

int loadFont(LoadedFont* font, const char* name, int codeType) {
  if (font->loaded || font->image != nullptr) releaseFont(font);
  int size = 0;
  u8* image = nullptr;
  if (isExactly(name, ROM_FONT_PATH) || isExactly(name, "systemfont")) {
    image = buildRomImage(codeType == FONT_CODE_DOUBLE, &size);
  } else {
    // "mc:" names try card 0, then card 1.
    char path[PATH_BYTES];
    if (name[0] != '\0' && searchCardPath(name, path, sizeof path, isFontFile) == 0) {
      image = readDeviceFile(path, &size);
    }
  }
  return image == nullptr ? -1 : installFontImage(font, image, size);
}

// Reads the first 17 bytes of a file opened with the given calls; -1 when it is empty or short.
template <typename Seek, typename Read>
bool readProbe(int fd, Seek seek, Read read, u8* head) {
  int size = seek(fd, 0, FIO_SEEK_END);
  if (size <= 0 || seek(fd, 0, FIO_SEEK_SET) != 0) return false;
  int got = 0;
  while (got < FONTX2_HEADER_BYTES) {
    int n = read(fd, head + got, FONTX2_HEADER_BYTES - got);
    if (n <= 0) break;
    got += n;
  }
  return got >= 6;
}

}  // namespace

int installFontImage(LoadedFont* font, u8* image, int size) {
  if (font->loaded || font->image != nullptr) releaseFont(font);
  FontInfo info;
  if (!fillInfo(image, size, font == &kanjiFont ? FONT_CODE_DOUBLE : FONT_CODE_SINGLE, &info)) {
    delete[] image;
    return -1;
  }
  font->image = image;
  font->imageSize = size;
  font->info = info;
  font->loaded = true;
  updateLayoutMetrics();
  return 0;
}

int loadAsciiFont(const char* name) {
  return loadFont(&asciiFont, name, FONT_CODE_SINGLE);
}
int loadKanjiFont(const char* name) {
  return loadFont(&kanjiFont, name, FONT_CODE_DOUBLE);
}
void unloadAsciiFont() {
  releaseFont(&asciiFont);
}
void unloadKanjiFont() {
  releaseFont(&kanjiFont);
}

int isFontFile(const char* path) {
  u8 head[FONTX2_HEADER_BYTES] = {};
  if (findPathDevice(path) == DEVICE_HDD0) {
    // "hdd0:/PARTITION/path": mount the partition on pfs0: and look inside.
    char partition[PARTITION_DEVICE_SIZE];
    char filePath[UNIT_PATH_SIZE];
    if (splitHddPath(path, nullptr, partition, sizeof partition, filePath, sizeof filePath) < 0) return -1;
    // A partition the browser left on "pfs0:" gives way; else the unit is busy and the font is
    // taken for missing.
    unmountUnit("pfs0:");
    if (mountUnit("pfs0:", partition, XIO_MOUNT_READONLY) < 0) return -1;
    int fd = openXioFile(filePath, FIO_O_RDONLY, 0x1FF);
    if (fd < 0) {
      unmountUnit("pfs0:");
      return -1;
    }
    bool ok = readProbe(fd, seekXioFile, readXioFile, head);
    closeXioFile(fd);
    unmountUnit("pfs0:");
    if (!ok) return -1;
  } else if (isDeviceKindPath(path, DEVICE_KIND_CARD) || isDeviceKindPath(path, DEVICE_KIND_USB) ||
             isDeviceKindPath(path, DEVICE_KIND_DISC)) {
    int fd = openFile(path, FIO_O_RDONLY);
    if (fd < 0) return -1;
    bool ok = readProbe(fd, seekFile, readFile, head);
    closeFile(fd);
    if (!ok) return -1;
  } else {
    return 0;
  }
  return std::memcmp(head, "FONTX2", 6) == 0 ? 1 : -1;
}

// The spacing parameters by kind.
constexpr s32 FontParams::*FONT_PARAM_FIELDS[] = {
    &FontParams::char_margin,       &FontParams::line_margin,      &FontParams::ascii_margin_top,
    &FontParams::ascii_margin_left, &FontParams::aanji_margin_top, &FontParams::aanji_margin_left,
};
constexpr int FONT_PARAM_COUNT = sizeof FONT_PARAM_FIELDS / sizeof FONT_PARAM_FIELDS[0];

int setFontParam(int kind, int value) {
  if (kind < 0 || kind >= FONT_PARAM_COUNT) return -1;
  // Clamped so that the layout's sums stay small numbers and its rows and texts on the screen.
  fontParams.*FONT_PARAM_FIELDS[kind] = value < -FONT_MARGIN_LIMIT  ? -FONT_MARGIN_LIMIT
                                        : value > FONT_MARGIN_LIMIT ? FONT_MARGIN_LIMIT
                                                                    : value;
  // The two margins the layout metrics depend on.
  if (kind == FONT_PARAM_CHAR_MARGIN || kind == FONT_PARAM_LINE_MARGIN) updateLayoutMetrics();
  return 0;
}

int getFontParam(int kind) {
  if (kind < 0 || kind >= FONT_PARAM_COUNT) return -1;
  return fontParams.*FONT_PARAM_FIELDS[kind];
}
