// Little-endian fields written into the bytes of a test file (ELF headers, module files).
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

// The width low bytes of value at out[at], lowest first.
inline void putLe(std::string* out, size_t at, u32 value, int width) {
  for (int i = 0; i < width; ++i) (*out)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
