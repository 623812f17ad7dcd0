// Texts from outside (paths, file lines) printed to the terminal: control bytes would reach the
// terminal as commands (ESC sequences move the cursor, clear the screen, retitle the window), so
// bytes below 0x20 and 0x7F are shown as \xNN; every other byte stands as it is.
#pragma once

#include <cstdio>

inline void printPrintable(std::FILE* stream, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      std::fprintf(stream, "\\x%02X", c);
    } else {
      std::fputc(c, stream);
    }
  }
}

// The text up to its NUL.
inline void printPrintable(std::FILE* stream, const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  printPrintable(stream, text, length);
}
