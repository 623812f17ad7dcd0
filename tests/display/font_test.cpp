// Fonts: the built-in ROM font, FONTX2 files of both code types from the devices, and files
// that are short, lie about their size or block table, or are not fonts at all.
#include "display/font.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "display/layout.h"
#include "platform/session/console.h"
#include "platform/xio.h"
#include "start/iop_modules.h"
#include "tests/common/stand_ins.h"
#include "tests/display/display_fixture.h"

namespace {

class FontTest : public DisplayTest {};

std::vector<u8> prefix(std::vector<u8> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

TEST_F(FontTest, SystemFontBuildsBothImagesFromTheRom) {
  EXPECT_STREQ(asciiFont.info.name, "KROM");
  EXPECT_EQ(asciiFont.info.width, 8);
  EXPECT_EQ(asciiFont.info.height, 15);
  EXPECT_EQ(asciiFont.info.glyphBytes, 15);
  EXPECT_EQ(asciiFont.info.dataOffset, 17);
  EXPECT_EQ(asciiFont.imageSize, 3857);
  EXPECT_STREQ(kanjiFont.info.name, "KROM_k");
  EXPECT_EQ(kanjiFont.info.width, 16);
  EXPECT_EQ(kanjiFont.info.height, 15);
  EXPECT_EQ(kanjiFont.info.glyphBytes, 30);
  EXPECT_EQ(kanjiFont.info.blockCount, 51);
  EXPECT_EQ(kanjiFont.info.dataOffset, 222);
  EXPECT_EQ(kanjiFont.imageSize, 104892);
  // The block table as the image holds it: the first block 0x8140-0x817E, the last 0x9840-0x9872.
  EXPECT_EQ(kanjiFont.image[18] | kanjiFont.image[19] << 8, 0x8140);
  EXPECT_EQ(kanjiFont.image[18 + 50 * 4 + 2] | kanjiFont.image[18 + 50 * 4 + 3] << 8, 0x9872);
  // Glyphs below 0x21 are blank; 'A' is not.
  for (int i = 0; i < 0x21 * 15; ++i) ASSERT_EQ(asciiFont.image[17 + i], 0) << i;
  int lit = 0;
  for (int i = 0; i < 15; ++i) lit += asciiFont.image[17 + 'A' * 15 + i] != 0;
  EXPECT_GT(lit, 5);
  // "rom0:KROM" is the same font; the comparison is exact.
  EXPECT_EQ(loadAsciiFont("rom0:KROM"), 0);
  EXPECT_EQ(loadAsciiFont("SYSTEMFONT"), -1);
  EXPECT_FALSE(asciiFont.loaded);
  EXPECT_EQ(asciiFont.image, nullptr);
  EXPECT_EQ(loadKanjiFont("systemfont2"), -1);
}

TEST_F(FontTest, WithoutTheRomFontTheBuiltInFontFails) {
  std::filesystem::remove(folder / "rom0" / "KROM");
  EXPECT_EQ(loadAsciiFont("systemfont"), -1);
  EXPECT_EQ(loadKanjiFont("systemfont"), -1);
  // A ROM font file cut short is refused too, not read past its end.
  writeConsoleFile("rom0/KROM", std::vector<u8>(50000, 0xFF));
  EXPECT_EQ(loadKanjiFont("systemfont"), -1);
  EXPECT_EQ(loadAsciiFont("systemfont"), -1);
  EXPECT_FALSE(kanjiFont.loaded);
}

TEST_F(FontTest, Fontx2FilesOfBothCodeTypesLoadFromAnyDevice) {
  writeConsoleFile("mass/A.FNT", makeFontx2(12, 14, 0, {}, 256, 0x11));
  writeConsoleFile("mc1/FONT/K.FNT",
                   makeFontx2(16, 16, 1, {{0x8140, 0x817E}, {0x889F, 0x88FC}}, 63 + 94, 0x22));
  ASSERT_EQ(loadAsciiFont("mass:A.FNT"), 0);
  EXPECT_STREQ(asciiFont.info.name, "TESTFONT");
  EXPECT_EQ(asciiFont.info.glyphBytes, 2 * 14);  // 12 pixels wide: two bytes a row
  EXPECT_EQ(asciiFont.info.dataOffset, 17);
  // "mc:" tries card 0, then card 1.
  ASSERT_EQ(loadKanjiFont("mc:/FONT/K.FNT"), 0);
  EXPECT_EQ(kanjiFont.info.blockCount, 2);
  EXPECT_EQ(kanjiFont.info.dataOffset, 26);
  EXPECT_EQ(kanjiFont.info.glyphBytes, 32);
  // The metrics follow the fonts: 16 rows + margin 5.
  EXPECT_EQ(lineHeight, 21);
  EXPECT_EQ(charPitch, 12 + 2);

  writeConsoleFile("mc0/FONT/K.FNT", makeFontx2(16, 12, 1, {{0x8140, 0x8140}}, 1, 0));
  ASSERT_EQ(loadKanjiFont("mc:/FONT/K.FNT"), 0);
  EXPECT_EQ(kanjiFont.info.height, 12);  // card 0's file comes first

  writeConsoleFile("mass/ONE.FNT", makeFontx2(1, 9, 0, {}, 256, 0x80));
  ASSERT_EQ(loadAsciiFont("mass:ONE.FNT"), 0);
  EXPECT_EQ(asciiFont.info.glyphBytes, 9);
}

// The font settings the README suggests load at start-up of a launcher started from a memory card,
// when only the ROM modules are resident (no USB driver yet).
TEST_F(FontTest, TheReadmesFontExamplesLoadAtStartUpFromACard) {
  std::ifstream readme(std::string(KELP_SOURCE_DIR) + "/README.md");
  std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
  int examples = 0;
  for (size_t at = text.find("_font="); at != std::string::npos; at = text.find("_font=", at + 1)) {
    // `ascii_font=VALUE` or `kanji_font=VALUE`
    if (at < 6 || text[at - 6] != '`') continue;
    std::string kind = text.substr(at - 5, 5);
    size_t end = text.find('`', at);
    if ((kind != "ascii" && kind != "kanji") || end == std::string::npos) continue;
    ++examples;
    bool kanji = kind == "kanji";
    std::string value = text.substr(at + 6, end - at - 6);
    SCOPED_TRACE(value);
    // The file as the demo console holds it, on every device the example might name.
    std::string file = value.substr(value.find(':') + 1);
    if (file[0] == '/') file.erase(0, 1);
    for (const char* device : {"mc0/", "mass/"})
      writeConsoleFile(device + file, kanji ? makeFontx2(16, 16, 1, {{0x8140, 0x817E}}, 63, 0x22)
                                            : makeFontx2(8, 16, 0, {}, 256, 0x11));
    ASSERT_EQ(openConsole(folder.string()), 0);
    resetIop();
    loadRomModules();
    EXPECT_EQ(kanji ? loadKanjiFont(value.c_str()) : loadAsciiFont(value.c_str()), 0);
  }
  EXPECT_GE(examples, 2);
}

TEST_F(FontTest, FilesThatAreNotTheRightFontAreRefused) {
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    bool ascii;
  };
  std::vector<u8> noSignature = makeFontx2(8, 16, 0, {}, 256, 0);
  noSignature[5] = '1';
  const Case cases[] = {
      {"kanji file as ascii font", makeFontx2(16, 16, 1, {{0x8140, 0x8140}}, 1, 0), true},
      {"ascii file as kanji font", makeFontx2(8, 16, 0, {}, 256, 0), false},
      {"no signature", noSignature, true},
      {"empty file", {}, true},
      {"signature only", {'F', 'O', 'N', 'T', 'X', '2'}, true},
      {"header without a block count", prefix(makeFontx2(16, 16, 1, {}, 0, 0), 17), false},
      {"block table past the end", prefix(makeFontx2(16, 16, 1, {{1, 2}, {3, 4}}, 0, 0), 21), false},
  };
  for (const Case& c : cases) {
    writeConsoleFile("mass/BAD.FNT", c.bytes);
    int result = c.ascii ? loadAsciiFont("mass:BAD.FNT") : loadKanjiFont("mass:BAD.FNT");
    EXPECT_EQ(result, -1) << c.name;
    const LoadedFont& font = c.ascii ? asciiFont : kanjiFont;
    EXPECT_FALSE(font.loaded) << c.name;
    EXPECT_EQ(font.info.width, 0) << c.name;
  }
  EXPECT_EQ(loadAsciiFont("mass:MISSING.FNT"), -1);
  EXPECT_EQ(loadAsciiFont("mc:/NOWHERE.FNT"), -1);
  EXPECT_EQ(loadAsciiFont(""), -1);
}

TEST_F(FontTest, LoadingAgainReplacesTheFirstImage) {
  writeConsoleFile("mass/A.FNT", makeFontx2(8, 16, 0, {}, 256, 0x01));
  writeConsoleFile("mass/B.FNT", makeFontx2(8, 10, 0, {}, 256, 0x02));
  ASSERT_EQ(loadAsciiFont("mass:A.FNT"), 0);
  ASSERT_EQ(loadAsciiFont("mass:B.FNT"), 0);
  EXPECT_EQ(asciiFont.info.height, 10);
  EXPECT_EQ(asciiFont.image[17], 0x02);
  unloadAsciiFont();
  EXPECT_FALSE(asciiFont.loaded);
  EXPECT_EQ(asciiFont.image, nullptr);
  EXPECT_EQ(asciiFont.info.width, 0);
}

TEST_F(FontTest, ProbeForTheSignature) {
  writeConsoleFile("mc0/F.FNT", makeFontx2(8, 16, 0, {}, 1, 0));
  writeConsoleFile("mc0/EMPTY", {});
  writeConsoleFile("mc0/TEXT", {'h', 'e', 'l', 'l', 'o', '!', '!'});
  writeConsoleFile("host/F.FNT", makeFontx2(8, 16, 0, {}, 1, 0));
  EXPECT_EQ(isFontFile("mc0:/F.FNT"), 1);
  EXPECT_EQ(isFontFile("mc0:/EMPTY"), -1);
  EXPECT_EQ(isFontFile("mc0:/TEXT"), -1);
  EXPECT_EQ(isFontFile("mc0:/MISSING"), -1);
  EXPECT_EQ(isFontFile("host:F.FNT"), 0);
  EXPECT_EQ(isFontFile("hdd0:/"), -1);
  EXPECT_EQ(isFontFile("hdd0:/PART"), -1);
}

TEST_F(FontTest, ProbeOnAPartitionWhileAnotherIsMounted) {
  writeConsoleFile("hdd0/FONTS/F.FNT", makeFontx2(8, 16, 0, {}, 1, 0));
  makeHostFolder("hdd0/OTHER");
  loadStandIns(
      {"IOX/File_Manager", "IOX/File_Manager_Rpc", "dev9_driver", "atad_driver", "hdd_driver", "pfs_driver"});
  ASSERT_EQ(mountUnit("pfs0:", "hdd0:OTHER", XIO_MOUNT_READWRITE), 0);  // as the browser leaves it
  EXPECT_EQ(isFontFile("hdd0:/FONTS/F.FNT"), 1);
  EXPECT_EQ(isFontFile("hdd0:/FONTS/MISSING.FNT"), -1);
  EXPECT_LT(openXioFolder("pfs0:/"), 0);  // the probe leaves the unit unmounted
}

TEST_F(FontTest, SpacingParameters) {
  EXPECT_EQ(setFontParam(FONT_PARAM_AANJI_MARGIN_LEFT, 3), 0);
  EXPECT_EQ(getFontParam(FONT_PARAM_AANJI_MARGIN_LEFT), 3);
  EXPECT_EQ(setFontParam(6, 1), -1);
  EXPECT_EQ(getFontParam(6), -1);
  EXPECT_EQ(setFontParam(-1, 1), -1);
  EXPECT_EQ(setFontParam(FONT_PARAM_LINE_MARGIN, 9), 0);
  EXPECT_EQ(lineHeight, 24);
  EXPECT_EQ(setFontParam(FONT_PARAM_CHAR_MARGIN, 0), 0);
  EXPECT_EQ(charPitch, 8);
  // Values a hand-edited file may hold are clamped to -64..64, so that the layout's sums cannot
  // overflow and its rows stay on the screen.
  struct Case {
    int value;
    int kept;
  } cases[] = {{INT_MAX, 64}, {INT_MIN, -64}, {65, 64}, {-65, -64}, {64, 64}, {-64, -64}, {-3, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    for (int kind = 0; kind <= 5; ++kind) {
      EXPECT_EQ(setFontParam(kind, c.value), 0);
      EXPECT_EQ(getFontParam(kind), c.kept);
    }
    EXPECT_EQ(charPitch, std::max(0, 8 + c.kept));  // a text never runs to the left
    EXPECT_EQ(lineHeight, 15 + c.kept);
  }
}

}  // namespace
