// Any bytes as a PS3 export (.psv), read as Import psu reads one before it writes anything: the
// offsets of the files' bytes never lead outside the archive, and a first console's save is refused.
#include <cstdint>

#include "browser/save_formats.h"
#include "fuzz/save_record_check.h"

namespace {

SaveRecord record;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkFuzzRecord(readPsvSave(data, static_cast<u32>(size), &record), record);
  return 0;
}
