// libFuzzer target: any bytes as an IOP module image (as they are, and behind an ELF header of the
// IOP's module type so that the section table is read), loaded from memory; the name the module
// reader found is read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_console.h"
#include "platform/session/console.h"
#include "platform/iop.h"
#include "start/iop_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool opened = [] {
    if (openConsole(fuzzConsoleFolder()) != 0) std::abort();
    return true;
  }();
  (void)opened;
  resetIop();
  // A 32-bit little-endian MIPS module header (type 0xFF80) over the input's first 52 bytes.
  static const uint8_t HEADER[20] = {0x7F, 'E', 'L', 'F', 1, 1, 1,    0,    0, 0,
                                     0,    0,   0,   0,   0, 0, 0x80, 0xFF, 8, 0};
  std::vector<uint8_t> module(data, data + size);
  if (module.size() < 52) module.resize(52);
  std::memcpy(module.data(), HEADER, sizeof HEADER);
  int result = 0;
  loadModuleImage(data, static_cast<int>(size), 0, nullptr, &result);
  loadModuleImage(module.data(), static_cast<int>(module.size()), 0, nullptr, &result);
  IopModuleInfo info;
  for (int i = 0; readResidentModule(i, &info) == 0; ++i) {
    if (strnlen(info.name, sizeof info.name) == sizeof info.name) __builtin_trap();
  }
  return 0;
}
