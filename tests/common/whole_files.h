// A whole file read through the console's file I/O service, as a test checks what a device holds.
#pragma once

#include <string>

#include "platform/fileio.h"

// The file's bytes, or "<error N>" when it cannot be opened and "<read error>" when a read fails.
inline std::string readServiceFileWhole(const std::string& path) {
  int fd = openFile(path.c_str(), FIO_O_RDONLY);
  if (fd < 0) return "<error " + std::to_string(fd) + ">";
  std::string bytes;
  char buffer[4096];
  int got;
  while ((got = readFile(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
  closeFile(fd);
  return got < 0 ? "<read error>" : bytes;
}
