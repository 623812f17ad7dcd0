// The browser's frame: the list rows with cursor, marks, colour marks and the detail column, the
// scroll bar, the top line with the free-space figure, and the help line of the mode.
#include <cstdio>
#include <cstring>

#include "browser/browser_state.h"
#include "browser/file_browser.h"
#include "browser/listing.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/font.h"
#include "display/gs.h"
#include "display/layout.h"
#include "display/screen.h"
#include "display/text.h"

namespace {

// Turns a BrowserState into one complete frame, reading the state without changing it. drawBrowser
// clears the screen first and then paints in layers, so later parts can cover earlier ones: rows,
// scroll bar, header, free-space figure. Positions are multiples of charPitch and lineHeight, with
// the list starting three lines below topMargin. The format functions only fill the caller's
// buffer and draw nothing. currentSettings must point at settings before a frame is drawn.
constexpr int ROW_TEXT_CUT = 53;
constexpr int SCREEN_W = 640;

// The default case serves KIND_ELF: drawRows calls this only for kinds from KIND_FOLDER to
// KIND_ELF.
u64 kindColour(const Settings& settings, int kind) {
  switch (kind) {
    case KIND_FOLDER:
      return settings.color_folder;
    case KIND_FILE:
      return settings.color_file;
    case KIND_SAVE:
      return settings.color_ps2_save;
    default:
      return settings.color_elf_file;
  }
}

// In the default mode the help names what the toggle would do next, so titles on show select the
// TITLE_OFF text.
const char* helpText(const BrowserState& state) {
  bool all = std::strcmp(state.nameFilter, "*") == 0;
  switch (state.mode) {
    case BROWSER_PICK_ELF:
      return msgText(all ? MSG_HELP_PICK_ELF_ALL : MSG_HELP_PICK_ELF_ONLY);
    case BROWSER_PICK_FOLDER:
      return msgText(MSG_HELP_PICK_FOLDER);
    case BROWSER_PICK_FONT:
      return msgText(all ? MSG_HELP_PICK_FNT_ALL : MSG_HELP_PICK_FNT_ONLY);
    default:
      return msgText(showTitles ? MSG_HELP_BROWSER_TITLE_OFF : MSG_HELP_BROWSER_TITLE_ON);
  }
}

// The size or date column of one row, right-aligned 4 characters before the right edge over a
// cleared box, with a separator line on its left.
void drawDetail(const BrowserState& state, const ParsedPath& folder, const FileEntry& entry, int y,
                u64 colour, const Settings& settings) {
  const int W = charPitch, H = lineHeight;
  char text[48];
  formatDetail(entry, *folder.device, state.detailColumn, text, sizeof text);
  // A date is 19 characters and ends 4 cells before the edge, so it starts 23 cells from it. The
  // 24-cell box leaves one cell spare, and the separator stands in the middle of that cell, at
  // 23.5.
  int boxChars = state.detailColumn == DETAIL_SIZE ? 14 : 24;
  fillArea(SCREEN_W - boxChars * W, y, SCREEN_W - 4 * W, y + H, settings.color_background);
  int separator = static_cast<int>(SCREEN_W - (boxChars - 0.5) * W);
  gsLine(plainColour(settings.color_fream), separator, y, separator, y + H);
  int length = static_cast<int>(std::strlen(text));
  drawText(text, SCREEN_W - (length + 4) * W, y, colour, 1);
}

void drawRows(const BrowserState& state, const Settings& settings) {
  const int W = charPitch, H = lineHeight;
  const ParsedPath folder = parseBrowserPath(state.path);
  // drawDetail dereferences folder.device, so an empty path and the volume list, which get no
  // detail column, never reach it.
  const bool details = state.detailColumn != DETAIL_NONE && state.path[0] != '\0' && !isVolumeList(folder);
  for (int i = 0; i < listRows && state.top + i < state.count; ++i) {
    const int index = state.top + i;
    const FileEntry& entry = state.list[index];
    const int y = topMargin + (3 + i) * H;
    const bool selected = index == state.cursor;
    const u64 colour = selected ? settings.color_highlight_text : settings.color_normal_text;
    if (selected) drawText(">", 3 * W, y, settings.color_highlight_text, 1);
    if (state.markFlags[index]) drawText("*", 4 * W, y, settings.color_normal_text, 1);
    int textX = 5 * W;
    if (settings.file_icon) {
      // An entry of another kind gets no colour mark, but its text still moves to cell 7, so the
      // names stay aligned.
      if (entry.kind >= KIND_FOLDER && entry.kind <= KIND_ELF)
        gsSprite(plainColour(kindColour(settings, entry.kind)), 5 * W, y, 6 * W,
                 y + H - fontParams.line_margin);
      textX = 7 * W;
    }
    char text[BROWSER_ROW_TEXT_SIZE];
    formatRowText(entry, showTitles, text);
    drawText(text, textX, y, colour, 1);
    // Drawn after the name, so that the cleared box covers the tail of a long name reaching into
    // the column.
    if (details && std::strcmp(entry.name, "..") != 0) drawDetail(state, folder, entry, y, colour, settings);
  }
}

void drawScrollBar(const BrowserState& state, const Settings& settings) {
  const int W = charPitch, H = lineHeight, R = listRows;
  // Beyond this point count is above the number of rows, which also keeps the divisions below from
  // dividing by zero.
  if (state.count <= R) return;
  const int x0 = SCREEN_W - 3 * W, x1 = SCREEN_W - 2 * W;
  const int y0 = topMargin + 3 * H;
  drawBox(x0, y0, x1, topMargin + (R + 3) * H, settings.color_fream);
  const long long span = static_cast<long long>(R) * H;
  // With 20 rows of 16 pixels and 80 entries, span is 320; at top 20 the thumb runs from y0 + 80
  // to y0 + 160. At the last page, top 60, it ends at y0 + 320, the bottom of the box.
  int thumb0 = y0 + static_cast<int>(span * state.top / state.count);
  int thumb1 = y0 + static_cast<int>(span * (state.top + R) / state.count);
  gsSprite(plainColour(settings.color_fream), x0, thumb0, x1, thumb1);
}

void drawFreeSpace(const Settings& settings) {
  if (!freeSpaceKnown) return;
  const int W = charPitch;
  char text[32];
  formatFreeSpace(freeSpaceBytes, text, sizeof text);
  int length = static_cast<int>(std::strlen(text));
  int x = SCREEN_W - (length + 2) * W;
  int y = topMargin + lineHeight;
  fillArea(x, y, SCREEN_W - 2 * W, y + lineHeight, settings.color_background);
  drawText(text, x, y, settings.color_normal_text, 1);
}

}  // namespace

