// Internal to platform/: what every room needs of the host and holds no console state: host errors
// and times as the console gives them, the large zero-filled memories of the emulated processors,
// and the count of storage changes.
#pragma once

#include <cstddef>
#include <ctime>

#include "platform/types.h"

// A host errno value as the file services' negative result.
int convertHostError(int error);

// Local calendar time of a host time stamp.
struct CalendarTime {
  int second, minute, hour, day, month, year;
};
CalendarTime convertToCalendarTime(s64 mtime);
// The time record the memory-card and partition services share.
ConsoleTime makeConsoleTime(s64 mtime);
// The host time stamp of a local calendar time (the other way).
s64 findConsoleSeconds(const ConsoleTime& time);
// The C library's calendar fields of a console time (date and time of day only), for mktime,
// timegm and the like.
std::tm makeTimeFields(const ConsoleTime& time);

// Large emulated memories (GS local memory, EE main memory): zero-filled pages that the host only
// provides when first touched, so a program pays for the parts it uses. Mapping failure ends the
// program with a message, as running out of memory would.
u8* mapZeroedMemory(size_t bytes);
// Back to all zeros, the pages given back to the host until touched again.
void clearMappedMemory(u8* memory, size_t bytes);

// Counts a change to what a device holds, or a card that may have been swapped, the console opened
// or its IOP reset (findStorageChangeCount, platform/host_only.h).
void noteStorageChange();
