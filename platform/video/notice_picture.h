// The last picture a windowed run shows when the host cannot go on with what was started: the
// reason in the console ROM's 8 x 15 font, white on black, wrapped at the picture's width.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

// Fills *rgb with a 640 x 448 RGB picture of the lines of text (each wrapped at 76 characters),
// drawn with the ASCII glyphs of the ROM font file romFont (rom0/KROM of the console folder). A font
// that cannot be read leaves the picture black. Bytes outside printable ASCII show as '?'.
void renderNoticePicture(const std::vector<std::string>& lines, const std::string& romFont,
                         std::vector<u8>* rgb);