// out must hold BROWSER_ROW_TEXT_SIZE bytes. Only folders other than ".." can show a title; one
// without a title falls back to its name with a slash.
void formatRowText(const FileEntry& entry, int titles, char* out) {
  if (!isFolderEntry(entry) || std::strcmp(entry.name, "..") == 0)
    std::snprintf(out, BROWSER_ROW_TEXT_SIZE, "%s", entry.name);
  else if (titles && entry.title[0] != '\0')
    std::snprintf(out, BROWSER_ROW_TEXT_SIZE, "%s", entry.title);
  else
    std::snprintf(out, BROWSER_ROW_TEXT_SIZE, "%s/", entry.name);
  if (std::strlen(out) < static_cast<size_t>(ROW_TEXT_CUT)) return;
  // Never half a Shift-JIS character before the dots.
  int cut = isLeadByte(static_cast<u8>(out[ROW_TEXT_CUT - 1])) ? ROW_TEXT_CUT - 1 : ROW_TEXT_CUT;
  std::snprintf(out + cut, BROWSER_ROW_TEXT_SIZE - cut, "...");
}

// Units step by 1024: 1023 gives "[1023B free]" and 1536 gives "[1.5KB free]".
void formatFreeSpace(u32 bytes, char* out, int outSize) {
  if (bytes < 1024u)
    std::snprintf(out, outSize, "[%uB free]", bytes);
  else if (bytes < 1048576u)
    std::snprintf(out, outSize, "[%.1fKB free]", bytes / 1024.0);
  else
    std::snprintf(out, outSize, "[%.1fMB free]", bytes / 1048576.0);
}

// For callers that hold only a path; drawRows passes the device it has already parsed, which saves
// a lookup for each row.
void formatDetail(const FileEntry& entry, const char* path, int column, char* out, int outSize) {
  formatDetail(entry, findDeviceRow(path), column, out, outSize);
}

// Every column value but DETAIL_SIZE yields a time, so callers must rule out DETAIL_NONE
// themselves, as drawRows does. The space after a plain "B" makes that unit as wide as "KB" and
// "MB", which keeps the right-aligned figures in line.
void formatDetail(const FileEntry& entry, const DeviceRow& device, int column, char* out, int outSize) {
  const ConsoleTime& t = entry.time;
  if (column == DETAIL_SIZE) {
    if (isFolderEntry(entry))
      std::snprintf(out, outSize, "<DIR>");
    else if (!device.knowsSizes)
      std::snprintf(out, outSize, "- B ");
    else if (entry.size < 1024u)
      std::snprintf(out, outSize, "%u B ", entry.size);
    else if (entry.size < 1048576u)
      std::snprintf(out, outSize, "%.1f KB", entry.size / 1024.0);
    else
      std::snprintf(out, outSize, "%.1f MB", entry.size / 1048576.0);
  } else if (device.times == TIMES_NO_SECONDS) {
    // The dashes stand in for the seconds at the same width, so the column keeps its 19
    // characters.
    std::snprintf(out, outSize, "%04d/%02d/%02d %02d:%02d:--", t.year, t.month, t.day, t.hour, t.minute);
  } else if (device.times == TIMES_NONE) {
    std::snprintf(out, outSize, "----/--/-- --:--:--");
  } else {
    std::snprintf(out, outSize, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
  }
}

void drawBrowser(const BrowserState& state) {
  const Settings& settings = *currentSettings;
  clearScreen(settings.color_background);
  drawRows(state, settings);
  drawScrollBar(state, settings);
  char message[BROWSER_MESSAGE_SIZE];
  if (state.showPath)
    std::snprintf(message, sizeof message, "Path: %s", state.path);
  else
    std::snprintf(message, sizeof message, "%s", state.topMessage);
  drawHeader(message, helpText(state));
  // Must follow drawHeader, since it clears its own box on the top line before writing the figure
  // there.
  drawFreeSpace(settings);
}
