// libFuzzer target for the font loaders: any bytes as a font file on a memory card (as they are,
// and behind a "FONTX2" signature so that the loaders get past it), loaded as both font kinds and
// then drawn with every single-byte code and a spread of double-byte codes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "config/settings.h"
#include "display/font.h"
#include "display/gs.h"
#include "display/screen.h"
#include "display/text.h"
#include "platform/iop.h"
#include "platform/session/console.h"

namespace {

std::filesystem::path fuzzConsole;
Settings fuzzSettings;

void prepare() {
  fuzzConsole =
      std::filesystem::temp_directory_path() / ("kelp-fuzz-fonts-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(fuzzConsole / "mc0");
  std::filesystem::create_directories(fuzzConsole / "rom0");
  hostOptions.headless = true;
  if (openConsole(fuzzConsole.string()) != 0) std::abort();
  for (const char* module : {"rom0:SIO2MAN", "rom0:MCMAN", "rom0:MCSERV"}) loadModuleFile(module, 0, nullptr);
  setDefaultSettings(&fuzzSettings);
  fuzzSettings.flicker_control = 0;
  currentSettings = &fuzzSettings;
  setupScreen(0);
}

}  // namespace

namespace {

void loadAndDraw(const unsigned char* prefix, size_t prefixSize, const unsigned char* data, size_t size) {
  std::filesystem::path file = fuzzConsole / "mc0" / "F.FNT";
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(prefix, 1, prefixSize, out);
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  isFontFile("mc0:/F.FNT");
  loadAsciiFont("mc0:/F.FNT");
  loadKanjiFont("mc0:/F.FNT");
  std::string singles;
  for (int code = 1; code < 256; ++code) {
    if (code < 0x81 || (code > 0x9F && code < 0xE0)) singles += static_cast<char>(code);
  }
  drawText(singles.c_str(), 0, 0, 0xFFFFFF, 1);
  std::string doubles;
  for (int lead = 0x81; lead <= 0xFF; lead += 3) {
    for (int trail = 0x40; trail <= 0xFF; trail += 7) {
      doubles += static_cast<char>(lead);
      doubles += static_cast<char>(trail);
    }
  }
  drawText(doubles.c_str(), 0, 0, 0xFFFFFF, 1);
  gsFlush();
  unloadAsciiFont();
  unloadKanjiFont();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool prepared = (prepare(), true);
  (void)prepared;
  static const unsigned char SIGNATURE[] = {'F', 'O', 'N', 'T', 'X', '2'};
  loadAndDraw(nullptr, 0, data, size);
  loadAndDraw(SIGNATURE, sizeof SIGNATURE, data, size);
  return 0;
}
