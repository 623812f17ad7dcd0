// Shared set-up for the display tests: a settings record with the defaults, the software GS reset,
// and a scratch console folder holding the build's ROM font.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "platform/video/gs_host.h"
#include "tests/common/temp_folder.h"

// Frame buffers of the program's layout: buffer 0 at page 0, buffer 1 at page 140 (448 rows down).
constexpr u32 FRAME0_BASE = 0;
constexpr u32 FRAME1_BASE = 140 * 8192;

class DisplayTest : public TempFolderTest {
 protected:
  DisplayTest() : TempFolderTest("kelp-display") {}
  void SetUp() override;
  void TearDown() override;
  // Writes a file into the scratch console folder (relative path such as "mc0/FONT/A.FNT").
  void writeConsoleFile(const std::string& relative, const std::vector<u8>& bytes);
  // Sets the screen up at start-up (gsInit, gsSetup, alpha) and starts recording afresh.
  void setUpScreen();

  Settings settings{};
};

// Pixel of a frame buffer as 0xAABBGGRR.
u32 framePixel(int buffer, int x, int y);
// The A+D writes of the recorded packets to one register address.
std::vector<u64> recordedWrites(u64 reg);
// One recorded primitive in window pixels: PRIM, colour and its vertices (x1, y1 for lines and sprites).
struct RecordedPrimitive {
  u64 prim;
  u64 colour;
  int x0, y0, x1, y1;
};
std::vector<RecordedPrimitive> recordedPrimitives();
// A FONTX2 image: header, then (for code type 1) the blocks, then glyphBytes x glyphs bytes of fill.
std::vector<u8> makeFontx2(int width, int height, int codeType,
                           const std::vector<std::pair<u16, u16>>& blocks, int glyphs, u8 fill);
