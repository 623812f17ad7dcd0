// Any bytes as a SharkPort or X-Port (.sps, .xps) save, read as Import psu reads one before it
// writes anything: every record and every file's bytes lie inside the archive, and no name leaves the
// save folder.
#include <cstdint>

#include "browser/save_formats.h"
#include "fuzz/save_record_check.h"

namespace {

SaveRecord record;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkFuzzRecord(readSpsSave(data, static_cast<u32>(size), &record), record);
  return 0;
}
