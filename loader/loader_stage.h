// The loader stage: the small second program that the launcher replaces itself by to start an ELF
// program. It wipes the launcher from memory, loads the target and starts it on a thread of its
// own, leaving every IOP module the launcher loaded resident.
//
// Start arguments: exactly two. 0: the target path (at most 255 characters, 127 for a "pfs0" path);
// 1: the partition to mount on "pfs0:" for a "pfs0" target (hdd0:NAME, at most 127), else empty.
#pragma once

#include "loader/loader_limits.h"
#include "platform/types.h"

constexpr int LOADER_THREAD_STACK_SIZE = 16384;
constexpr int LOADER_THREAD_PRIORITY = 64;

struct LoaderArgs {
  char target[LOADER_TARGET_SIZE];
  char partition[LOADER_PARTITION_SIZE];
};

// Copies the two start arguments; negative (nothing copied) when there are not exactly two or one
// is over its limit, with *reason naming what is wrong.
int takeLoaderArgs(int argc, char** argv, LoaderArgs* args, const char** reason);

// The host redirection of a "pfs0" target: *folder the path up to and including its last "/" (or
// "pfs0:" without one), *hostTarget "host:" and the file name behind the last "/" (or ":"), or the
// path unchanged when it has neither. Both buffers are LOADER_TARGET_SIZE bytes.
void formHostRedirection(const char* target, char* folder, char* hostTarget);

// Mounts the partition read-only on "pfs0:" and reads the target's loadable segments into memory.
// 0 and *entry, or negative.
int readPartitionTarget(const char* target, const char* partition, u32* entry);

// The stage's entry: -1 on failure; on success it does not return.
int loaderMain(int argc, char** argv);
