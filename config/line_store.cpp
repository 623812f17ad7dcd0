// The key/value line store over the file I/O service.
#include "config/line_store.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "start/device_files.h"

namespace {

constexpr int CNF_BLOCK_SIZE = CNF_MAX_LINES * CNF_LINE_SIZE;

// One block of 100 slots of 1025 bytes, allocated by cnfInit.
char* lineBlock = nullptr;
int lineCount = 0;

char* lineSlot(int index) {
  return lineBlock + index * CNF_LINE_SIZE;
}

// The index of the first line that begins with key and "=", or -1.
int findKeyLine(const char* key, size_t keyLength) {
  for (int i = 0; i < lineCount; ++i) {
    const char* line = lineSlot(i);
    if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == '=') return i;
  }
  return -1;
}

// Splits the file's bytes into the slots. A line ends at LF, and a CR right before that LF is part
// of the line end (CR LF as the system writes it, LF alone as many PC editors save); a lone CR is a
// character of the line. A byte-order mark at the start is skipped. A line over 1024 characters
// ends the scan there, as does the 100th line; bytes after the last line end are not a line.
int splitLines(const char* data, int size) {
  int start = 0;
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) start = 3;
  int count = 0;
  for (int i = start; i < size && count < CNF_MAX_LINES; ++i) {
    if (data[i] != '\n') continue;
    int length = i - start;
    if (length > 0 && data[i - 1] == '\r') --length;
    if (length > CNF_LINE_SIZE - 1) break;
    char* slot = lineSlot(count);
    std::memcpy(slot, data + start, static_cast<size_t>(length));
    slot[length] = '\0';
    ++count;
    start = i + 1;
  }
  return count;
}

}  // namespace

int cnfInit() {
  cnfFree();
  lineBlock = new (std::nothrow) char[CNF_BLOCK_SIZE];
  if (lineBlock == nullptr) return 0;
  std::memset(lineBlock, 0, CNF_BLOCK_SIZE);
  lineCount = 0;
  return 1;
}

void cnfFree() {
  delete[] lineBlock;
  lineBlock = nullptr;
  lineCount = 0;
}

int cnfLoad(const char* path) {
  if (lineBlock == nullptr) return -1;
  // One read of the whole file. A failed read is not an empty file: the caller must not take a
  // configuration it could not read for one without a version.
  int size = 0;
  u8* data = readDeviceFile(path, &size);
  if (data == nullptr) return -1;
  lineCount = splitLines(reinterpret_cast<const char*>(data), size);
  delete[] data;
  return 0;
}

int cnfSave(const char* path) {
  if (lineBlock == nullptr) return -1;
  // The whole file in one write: at most 100 lines of 1024 characters and CR LF.
  char* text = new (std::nothrow) char[CNF_MAX_LINES * (CNF_LINE_SIZE + 1)];
  if (text == nullptr) return -2;
  int length = 0;
  for (int i = 0; i < lineCount; ++i) {
    const char* line = lineSlot(i);
    size_t lineLength = std::strlen(line);
    std::memcpy(text + length, line, lineLength);
    length += static_cast<int>(lineLength);
    text[length++] = '\r';
    text[length++] = '\n';
  }
  int saved = writeDeviceFile(path, text, length);
  delete[] text;
  return saved;
}

int cnfGetString(const char* key, char* value, const char* defaultText) {
  if (lineBlock == nullptr) return -1;
  std::snprintf(value, CNF_LINE_SIZE, "%s", defaultText);
  size_t keyLength = std::strlen(key);
  if (keyLength > CNF_MAX_KEY_LENGTH) return -2;
  int index = findKeyLine(key, keyLength);
  if (index < 0) return -3;
  std::snprintf(value, CNF_LINE_SIZE, "%s", lineSlot(index) + keyLength + 1);
  return 0;
}

int cnfSetString(const char* key, const char* value) {
  if (lineBlock == nullptr) return -1;
  size_t keyLength = std::strlen(key);
  if (keyLength > CNF_MAX_KEY_LENGTH) return -2;
  if (keyLength + 1 + std::strlen(value) > CNF_LINE_SIZE - 1) return -3;
  int index = findKeyLine(key, keyLength);
  int result = 0;
  if (index < 0) {
    if (lineCount >= CNF_MAX_LINES) return -4;
    index = lineCount++;
    result = 1;
  }
  char* slot = lineSlot(index);
  std::memset(slot, 0, CNF_LINE_SIZE);
  std::snprintf(slot, CNF_LINE_SIZE, "%s=%s", key, value);
  return result;
}

int cnfGetLine(int index, char* line) {
  if (lineBlock == nullptr) return -1;
  if (line != nullptr && index >= 0 && index < lineCount) {
    std::snprintf(line, CNF_LINE_SIZE, "%s", lineSlot(index));
  }
  return lineCount;
}
