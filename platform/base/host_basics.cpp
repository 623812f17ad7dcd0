// Host errors, times and memory as the emulated console gives them, and the storage change count.
#include "platform/base/host_basics.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fileio.h"
#include "platform/host_only.h"

namespace {

// Translates between the host's C library and the console's own forms: errno values become FIO_ERR
// results, and time stamps become calendar and console times and back. Large zeroed memories come
// from anonymous mappings, and clearing one drops its pages. The state held here is the storage
// change count, raised by noteStorageChange and read by findStorageChangeCount, so a caller
// compares two readings to learn of a change.
u32 storageChanges;

}  // namespace

int convertHostError(int error) {
  switch (error) {
    case ENOENT:
      return FIO_ERR_NOENT;
    case EEXIST:
      return FIO_ERR_EXIST;
    case ENOTDIR:
      return FIO_ERR_NOTDIR;
    case EISDIR:
      return FIO_ERR_ISDIR;
    case ENOTEMPTY:
      return FIO_ERR_NOTEMPTY;
    case EACCES:
    case EPERM:
      return FIO_ERR_ACCESS;
    case ENOSPC:
      return FIO_ERR_NOSPC;
    case ENAMETOOLONG:
      return FIO_ERR_NAMETOOLONG;
    case EROFS:
      return FIO_ERR_ROFS;
    case EINVAL:
      return FIO_ERR_INVAL;
    case EBUSY:
      return FIO_ERR_BUSY;
    default:
      // An errno without a case above, EIO for one, becomes the plain I/O error, so even 0 comes
      // back as a failure.
      return FIO_ERR_IO;
  }
}

CalendarTime convertToCalendarTime(s64 mtime) {
  std::time_t seconds = static_cast<std::time_t>(mtime);
  std::tm local{};
  // A time stamp that cannot be broken down gives midnight on 1 January 1970, so callers still get
  // a valid date.
  if (::localtime_r(&seconds, &local) == nullptr) return CalendarTime{0, 0, 0, 1, 1, 1970};
  return CalendarTime{local.tm_sec,  local.tm_min,     local.tm_hour,
                      local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

ConsoleTime makeConsoleTime(s64 mtime) {
  CalendarTime time = convertToCalendarTime(mtime);
  return ConsoleTime{0,
                     static_cast<u8>(time.second),
                     static_cast<u8>(time.minute),
                     static_cast<u8>(time.hour),
                     static_cast<u8>(time.day),
                     static_cast<u8>(time.month),
                     static_cast<u16>(time.year)};
}

std::tm makeTimeFields(const ConsoleTime& time) {
  std::tm fields{};
  fields.tm_sec = time.second;
  fields.tm_min = time.minute;
  fields.tm_hour = time.hour;
  fields.tm_mday = time.day;
  // tm counts months from 0 and years from 1900: March 2004 is stored as 2 and 104, the reverse of
  // what convertToCalendarTime adds.
  fields.tm_mon = time.month - 1;
  fields.tm_year = time.year - 1900;
  return fields;
}

s64 findConsoleSeconds(const ConsoleTime& time) {
  std::tm local = makeTimeFields(time);
  local.tm_isdst = -1;  // as the date has it
  return static_cast<s64>(::mktime(&local));
}

u8* mapZeroedMemory(size_t bytes) {
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::fprintf(stderr, "kelp: no memory for %zu bytes of emulated memory\n", bytes);
    std::abort();
  }
  return static_cast<u8*>(memory);
}

void clearMappedMemory(u8* memory, size_t bytes) {
  // Private anonymous pages read as zeros again once dropped.
  if (::madvise(memory, bytes, MADV_DONTNEED) != 0) std::memset(memory, 0, bytes);
}

void noteStorageChange() {
  ++storageChanges;
}

u32 findStorageChangeCount() {
  return storageChanges;
}
