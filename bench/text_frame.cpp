// One frame of dense text, headless: 16 rows of 56 characters with bold and flicker control on,
// the packets built by the text renderer and rasterised by the software GS.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "config/settings.h"
#include "display/font.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/screen.h"
#include "display/text.h"
#include "platform/session/console.h"

namespace {

Settings benchSettings;

// A console folder holding just the build's ROM font.
bool prepareConsole() {
  std::filesystem::path console = std::filesystem::temp_directory_path() / "kelp-bench-console";
  std::filesystem::create_directories(console / "rom0");
  std::error_code error;
  std::filesystem::copy_file(std::filesystem::path(KELP_BUILD_DIR) / "fonts" / "KROM",
                             console / "rom0" / "KROM", std::filesystem::copy_options::overwrite_existing,
                             error);
  hostOptions.headless = true;
  return !error && openConsole(console.string()) == 0;
}

void textFrame(benchmark::State& state) {
  if (!prepareConsole()) {
    state.SkipWithError("no console with a ROM font");
    return;
  }
  setDefaultSettings(&benchSettings);
  benchSettings.font_bold = 1;
  benchSettings.flicker_control = 1;
  currentSettings = &benchSettings;
  if (loadAsciiFont("systemfont") < 0 || loadKanjiFont("systemfont") < 0) {
    state.SkipWithError("the ROM font does not load");
    return;
  }
  setFontParam(FONT_PARAM_CHAR_MARGIN, benchSettings.char_margin);
  setFontParam(FONT_PARAM_LINE_MARGIN, benchSettings.line_margin);
  setupScreen(0);

  // Half English, half Japanese rows of 56 character cells.
  std::string english;
  for (int i = 0; i < 56; ++i) english += static_cast<char>('!' + (i * 7) % 94);
  std::string japanese;
  for (int i = 0; i < 28; ++i) {
    japanese += static_cast<char>(0x88 + i % 8);
    japanese += static_cast<char>(0x9F + i);
  }
  for (auto _ : state) {
    clearScreen(benchSettings.color_background);
    for (int row = 0; row < 16; ++row) {
      const std::string& text = row % 2 ? japanese : english;
      drawText(text.c_str(), 20, topMargin + (3 + row) * lineHeight, benchSettings.color_normal_text, 1);
    }
    drawHeader("Dense text", "16 rows of 56 characters");
    presentFrame();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  currentSettings = nullptr;
}

BENCHMARK(textFrame)->Unit(benchmark::kMillisecond);

}  // namespace
