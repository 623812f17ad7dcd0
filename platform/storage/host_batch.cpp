// Host file work for many files at once: split over two threads, each making its calls through its
// own submission queue where the kernel has one, and one call at a time where it has not.
#include "platform/storage/host_batch.h"

#include <fcntl.h>
#include <liburing.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/host_basics.h"
#include "platform/fileio.h"
#include "platform/storage/host_paths.h"

bool batchWithoutQueue = false;
int batchQueueFailsAfter = -1;  // TEST HOOK (host_batch.h)

namespace {

constexpr size_t SPLIT_MIN = 128;        // fewer files are not worth a second thread
constexpr size_t SPLIT_PART = 128;       // files taken at a time by each thread
constexpr unsigned QUEUE_ENTRIES = 256;  // calls handed over in one go
constexpr size_t QUEUE_MIN = 16;         // fewer go one by one
constexpr int PART_OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

// The thread that shares split work: started on the first split and kept for the next ones (with
// its submission queue), until the program ends or starts another.
struct HelperThread {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable finished;
  const std::function<void()>* work = nullptr;
  bool pending = false;
};

void serveSplitWork(HelperThread* helper) {
  std::unique_lock<std::mutex> hold(helper->lock);
  while (true) {
    helper->wake.wait(hold, [helper] { return helper->pending; });
    hold.unlock();
    (*helper->work)();
    hold.lock();
    helper->pending = false;
    helper->finished.notify_one();
  }
}

// The helper, or null on a single core or where no thread can be started (the work is then done
// by the caller alone).
HelperThread* findHelperThread() {
  static HelperThread* const helper = []() -> HelperThread* {
    if (std::thread::hardware_concurrency() < 2) return nullptr;
    auto* made = new HelperThread;  // kept for the program's life, as its thread is
    try {
      std::thread(serveSplitWork, made).detach();
    } catch (const std::system_error&) {
      delete made;
      return nullptr;
    }
    return made;
  }();
  return helper;
}

// A thread's submission queue, made on its first batch and kept while the thread lives. Once it
// fails it is given up for good (the thread's calls then go one at a time), so that no late
// completion of a failed batch is ever taken for a call of the next one.
struct ThreadQueue {
  io_uring ring{};
  bool made = false;   // the ring exists (and is let go of with the thread, failed or not)
  bool ready = false;  // and takes calls
  ThreadQueue() { made = ready = io_uring_queue_init(QUEUE_ENTRIES, &ring, 0) == 0; }
  ~ThreadQueue() {
    if (made) io_uring_queue_exit(&ring);
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;
};

// The queue for a batch of count calls, or null where they go one at a time: a few calls are made
// sooner one by one than handed to the kernel's workers.
ThreadQueue* findThreadQueue(size_t count) {
  if (count < QUEUE_MIN || batchWithoutQueue || beneathByComponents) return nullptr;
  thread_local ThreadQueue queue;
  return queue.ready ? &queue : nullptr;
}

// The value of a call that was not made; a call made but never completed (the queue failed) keeps
// -ECANCELED.
constexpr int CALL_NOT_MADE = INT_MIN;

// TEST HOOK (batchQueueFailsAfter): whether the queue is to refuse the batch it is handed now.
bool isBatchRefusedForTest() {
  if (batchQueueFailsAfter < 0) return false;
  if (batchQueueFailsAfter == 0) return true;
  --batchQueueFailsAfter;
  return false;
}

// Makes the calls k below count for which wanted(k) holds, through the queue in one go: prepare
// fills call k's entry, and values[k] receives its result. Once the queue fails it is given up, and
// the calls it did not take stay CALL_NOT_MADE.
template <typename Wanted, typename Prepare>
void runCalls(ThreadQueue* queue, unsigned count, int* values, Wanted wanted, Prepare prepare) {
  unsigned prepared[QUEUE_ENTRIES];  // the calls in the order the queue takes them
  unsigned made = 0;
  for (unsigned k = 0; k < count; ++k) {
    values[k] = CALL_NOT_MADE;
    if (!queue->ready || !wanted(k) || made == QUEUE_ENTRIES) continue;
    io_uring_sqe* sqe = io_uring_get_sqe(&queue->ring);
    if (sqe == nullptr) {
      queue->ready = false;
      continue;
    }
    prepare(sqe, k);
    io_uring_sqe_set_data64(sqe, k);
    values[k] = -ECANCELED;
    prepared[made++] = k;
  }
  unsigned taken = 0;  // calls the kernel has taken so far, in the order prepared
  unsigned done = 0;
  bool refused = made > 0 && isBatchRefusedForTest();
  while (queue->ready && done < made) {
    int submitted = refused ? -EIO : io_uring_submit_and_wait(&queue->ring, 1);
    if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN && submitted != -EBUSY) {
      queue->ready = false;
      // A failed submission took none of its calls: those are made the common way.
      for (unsigned i = taken; i < made; ++i) values[prepared[i]] = CALL_NOT_MADE;
      break;
    }
    if (submitted > 0) taken += static_cast<unsigned>(submitted);
    io_uring_cqe* cqe;
    unsigned head;
    unsigned seen = 0;
    io_uring_for_each_cqe(&queue->ring, head, cqe) {
      values[cqe->user_data] = cqe->res;
      ++seen;
    }
    io_uring_cq_advance(&queue->ring, seen);
    done += seen;
  }
}

// Whether a queued call's result says the queue could not make it (a kernel too old for the call,
// a sandbox, a failed queue): it is then made the common way.
bool isUnqueuedResult(int value) {
  return value == CALL_NOT_MADE || value == -ECANCELED || value == -EINVAL || value == -ENOSYS ||
         value == -EPERM || value == -EAGAIN || value == -EOPNOTSUPP;
}

// Reads on from done bytes until size bytes are in or the file ends: bytes read, or a negative result.
int readPartRest(int fd, char* part, int size, u64 offset, int done) {
  while (done < size) {
    ssize_t count =
        ::pread(fd, part + done, static_cast<size_t>(size - done), static_cast<off_t>(offset) + done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return done > 0 ? done : convertHostError(errno);
    if (count == 0) break;
    done += static_cast<int>(count);
  }
  return done;
}

// Keeps a descriptor only when it holds a regular file; a negative result otherwise (and it is closed).
int keepRegularFile(int fd) {
  struct stat info;
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return FIO_ERR_ISDIR;
  }
  return fd;
}

// The parts of files [begin, end), one host call at a time.
void readPartsOneByOne(int dirFd, const char* const* relatives, size_t begin, size_t end, u64 offset,
                       int size, char* parts, int* results) {
  for (size_t i = begin; i < end; ++i) {
    int fd = openBeneath(dirFd, relatives[i], PART_OPEN_FLAGS);
    fd = keepRegularFile(fd < 0 ? convertHostError(errno) : fd);
    if (fd < 0) {
      results[i] = fd;
      continue;
    }
    results[i] = readPartRest(fd, parts + i * static_cast<size_t>(size), size, offset, 0);
    ::close(fd);
  }
}

// The parts of files [begin, end) through the queue, QUEUE_ENTRIES at a time: the opens in one call,
// the types of the files opened in one call, the reads in one call, the closes in one call. What
// the queue does not make is made one call at a time.
void readPartsQueued(ThreadQueue* queue, int dirFd, const char* const* relatives, size_t begin, size_t end,
                     u64 offset, int size, char* parts, int* results) {
  open_how how{};
  how.flags = PART_OPEN_FLAGS;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fds[QUEUE_ENTRIES];
  int values[QUEUE_ENTRIES];
  struct statx types[QUEUE_ENTRIES];
  auto opened = [&fds](unsigned k) { return fds[k] >= 0; };
  for (size_t first = begin; first < end; first += QUEUE_ENTRIES) {
    unsigned count = static_cast<unsigned>(std::min<size_t>(QUEUE_ENTRIES, end - first));
    runCalls(
        queue, count, values, [](unsigned) { return true; },
        [&](io_uring_sqe* sqe, unsigned k) {
          io_uring_prep_openat2(sqe, dirFd, relatives[first + k], &how);
        });
    for (unsigned k = 0; k < count; ++k) {
      fds[k] = values[k];
      if (isUnqueuedResult(fds[k])) {
        fds[k] = openBeneath(dirFd, relatives[first + k], PART_OPEN_FLAGS);
        if (fds[k] < 0) fds[k] = convertHostError(errno);
      } else if (fds[k] < 0) {
        fds[k] = convertHostError(-fds[k]);
      }
    }
    // Only a regular file is read: the type is asked of the open descriptor.
    runCalls(queue, count, values, opened, [&](io_uring_sqe* sqe, unsigned k) {
      io_uring_prep_statx(sqe, fds[k], "", AT_EMPTY_PATH, STATX_TYPE, &types[k]);
    });
    for (unsigned k = 0; k < count; ++k) {
      if (fds[k] >= 0 && !isUnqueuedResult(values[k])) {
        if (values[k] != 0 || !S_ISREG(types[k].stx_mode)) {
          ::close(fds[k]);
          fds[k] = FIO_ERR_ISDIR;
        }
      } else {
        fds[k] = keepRegularFile(fds[k]);
      }
      results[first + k] = std::min(fds[k], 0);
    }
    runCalls(queue, count, values, opened, [&](io_uring_sqe* sqe, unsigned k) {
      io_uring_prep_read(sqe, fds[k], parts + (first + k) * static_cast<size_t>(size),
                         static_cast<unsigned>(size), offset);
    });
    // A short, refused or unmade read is finished (or told) the common way.
    for (unsigned k = 0; k < count; ++k) {
      if (fds[k] >= 0)
        results[first + k] = readPartRest(fds[k], parts + (first + k) * static_cast<size_t>(size), size,
                                          offset, std::clamp(values[k], 0, size));
    }
    runCalls(queue, count, values, opened,
             [&](io_uring_sqe* sqe, unsigned k) { io_uring_prep_close(sqe, fds[k]); });
    // A close the queue did not take is made here; one it took is never made twice (its number may
    // belong to another file by now), even when its completion was lost with the queue.
    for (unsigned k = 0; k < count; ++k) {
      if (fds[k] >= 0 && values[k] == CALL_NOT_MADE) ::close(fds[k]);
    }
  }
}

void readPartsWithQueue(int dirFd, const char* const* relatives, size_t begin, size_t end, u64 offset,
                        int size, char* parts, int* results) {
  if (ThreadQueue* queue = findThreadQueue(end - begin))
    readPartsQueued(queue, dirFd, relatives, begin, end, offset, size, parts, results);
  else
    readPartsOneByOne(dirFd, relatives, begin, end, offset, size, parts, results);
}

}  // namespace

