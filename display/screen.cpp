// The screen: set-up from the settings, and the frame every screen draws.
#include "display/screen.h"

#include "display/gs.h"
#include "display/layout.h"
#include "display/settings_view.h"
#include "display/text.h"
#include "platform/host_only.h"
#include "platform/kernel.h"

namespace {

// Black at alpha 0x10: blending keeps 7/8 of each colour below it.
constexpr u64 DIM_COLOUR = 0x10000000;
constexpr int VIDEO_MODE_NTSC = 2;
constexpr int VIDEO_MODE_PAL = 3;

// Lines are doubled against flicker when flicker control is on or the layout is 448 lines high.
bool linesDoubled(const Settings& settings) {
  // drawText tests flicker_control alone, so in a 448-line layout lines can be doubled while
  // glyphs are not.
  return settings.flicker_control != 0 || layoutHeight == 448;
}

// Texts under an opaque fill leave the screen-text record of the frame being drawn.
void noteFill(int x0, int y0, int x1, int y1) {
  // drawText divides the address alike when recording, so texts and fills of one frame buffer
  // share a number.
  noteAreaFilled(gsState.frameAddress[gsState.drawContext] / 8192, x0, y0, x1, y1);
}

// The separator lines above and below the list; shift moves one down (by 1.0 for its flicker copy).
int firstSeparatorY(double shift = 0.0) {
  // Cut to a whole row only at the end: topMargin 20 and lineHeight 17 give 62.5, so row 62, or 63
  // with the shift.
  return static_cast<int>(topMargin + 2.5 * lineHeight + shift);
}
int secondSeparatorY(double shift = 0.0) {
  return static_cast<int>(topMargin + (listRows + 3.5) * lineHeight + shift);
}

}  // namespace

void setupScreen(int again) {
  if (again == 0) gsInit();
  const Settings& settings = displaySettings();
  GsEnvironment env{};
  env.width = SCREEN_WIDTH;
  env.height = SCREEN_HEIGHT;
  env.psm = 0;
  env.displayX = static_cast<u16>(settings.screen_pos_x);
  env.displayY = static_cast<u16>(settings.screen_pos_y);
  // Buffers lie below one another: frame 0 from row 0, frame 1 from 448, depth from 896.
  env.frame0X = 0;
  env.frame0Y = 0;
  env.frame1X = 0;
  env.frame1Y = SCREEN_HEIGHT;
  env.zPsm = 0;
  env.zX = 0;
  env.zY = 2 * SCREEN_HEIGHT;
  env.scissorX0 = 0;
  env.scissorX1 = SCREEN_WIDTH;
  env.scissorY0 = 0;
  env.scissorY1 = SCREEN_HEIGHT;
  env.dither = 1;
  env.interlace = static_cast<u8>(settings.interlace);
  env.ffmode = static_cast<u8>(settings.ffmode);
  env.videoMode = isPalConsole() ? VIDEO_MODE_PAL : VIDEO_MODE_NTSC;
  gsSetup(env);
  // Blending gives (source - destination) * source alpha / 128 + destination: a 200 under
  // DIM_COLOUR becomes (0 - 200) * 16 / 128 + 200 = 175.
  gsSetAlpha(0, 1, 0, 1, 0x80);
}

void clearScreen(u64 colour) {
  gsSprite(colour, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
  noteFill(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

void presentFrame() {
  // Queued drawing must go out before the swap, which follows the vertical blank so that no torn
  // picture shows.
  gsFlush();
  gsWaitVSync();
  gsSwapBuffers();
}

void drawBox(int x0, int y0, int x1, int y1, u64 colour) {
  if (linesDoubled(displaySettings())) {
    gsSetBlend(1);
    // Only horizontal edges get a copy; the plain lines come last so that they keep full strength
    // where they cross it.
    gsLine(flickerColour(colour), x0, y0 + 1, x1, y0 + 1);
    gsLine(flickerColour(colour), x1, y1 + 1, x0, y1 + 1);
    gsSetBlend(0);
  }
  u64 c = plainColour(colour);
  gsLine(c, x0, y0, x1, y0);
  gsLine(c, x1, y0, x1, y1);
  gsLine(c, x1, y1, x0, y1);
  gsLine(c, x0, y1, x0, y0);
}

void fillArea(int x0, int y0, int x1, int y1, u64 colour) {
  gsSprite(colour, x0, y0, x1, y1);
  noteFill(x0, y0, x1, y1);
}

void drawPanel(int x0, int y0, int x1, int y1, u64 fillColour, u64 lineColourValue) {
  fillArea(x0, y0, x1, y1, fillColour);
  // The fill's last row is y1 - 1, and the bottom edge's flicker copy lands there too: y1 - 2 + 1.
  drawBox(x0 + 2, y0 + 2, x1 - 2, y1 - 2, lineColourValue);
}

void dimListArea() {
  gsSetBlend(1);
  // No noteFill: texts stay visible through the blend, so they remain on record.
  gsSprite(DIM_COLOUR, 0, firstSeparatorY(), SCREEN_WIDTH,
           static_cast<int>((layoutHeight - topMargin) - 1.5 * lineHeight));
  gsSetBlend(0);
}

void dimScreen() {
  dimListArea();
  // The single swap leaves the other buffer as the one drawn next; repeated calls darken further,
  // to 49/64 after two.
  gsSwapBuffers();
  dimListArea();
}

void drawHeader(const char* topMessage, const char* bottomMessage) {
  const Settings& settings = displaySettings();
  // Ten characters starting eleven pitches from the right edge leave one pitch free.
  drawText(SCREEN_TITLE, SCREEN_WIDTH - 11 * charPitch, topMargin, settings.color_normal_text, 1);
  drawText(topMessage, 2 * charPitch, topMargin + lineHeight, settings.color_normal_text, 1);
  if (linesDoubled(settings)) {
    gsSetBlend(1);
    int y0 = firstSeparatorY(1.0);
    int y1 = secondSeparatorY(1.0);
    gsLine(flickerColour(settings.color_fream), 0, y0, SCREEN_WIDTH, y0);
    gsLine(flickerColour(settings.color_fream), 0, y1, SCREEN_WIDTH, y1);
    gsSetBlend(0);
  }
  gsLine(plainColour(settings.color_fream), 0, firstSeparatorY(), SCREEN_WIDTH, firstSeparatorY());
  gsLine(plainColour(settings.color_fream), 0, secondSeparatorY(), SCREEN_WIDTH, secondSeparatorY());
  drawText(bottomMessage, 2 * charPitch, topMargin + (listRows + 4) * lineHeight, settings.color_normal_text,
           1);
}

void showStatusLine(const char* message) {
  const Settings& settings = displaySettings();
  // Erases the header's top message row first; the message goes into this one buffer, which the
  // call itself presents.
  gsSprite(settings.color_background, 0, topMargin + lineHeight, SCREEN_WIDTH, topMargin + 2 * lineHeight);
  noteFill(0, topMargin + lineHeight, SCREEN_WIDTH, topMargin + 2 * lineHeight);
  drawText(message, topMargin, topMargin + lineHeight, settings.color_normal_text, 1);
  presentFrame();
}
