// A CodeBreaker save (.cbs) made as CodeBreaker lays it out (browser/save_formats.h): a header with
// the folder's name, times and attribute word, then the files (each with its times, size, attribute
// word and name) packed with zlib and enciphered with RC4. For the tests and benchmarks that need an
// archive other than the peer's one small sample.
#pragma once

#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "browser/rc4.h"
#include "platform/types.h"

namespace cbs_archive_detail {

inline void appendLe32(std::string* out, u32 value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

inline void appendField(std::string* out, const std::string& text, size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  *out += field;
}

}  // namespace cbs_archive_detail

// The archive of folder holding files (name, bytes), every time 2026-05-04 03:02:01 (card time),
// file words 0x8497 and the folder's 0x8427.
inline std::string makeCbsArchive(const std::string& folder,
                                  const std::vector<std::pair<std::string, std::string>>& files) {
  using cbs_archive_detail::appendField;
  using cbs_archive_detail::appendLe32;
  const std::string time = std::string("\0\1\2\3\4\5", 6) + std::string("\xEA\x07", 2);
  std::string body;
  for (const auto& [name, data] : files) {
    body += time + time;
    appendLe32(&body, static_cast<u32>(data.size()));
    body += std::string("\x97\x84\0\0", 4) + std::string(8, '\0');
    appendField(&body, name, 32);
    body += data;
  }
  uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
  std::vector<u8> packed(packedSize);
  compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(body.data()),
            static_cast<uLong>(body.size()), 6);
  packed.resize(packedSize);
  applyRc4(CBS_RC4_STATE, packed.data(), packed.size());
  std::string file = "CFU";
  file.push_back('\0');
  appendLe32(&file, 0x1F40);
  appendLe32(&file, 124);
  appendLe32(&file, static_cast<u32>(body.size()));
  appendLe32(&file, static_cast<u32>(packed.size()));
  appendField(&file, folder, 32);
  file += time + time;
  for (u32 value : {0u, 0u, 0x8427u, 0u, 0u, 0u}) appendLe32(&file, value);
  appendField(&file, "KELP", 32);
  file.append(packed.begin(), packed.end());
  return file;
}
