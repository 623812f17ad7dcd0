// Text rendering: Shift-JIS and ASCII byte strings drawn glyph by glyph from the loaded fonts.
#pragma once

#include "platform/types.h"

// Draws text at (x, y) when draw is not 0; returns x advanced past the whole string either way.
int drawText(const char* text, int x, int y, u64 colour, int draw);
void drawAsciiGlyph(u8 ch, int x, int y, u64 colour);
// code = first byte x 256 + second byte.
void drawKanjiGlyph(u16 code, int x, int y, u64 colour);
bool isLeadByte(u8 b);
// How far one single-byte or one double-byte character moves x: the font's width and the character
// margin (twice for a double-byte one), never less than 0.
int findAsciiAdvance();
int findKanjiAdvance();