void runSplitWork(size_t count, const std::function<void(size_t begin, size_t end)>& work) {
  HelperThread* helper = count >= SPLIT_MIN ? findHelperThread() : nullptr;
  if (helper == nullptr) {
    work(0, count);
    return;
  }
  std::atomic<size_t> next{0};
  std::function<void()> takeParts = [&] {
    for (size_t begin; (begin = next.fetch_add(SPLIT_PART)) < count;)
      work(begin, std::min(count, begin + SPLIT_PART));
  };
  {
    std::lock_guard<std::mutex> hold(helper->lock);
    helper->work = &takeParts;
    helper->pending = true;
  }
  helper->wake.notify_one();
  takeParts();
  std::unique_lock<std::mutex> hold(helper->lock);
  helper->finished.wait(hold, [helper] { return !helper->pending; });
}

void statFolderEntries(int dirFd, const char* const* names, size_t count, struct statx* facts, int* results) {
  constexpr unsigned MASK = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME;
  runSplitWork(count, [&](size_t begin, size_t end) {
    ThreadQueue* queue = findThreadQueue(end - begin);
    int values[QUEUE_ENTRIES];
    for (size_t first = begin; first < end; first += QUEUE_ENTRIES) {
      unsigned part = static_cast<unsigned>(std::min<size_t>(QUEUE_ENTRIES, end - first));
      if (queue != nullptr) {
        runCalls(
            queue, part, values, [](unsigned) { return true; },
            [&](io_uring_sqe* sqe, unsigned k) {
              io_uring_prep_statx(sqe, dirFd, names[first + k], 0, MASK, &facts[first + k]);
            });
      }
      for (unsigned k = 0; k < part; ++k) {
        size_t i = first + k;
        results[i] = queue != nullptr ? values[k] : CALL_NOT_MADE;
        if (isUnqueuedResult(results[i]))
          results[i] = ::statx(dirFd, names[i], 0, MASK, &facts[i]) == 0 ? 0 : -errno;
      }
    }
  });
}

void readPartsBeneath(int dirFd, const char* const* relatives, size_t count, u64 offset, int size,
                      char* parts, int* results) {
  if (size <= 0) size = 0;
  runSplitWork(count, [&](size_t begin, size_t end) {
    readPartsWithQueue(dirFd, relatives, begin, end, offset, size, parts, results);
  });
}
