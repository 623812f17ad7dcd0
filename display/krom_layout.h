// The layout of the console ROM's kanji font file rom0:KROM, shared by the font loader and the
// build's generator of the host's ROM font: the code blocks of its double-byte glyphs in file
// order, and where its glyphs lie.
#pragma once

#include "platform/types.h"

struct KanjiBlock {
  u16 first;
  u16 last;  // inclusive
};

constexpr int ROM_KANJI_BLOCK_COUNT = 51;
constexpr KanjiBlock romKanjiBlocks[ROM_KANJI_BLOCK_COUNT] = {
    {0x8140, 0x817E}, {0x8180, 0x81AC}, {0x81B8, 0x81BF}, {0x81C8, 0x81CE}, {0x81DA, 0x81E8},
    {0x81F0, 0x81F7}, {0x81FC, 0x81FC}, {0x824F, 0x8258}, {0x8260, 0x8279}, {0x8281, 0x829A},
    {0x829F, 0x82F1}, {0x8340, 0x837E}, {0x8380, 0x8396}, {0x839F, 0x83B6}, {0x83BF, 0x83D6},
    {0x8440, 0x8460}, {0x8470, 0x847E}, {0x8480, 0x8491}, {0x849F, 0x84BE}, {0x889F, 0x88FC},
    {0x8940, 0x897E}, {0x8980, 0x89FC}, {0x8A40, 0x8A7E}, {0x8A80, 0x8AFC}, {0x8B40, 0x8B7E},
    {0x8B80, 0x8BFC}, {0x8C40, 0x8C7E}, {0x8C80, 0x8CFC}, {0x8D40, 0x8D7E}, {0x8D80, 0x8DFC},
    {0x8E40, 0x8E7E}, {0x8E80, 0x8EFC}, {0x8F40, 0x8F7E}, {0x8F80, 0x8FFC}, {0x9040, 0x907E},
    {0x9080, 0x90FC}, {0x9140, 0x917E}, {0x9180, 0x91FC}, {0x9240, 0x927E}, {0x9280, 0x92FC},
    {0x9340, 0x937E}, {0x9380, 0x93FC}, {0x9440, 0x947E}, {0x9480, 0x94FC}, {0x9540, 0x957E},
    {0x9580, 0x95FC}, {0x9640, 0x967E}, {0x9680, 0x96FC}, {0x9740, 0x977E}, {0x9780, 0x97FC},
    {0x9840, 0x9872},
};

constexpr int romKanjiGlyphCount() {
  int count = 0;
  for (const KanjiBlock& block : romKanjiBlocks) count += block.last - block.first + 1;
  return count;
}

constexpr int ROM_KANJI_GLYPHS = 3489;
static_assert(romKanjiGlyphCount() == ROM_KANJI_GLYPHS);
constexpr int ROM_KANJI_GLYPH_BYTES = 30;  // 16 x 15, two bytes a row
constexpr int ROM_KANJI_BYTES = ROM_KANJI_GLYPHS * ROM_KANJI_GLYPH_BYTES;
static_assert(ROM_KANJI_BYTES == 104670);
constexpr int ROM_ASCII_OFFSET = 0x198DF;
constexpr int ROM_ASCII_GLYPHS = 95;       // 0x21 to 0x7F
constexpr int ROM_ASCII_GLYPH_BYTES = 15;  // 8 x 15
constexpr int ROM_ASCII_BYTES = ROM_ASCII_GLYPHS * ROM_ASCII_GLYPH_BYTES;
static_assert(ROM_ASCII_BYTES == 1425);
constexpr int ROM_FILE_BYTES = ROM_ASCII_OFFSET + ROM_ASCII_BYTES;
