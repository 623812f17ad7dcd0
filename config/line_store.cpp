// The key/value line store over the file I/O service.
#include "config/line_store.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/fileio.h"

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

// Splits the file's bytes into the slots. A line ends at CR LF; a lone CR or LF is part of the line.
// A line over 1024 characters ends the scan there, as does the 100th line; bytes after the last
// CR LF are not a line.
int splitLines(const char* data, int size) {
  int count = 0;
  int start = 0;
  for (int i = 0; i + 1 < size && count < CNF_MAX_LINES; ++i) {
    if (data[i] != '\r' || data[i + 1] != '\n') continue;
    int length = i - start;
    if (length > CNF_LINE_SIZE - 1) break;
    char* slot = lineSlot(count);
    std::memcpy(slot, data + start, static_cast<size_t>(length));
    slot[length] = '\0';
    ++count;
    start = i + 2;
    ++i;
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
  int fd = openFile(path, FIO_O_RDONLY);
  if (fd < 0) return -1;
  int size = seekFile(fd, 0, FIO_SEEK_END);
  if (size < 0 || seekFile(fd, 0, FIO_SEEK_SET) != 0) {
    closeFile(fd);
    return -1;
  }
  char* data = new (std::nothrow) char[size > 0 ? size : 1];
  if (data == nullptr) {
    closeFile(fd);
    return -1;
  }
  // One read of the whole file. A failed read is not an empty file: the caller must not take a
  // configuration it could not read for one without a version.
  int got = size > 0 ? readFile(fd, data, size) : 0;
  closeFile(fd);
  if (got < 0) {
    delete[] data;
    return -1;
  }
  lineCount = splitLines(data, got);
  delete[] data;
  return 0;
}

int cnfSave(const char* path) {
  if (lineBlock == nullptr) return -1;
  int fd = openFile(path, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  if (fd < 0) return -1;
  // The whole file in one write: at most 100 lines of 1024 characters and CR LF.
  char* text = new (std::nothrow) char[CNF_MAX_LINES * (CNF_LINE_SIZE + 1)];
  if (text == nullptr) {
    closeFile(fd);
    return -2;
  }
  int length = 0;
  for (int i = 0; i < lineCount; ++i) {
    const char* line = lineSlot(i);
    size_t lineLength = std::strlen(line);
    std::memcpy(text + length, line, lineLength);
    length += static_cast<int>(lineLength);
    text[length++] = '\r';
    text[length++] = '\n';
  }
  // A short write is a full card or a failing device: the save did not happen.
  int written = length > 0 ? writeFile(fd, text, length) : 0;
  delete[] text;
  int closed = closeFile(fd);
  if (written != length || closed < 0) return -2;
  return 0;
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
