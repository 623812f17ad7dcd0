// Any bytes as a CodeBreaker (.cbs) save, read as Import psu reads one before it writes anything:
// the enciphered zlib body unpacks to exactly the length given or the archive is refused, and every
// file lies inside what it unpacked to.
#include <cstdint>

#include "browser/save_formats.h"
#include "fuzz/save_record_check.h"

namespace {

SaveRecord record;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkFuzzRecord(readCbsSave(data, static_cast<u32>(size), &record), record);
  return 0;
}
