// Texts from outside (paths, file lines) printed to the terminal: control bytes would reach the
// terminal as commands (ESC sequences move the cursor, clear the screen, retitle the window), so
// bytes below 0x20 and 0x7F are shown as \xNN; every other byte stands as it is.
#pragma once

#include <cstdio>
#include <string>

// The text's length bytes as they are printed.
inline std::string makePrintable(const char* text, size_t length) {
  std::string printable;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      printable += escaped;
    } else {
      printable += static_cast<char>(c);
    }
  }
  return printable;
}

// The text up to its NUL as it is printed.
inline std::string makePrintable(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return makePrintable(text, length);
}

inline void printPrintable(std::FILE* stream, const char* text, size_t length) {
  std::fputs(makePrintable(text, length).c_str(), stream);
}

// The text up to its NUL.
inline void printPrintable(std::FILE* stream, const char* text) {
  std::fputs(makePrintable(text).c_str(), stream);
}
