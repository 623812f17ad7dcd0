// What the loader stage takes as its two start arguments. The launcher checks a target against
// these before it hands over, since after the hand-over nothing of it is left to report a refusal.
#pragma once

#include <cstring>

constexpr int LOADER_TARGET_SIZE = 256;      // a target of up to 255 characters
constexpr int LOADER_PFS_TARGET_SIZE = 128;  // a "pfs0" target (read on a partition): up to 127
constexpr int LOADER_PARTITION_SIZE = 128;   // the partition to mount (hdd0:NAME): up to 127

// Whether the target lies on a mounted partition and is read by the stage itself.
inline bool isPartitionTarget(const char* target) {
  return std::strncmp(target, "pfs0", 4) == 0;
}

// Whether the stage takes this target and partition.
inline bool fitsLoaderArgs(const char* target, const char* partition) {
  size_t targetLimit = isPartitionTarget(target) ? LOADER_PFS_TARGET_SIZE - 1 : LOADER_TARGET_SIZE - 1;
  return std::strlen(target) <= targetLimit && std::strlen(partition) <= LOADER_PARTITION_SIZE - 1;
}
