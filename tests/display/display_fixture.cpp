/*
 * Gives each display test an emulated console in a scratch folder with default settings and the
 * ROM font, then decodes what the GS was sent into values a test can compare. SetUp leaves the
 * screen unconfigured, and setUpScreen does that for tests that draw. The recorded helpers read
 * one shared recording of submitted packets, so a test must flush its drawing before it asks for
 * primitives or register writes.
 */
#include "tests/display/display_fixture.h"

#include "display/font.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/screen.h"
#include "platform/iop.h"
#include "platform/session/console.h"
#include "start/module_images.h"

void DisplayTest::SetUp() {
  TempFolderTest::SetUp();
  if (HasFatalFailure()) return;
  for (const char* device : {"rom0", "mc0", "mc1", "mass", "host"}) makeHostFolder(device);
  std::filesystem::copy_file(std::filesystem::path(KELP_BUILD_DIR) / "fonts" / "KROM",
                             folder / "rom0" / "KROM");
  ASSERT_EQ(openConsole(folder.string()), 0);
  // Memory cards answer once the serial and memory-card modules are resident.
  for (const char* module : {"rom0:SIO2MAN", "rom0:MCMAN", "rom0:MCSERV"}) loadModuleFile(module, 0, nullptr);
  // And the USB device once its two drivers are.
  for (ModuleImageId id : {IMAGE_USBD, IMAGE_USB_MASS}) {
    ModuleImage image = findModuleImage(id);
    int moduleResult = 0;
    loadModuleImage(image.bytes, image.size, 0, nullptr, &moduleResult);
  }
  hostOptions.headless = true;

  setDefaultSettings(&settings);
  // The global points into this fixture, so TearDown has to clear it before the object goes away.
  currentSettings = &settings;
  unloadAsciiFont();
  unloadKanjiFont();
  ASSERT_EQ(loadAsciiFont("systemfont"), 0);
  ASSERT_EQ(loadKanjiFont("systemfont"), 0);
  // All six spacing kinds are zeroed first because they are global and would carry over from an
  // earlier test.
  for (int kind = 0; kind <= 5; ++kind) setFontParam(kind, 0);
  setFontParam(FONT_PARAM_CHAR_MARGIN, settings.char_margin);
  setFontParam(FONT_PARAM_LINE_MARGIN, settings.line_margin);
  resetSoftwareGs();
}

void DisplayTest::TearDown() {
  stopGsRecording();
  currentSettings = nullptr;
  TempFolderTest::TearDown();
}

void DisplayTest::writeConsoleFile(const std::string& relative, const std::vector<u8>& bytes) {
  writeHostFile(relative, std::string(bytes.begin(), bytes.end()));
}

void DisplayTest::setUpScreen() {
  setupScreen(0);
  // Flushing before recording starts keeps the set-up packets out of what the test later reads.
  gsFlush();
  startGsRecording();
}

u32 framePixel(int buffer, int x, int y) {
  return readGsPixel(buffer == 0 ? FRAME0_BASE : FRAME1_BASE, 640, x, y);
}

std::vector<u64> recordedWrites(u64 reg) {
  std::vector<u64> values;
  for (const GsRegisterWrite& write : gsRecordedRegisterWrites()) {
    if (write.reg == reg) values.push_back(write.value);
  }
  return values;
}

std::vector<u8> makeFontx2(int width, int height, int codeType,
                           const std::vector<std::pair<u16, u16>>& blocks, int glyphs, u8 fill) {
  std::vector<u8> image = {'F', 'O', 'N', 'T', 'X', '2', 'T', 'E', 'S', 'T', 'F', 'O', 'N', 'T'};
  image.push_back(static_cast<u8>(width));
  image.push_back(static_cast<u8>(height));
  image.push_back(static_cast<u8>(codeType));
  if (codeType == 1) {
    image.push_back(static_cast<u8>(blocks.size()));
    for (auto [first, last] : blocks) {
      image.insert(image.end(), {static_cast<u8>(first), static_cast<u8>(first >> 8), static_cast<u8>(last),
                                 static_cast<u8>(last >> 8)});
    }
  }
  // Rows are padded to whole bytes: a 12x14 glyph takes (11 / 8 + 1) * 14 = 28 bytes. The glyph
  // count is not checked against the blocks, so a caller can build a mismatched file.
  int glyphBytes = ((width - 1) / 8 + 1) * height;
  image.insert(image.end(), static_cast<size_t>(glyphBytes) * glyphs, fill);
  return image;
}

std::vector<RecordedPrimitive> recordedPrimitives() {
  std::vector<RecordedPrimitive> prims;
  RecordedPrimitive current{};
  int vertices = 0;
  for (const GsRegisterWrite& w : gsRecordedRegisterWrites()) {
    if (w.reg == GS_PRIM) {
      // A new PRIM drops the old colour and vertices, so RGBAQ counts only when it follows PRIM.
      // The whole value is kept, with its context and blend bits.
      current = RecordedPrimitive{w.value, 0, 0, 0, 0, 0};
      vertices = 0;
    } else if (w.reg == GS_RGBAQ) {
      current.colour = w.value;
    } else if (w.reg == GS_XYZ2) {
      // Back from the GS's 12.4 fixed point and the program's origin (1728, 1824).
      int x = static_cast<int>(w.value & 0xFFFF) / 16 - 1728,
          y = static_cast<int>(w.value >> 16 & 0xFFFF) / 16 - 1824;
      if (vertices++ == 0) {
        current.x0 = x;
        current.y0 = y;
      } else {
        current.x1 = x;
        current.y1 = y;
      }
      // A point is complete at its first vertex, a line or sprite at its second.
      if ((current.prim & 7) == GS_PRIM_POINT || vertices == 2) prims.push_back(current);
    }
  }
  return prims;
}
