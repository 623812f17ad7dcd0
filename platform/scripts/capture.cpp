// The pad script's snap and text commands: the picture on display and the texts drawn into it.
#include "platform/scripts/capture.h"

#include <iconv.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/video/gs_host.h"
#include "platform/video/png.h"

namespace {

struct DrawnText {
  int x;
  int y;
  u32 colour;
  std::string text;  // Shift-JIS as drawn
  auto operator<=>(const DrawnText&) const = default;
};

struct FrameTexts {
  std::vector<DrawnText> inOrder;
  std::set<DrawnText> seen;
};

// Texts by frame buffer (FBP). A screen that redraws a pop-up over a dimmed buffer without clearing
// it draws the same texts every frame; those are kept once.
std::map<u32, FrameTexts> drawnTexts;

// Shift-JIS to UTF-8; bytes that do not convert become U+FFFD. CP932 is the console's Shift-JIS, as
// the ROM font draws it: 0x5C is a backslash (paths such as cdrom0:\SYSTEM.CNF), not a yen sign.
std::string toUtf8(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) return sjis;
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(sjis.data());
  size_t inLeft = sjis.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result == static_cast<size_t>(-1) && outLeft == sizeof buffer) {
      // Not a conversion stall for room: an invalid or incomplete sequence; skip one byte.
      out.append("\xEF\xBF\xBD");
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

void noteTextDrawn(u32 frameBase, int x, int y, u64 colour, const char* text) {
  FrameTexts& texts = drawnTexts[frameBase];
  DrawnText drawn{x, y, static_cast<u32>(colour & 0xFFFFFF), text};
  if (!texts.seen.insert(drawn).second) return;
  texts.inOrder.push_back(std::move(drawn));
}

void noteAreaFilled(u32 frameBase, int x0, int y0, int x1, int y1) {
  FrameTexts& texts = drawnTexts[frameBase];
  std::vector<DrawnText> kept;
  for (DrawnText& text : texts.inOrder) {
    if (text.x >= x0 && text.x < x1 && text.y >= y0 && text.y < y1) {
      texts.seen.erase(text);
    } else {
      kept.push_back(std::move(text));
    }
  }
  texts.inOrder = std::move(kept);
}

int saveDisplayedPicture(const char* path) {
  std::vector<u8> rgb;
  renderDisplayedPicture(&rgb);
  return writePngFile(path, rgb.data(), TV_WIDTH, TV_HEIGHT);
}

int saveScreenText(const char* path) {
  std::string temporary = std::string(path) + ".part";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return -1;
  bool ok = true;
  for (const DrawnText& text : drawnTexts[displayedFrameBase()].inOrder) {
    // The colour as RRGGBB: the settings' colour keeps red in its low byte.
    u32 rgb = (text.colour & 0xFF) << 16 | (text.colour & 0xFF00) | (text.colour >> 16 & 0xFF);
    if (std::fprintf(file, "%d %d %06X %s\n", text.x, text.y, rgb, toUtf8(text.text).c_str()) < 0) ok = false;
  }
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return -1;
  }
  return 0;
}
