// libFuzzer target: any bytes as a configuration file, loaded into the line store, then looked up,
// changed, listed and saved again.
#include "config/line_store.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_console.h"
#include "platform/session/console.h"
#include "start/iop_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  openFuzzConsoleWithCards();
  writeFuzzFile("mc0/FUZZ.CNF", data, size);

  if (cnfInit() != 1) return 0;
  cnfLoad("mc0:/FUZZ.CNF");
  char line[CNF_LINE_SIZE];
  char value[CNF_LINE_SIZE];
  int count = cnfGetLine(0, nullptr);
  for (int i = 0; i < count; ++i) {
    cnfGetLine(i, line);
    // Every line's own key, as far as it goes, is looked up and set again.
    char* equals = std::strchr(line, '=');
    if (equals == nullptr) continue;
    *equals = '\0';
    cnfGetString(line, value, "default");
    cnfSetString(line, equals + 1);
  }
  // A value built from the input, of up to its whole length.
  std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  cnfSetString("fuzz", input.c_str());
  cnfGetString(input.c_str(), value, input.c_str());
  cnfSave("mc0:/OUT.CNF");
  cnfFree();
  return 0;
}
