/*
 * Simulates a stop at a chosen write or flush. Each of these first passes a crash point; for a
 * planned power cut, writes also record the bytes they replace, and a successful flush drops its
 * file's records. At the chosen point the remaining records are used to undo writes before the
 * process exits.
 */
#include "platform/base/crash_points.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

CrashPlan crashPlan;

namespace {

struct UnflushedWrite {
  int hostFd;  // a descriptor of the tracker's own, open until the process ends
  u64 device;
  u64 inode;
  long long offset;
  long long size;
  std::vector<u8> old;  // the bytes there before (short where the file was shorter)
  long long oldSize;    // the file's size before the write
};

std::vector<UnflushedWrite> unflushedWrites;

// A small, fixed generator: the same seed loses the same writes.
u32 nextRandom(u32* state) {
  *state = *state * 1664525u + 1013904223u;
  // The lowest bits of such a generator repeat after a few steps, and the caller takes the result
  // modulo 4.
  return *state >> 8;
}

void loseUnflushedWrites() {
  u32 state = crashPlan.seed * 2654435761u + 1;
  // Newest first, because a later record's old bytes may already contain an earlier write.
  for (auto write = unflushedWrites.rbegin(); write != unflushedWrites.rend(); ++write) {
    u32 choice = nextRandom(&state) % 4;
    if (choice == 0) continue;                                             // reached the disk
    // A torn 100-byte write at offset 50 of a 120-byte file keeps 50 bytes, restores the 20 old
    // ones from offset 100 and cuts the file back to 120.
    size_t keep = choice == 1 ? static_cast<size_t>(write->size / 2) : 0;  // torn: the first half reached it
    if (keep < write->old.size())
      (void)!::pwrite(write->hostFd, write->old.data() + keep, write->old.size() - keep,
                      write->offset + static_cast<long long>(keep));
    if (write->offset + write->size > write->oldSize)
      (void)!::ftruncate(write->hostFd,
                         std::max(write->oldSize, write->offset + static_cast<long long>(keep)));
  }
  unflushedWrites.clear();
}

}  // namespace

void passCrashPoint() {
  ++crashPlan.passed;
  // With stopAt 3 the third step is never carried out, as callers pass the point before acting.
  if (crashPlan.stopAt == 0 || crashPlan.passed != crashPlan.stopAt) return;
  if (crashPlan.kind == CRASH_STOP_POWER_CUT) loseUnflushedWrites();
  ::_exit(CRASH_EXIT_CODE);
}

long writeHostAt(int hostFd, const void* bytes, unsigned long size, long long offset) {
  passCrashPoint();
  struct stat info;
  if (crashPlan.stopAt != 0 && crashPlan.kind == CRASH_STOP_POWER_CUT && ::fstat(hostFd, &info) == 0) {
    UnflushedWrite write{
        ::dup(hostFd),         info.st_dev, info.st_ino, offset, static_cast<long long>(size),
        std::vector<u8>(size), info.st_size};
    // Must come before the write. At or past the file's end it reads nothing, and undoing is then
    // left to the truncation.
    ssize_t got = write.hostFd < 0 ? -1 : ::pread(hostFd, write.old.data(), size, offset);
    write.old.resize(got < 0 ? 0 : static_cast<size_t>(got));
    if (write.hostFd >= 0) unflushedWrites.push_back(std::move(write));
  }
  const char* data = static_cast<const char*>(bytes);
  unsigned long done = 0;
  while (done < size) {
    ssize_t count = ::pwrite(hostFd, data + done, size - done, offset + static_cast<long long>(done));
    if (count < 0 && errno == EINTR) continue;
    // An error or a zero count ends the loop, so failure shows as a short count, not as a negative
    // result.
    if (count <= 0) break;
    done += static_cast<unsigned long>(count);
  }
  return static_cast<long>(done);
}

bool writeWholeHostAt(int hostFd, const void* bytes, unsigned long size, long long offset) {
  // An empty write passes no crash point and so does not shift the numbering.
  return size == 0 || writeHostAt(hostFd, bytes, size, offset) == static_cast<long>(size);
}

int flushHostFile(int hostFd) {
  passCrashPoint();
  int result = ::fdatasync(hostFd);
  struct stat info;
  if (result == 0 && !unflushedWrites.empty() && ::fstat(hostFd, &info) == 0)
    std::erase_if(unflushedWrites, [&info](const UnflushedWrite& write) {
      // Compared by file, not descriptor, so writes made through another descriptor of the same
      // file count as flushed too.
      return write.device == info.st_dev && write.inode == info.st_ino;
    });
  return result;
}
