// Internal to platform/: the steps by which a card write reaches the host, as a test can stop them.
//
// Every host step that makes a card change durable (a write, a flush, a rename, a removal, a folder
// made or a file created) passes passCrashPoint first. Normally that is all. A test arms crashPlan
// in a child process to end it at the Nth step, either as a killed process (what was handed to the
// host stays) or as a power cut (writes not yet flushed are first lost, kept or torn, as the seed
// picks), then checks the card the parent finds.
//
// The power-cut model: bytes written into a file since its last flush may be lost, each write alone
// (a page write may be torn in halves); the host's folder changes (create, rename, removal) stay in
// the order they were made, as a journalling file system keeps them.
#pragma once

#include "platform/types.h"

enum CrashStop {
  CRASH_STOP_KILL = 0,
  CRASH_STOP_POWER_CUT,
};

// The exit status of a process ended at its planned crash point.
constexpr int CRASH_EXIT_CODE = 86;

struct CrashPlan {
  u64 stopAt = 0;  // the step to stop at, counted from 1; 0: never
  CrashStop kind = CRASH_STOP_KILL;
  u32 seed = 0;    // which unflushed writes a power cut loses or tears
  u64 passed = 0;  // steps passed so far
};

extern CrashPlan crashPlan;

// Called before each durable step; ends the process here when the plan says so.
void passCrashPoint();

// A write of size bytes at offset into a host file (pwrite, again after an interruption), passing a
// crash point first, and remembered until the file's next flush while a power cut is planned
// (closing the file does not flush it). The bytes written: size, or fewer when the host took no more.
long writeHostAt(int hostFd, const void* bytes, unsigned long size, long long offset);
// The same, true when all size bytes were written (nothing to write is no step at all).
bool writeWholeHostAt(int hostFd, const void* bytes, unsigned long size, long long offset);
// A flush of the host file (fdatasync), passing a crash point first: what was written before it
// survives a power cut. 0 or -1.
int flushHostFile(int hostFd);
