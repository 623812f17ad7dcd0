// libFuzzer target for the font loaders: any bytes as a font image (as they are, and behind a
// "FONTX2" signature so that the checks get past it), taken as both font kinds and then drawn with
// every single-byte code and a spread of double-byte codes. The images stay in memory: no file is
// written per input.
#include <cstring>
#include <string>

#include "config/settings.h"
#include "display/font.h"
#include "display/gs.h"
#include "display/screen.h"
#include "display/text.h"
#include "platform/iop.h"
#include "platform/session/console.h"
#include "platform/types.h"

namespace {

Settings fuzzSettings;
std::string singles;
std::string doubles;

void prepare() {
  hostOptions.headless = true;
  setDefaultSettings(&fuzzSettings);
  fuzzSettings.flicker_control = 0;
  currentSettings = &fuzzSettings;
  setupScreen(0);
  for (int code = 1; code < 256; ++code) {
    if (code < 0x81 || (code > 0x9F && code < 0xE0)) singles += static_cast<char>(code);
  }
  for (int lead = 0x81; lead <= 0xFF; lead += 5) {
    for (int trail = 0x40; trail <= 0xFF; trail += 11) {
      doubles += static_cast<char>(lead);
      doubles += static_cast<char>(trail);
    }
  }
}

// A new[] copy of prefix and data, as a font file read would give it.
u8* copyImage(const u8* prefix, size_t prefixSize, const u8* data, size_t size) {
  u8* image = new u8[prefixSize + size + 1];
  if (prefixSize > 0) std::memcpy(image, prefix, prefixSize);
  if (size > 0) std::memcpy(image + prefixSize, data, size);
  return image;
}

void installAndDraw(const u8* prefix, size_t prefixSize, const u8* data, size_t size) {
  int imageSize = static_cast<int>(prefixSize + size);
  installFontImage(&asciiFont, copyImage(prefix, prefixSize, data, size), imageSize);
  installFontImage(&kanjiFont, copyImage(prefix, prefixSize, data, size), imageSize);
  drawText(singles.c_str(), 0, 0, 0xFFFFFF, 1);
  drawText(doubles.c_str(), 0, 0, 0xFFFFFF, 1);
  gsFlush();
  unloadAsciiFont();
  unloadKanjiFont();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static bool prepared = (prepare(), true);
  (void)prepared;
  if (size > (1 << 20)) return 0;
  static const u8 SIGNATURE[] = {'F', 'O', 'N', 'T', 'X', '2'};
  installAndDraw(nullptr, 0, data, size);
  installAndDraw(SIGNATURE, sizeof SIGNATURE, data, size);
  return 0;
}
