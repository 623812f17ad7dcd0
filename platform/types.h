// Fixed-width integer names shared by the system and the emulated console.
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s8 = std::int8_t;
using s16 = std::int16_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// A time as the memory-card service and the partition file system both keep it (8 bytes, local time).
struct ConsoleTime {
  u8 reserved;
  u8 second;
  u8 minute;
  u8 hour;
  u8 day;
  u8 month;
  u16 year;
};
static_assert(sizeof(ConsoleTime) == 8);
