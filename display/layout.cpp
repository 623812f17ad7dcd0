#include "display/layout.h"

#include "display/font.h"
#include "display/settings_view.h"
#include "display/text.h"

int layoutHeight = 448;
int charPitch = 0;
int lineHeight = 0;
int listRows = 0;
int topMargin = 0;

void updateLayoutMetrics() {
  const Settings& settings = displaySettings();
  layoutHeight = settings.interlace == 1 && settings.ffmode == 0 ? 448 : 224;
  charPitch = findAsciiAdvance();
  if (asciiFont.info.height < kanjiFont.info.height) {
    lineHeight = kanjiFont.info.height + fontParams.line_margin;
  } else {
    lineHeight = asciiFont.info.height + fontParams.line_margin;
  }
  // A line height of 0 (a line margin of minus the taller font's height, or no font and no margin)
  // would divide by zero: it counts as no whole line fitting, so the list has no rows.
  int q = lineHeight == 0 ? 0 : layoutHeight / lineHeight;
  listRows = q - 6;
  topMargin = (layoutHeight - lineHeight * (q - 1)) / 2;
}
