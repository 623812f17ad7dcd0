// Fonts: the single-byte and the double-byte font, each a FONTX2 image in memory, loaded from a
// font file on any device or built from the console ROM's kanji font ("systemfont"); and the six
// text spacing parameters.
#pragma once

#include "platform/types.h"

constexpr int FONTX2_HEADER_BYTES = 17;
constexpr int FONT_NAME_BYTES = 8;

struct FontInfo {
  char name[FONT_NAME_BYTES + 1];
  s32 width;
  s32 height;
  s32 glyphBytes;
  s32 blockCount;
  s32 dataOffset;
};

// One font kind: its image (owned), the image's length, its info and whether it passed validation.
struct LoadedFont {
  u8* image;
  s32 imageSize;
  FontInfo info;
  bool loaded;
};

extern LoadedFont asciiFont;
extern LoadedFont kanjiFont;

// Spacing parameter kinds for setFontParam / getFontParam.
constexpr int FONT_PARAM_CHAR_MARGIN = 0;
constexpr int FONT_PARAM_LINE_MARGIN = 1;
constexpr int FONT_PARAM_ASCII_MARGIN_TOP = 2;
constexpr int FONT_PARAM_ASCII_MARGIN_LEFT = 3;
constexpr int FONT_PARAM_AANJI_MARGIN_TOP = 4;
constexpr int FONT_PARAM_AANJI_MARGIN_LEFT = 5;

struct FontParams {
  s32 char_margin;
  s32 line_margin;
  s32 ascii_margin_top;
  s32 ascii_margin_left;
  s32 aanji_margin_top;
  s32 aanji_margin_left;
};

extern FontParams fontParams;

// 0 on success, -1 on failure (then no font of that kind is loaded).
int loadAsciiFont(const char* name);
int loadKanjiFont(const char* name);
// Takes an image already in memory (allocated with new[] u8; the font owns it from here) as
// asciiFont or kanjiFont, checked as a font file is. 0, or -1 (the image is then released).
int installFontImage(LoadedFont* font, u8* image, int size);
void unloadAsciiFont();
void unloadKanjiFont();
// 1: starts with "FONTX2"; -1: does not, or cannot be read; 0: a device this probe does not handle.
int isFontFile(const char* path);
// The spacing parameters take values from -64 to 64 pixels; setFontParam clamps a value outside
// (a hand-edited KELP.CNF may hold any number) to the nearer end.
constexpr int FONT_MARGIN_LIMIT = 64;
// 0, or -1 for a kind above 5.
int setFontParam(int kind, int value);
int getFontParam(int kind);
