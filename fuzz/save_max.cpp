// Any bytes as an Action Replay Max (.max) save, read as Import psu reads one before it writes
// anything. The CRC in the header is made right first (unless the input's first byte after the
// magic asks to keep it), so that most inputs reach the LZARI decoder: it never reads or writes
// outside its buffers, stops a few bits past the end of the stream, and every file lies inside
// what it unpacked to.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "browser/save_formats.h"
#include "fuzz/save_record_check.h"

namespace {

constexpr size_t MAX_HEADER_SIZE = 0x5C;
constexpr size_t MAX_CRC_OFFSET = 12;
constexpr size_t MAX_PACKED_OFFSET = 80;
constexpr size_t MAX_UNPACKED_OFFSET = 88;

SaveRecord record;

u32 readLe32At(const std::vector<u8>& bytes, size_t at) {
  return static_cast<u32>(bytes[at]) | (static_cast<u32>(bytes[at + 1]) << 8) |
         (static_cast<u32>(bytes[at + 2]) << 16) | (static_cast<u32>(bytes[at + 3]) << 24);
}

void fixCrc(std::vector<u8>* bytes) {
  if (bytes->size() < MAX_HEADER_SIZE) return;
  size_t packed = bytes->size() - MAX_HEADER_SIZE;
  u32 field = readLe32At(*bytes, MAX_PACKED_OFFSET);
  if (field != readLe32At(*bytes, MAX_UNPACKED_OFFSET) && field >= 4 && field - 4 <= packed)
    packed = field - 4;
  for (size_t i = 0; i < 4; ++i) (*bytes)[MAX_CRC_OFFSET + i] = 0;
  u32 crc = static_cast<u32>(crc32(0, bytes->data(), static_cast<uInt>(MAX_HEADER_SIZE + packed)));
  for (size_t i = 0; i < 4; ++i) (*bytes)[MAX_CRC_OFFSET + i] = static_cast<u8>(crc >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<u8> bytes(data, data + size);
  // The lowest bit of the CRC's first byte: 1 keeps the input's CRC as it is.
  if (size > MAX_CRC_OFFSET && (data[MAX_CRC_OFFSET] & 1) == 0) fixCrc(&bytes);
  checkFuzzRecord(readMaxSave(bytes.data(), static_cast<u32>(bytes.size()), &record), record);
  return 0;
}
