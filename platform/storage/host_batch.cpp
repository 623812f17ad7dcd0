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
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "platform/storage/host_files.h"
#include "platform/storage/host_paths.h"

bool batchWithoutQueue = false;

namespace {

constexpr size_t SPLIT_MIN = 128;        // fewer files are not worth a second thread
constexpr size_t SPLIT_PART = 128;       // files taken at a time by each thread
constexpr unsigned QUEUE_ENTRIES = 256;  // calls handed over in one go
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
  bool ready = false;
  ThreadQueue() { ready = io_uring_queue_init(QUEUE_ENTRIES, &ring, 0) == 0; }
  ~ThreadQueue() {
    if (ready) io_uring_queue_exit(&ring);
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;
};

ThreadQueue* findThreadQueue() {
  if (batchWithoutQueue || beneathByComponents) return nullptr;
  thread_local ThreadQueue queue;
  return queue.ready ? &queue : nullptr;
}

// A submission entry for call k, or null when the queue is full (it is then given up).
io_uring_sqe* takeEntry(ThreadQueue* queue, unsigned k) {
  io_uring_sqe* sqe = queue->ready ? io_uring_get_sqe(&queue->ring) : nullptr;
  if (sqe == nullptr) {
    queue->ready = false;
    return nullptr;
  }
  io_uring_sqe_set_data64(sqe, k);
  return sqe;
}

// Hands the prepared calls to the kernel and takes every completion: values[k] is the result of
// call k. False when the queue failed (it is given up; the values of calls not completed stay).
bool completeCalls(ThreadQueue* queue, unsigned prepared, int* values) {
  unsigned done = 0;
  while (queue->ready && done < prepared) {
    int submitted = io_uring_submit_and_wait(&queue->ring, 1);
    if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN && submitted != -EBUSY) {
      queue->ready = false;
      break;
    }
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
  return queue->ready;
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
// the type of each file asked of its descriptor, the reads in one call, the closes in one call.
// Whatever the queue does not complete is done one call at a time.
void readPartsQueued(ThreadQueue* queue, int dirFd, const char* const* relatives, size_t begin, size_t end,
                     u64 offset, int size, char* parts, int* results) {
  open_how how{};
  how.flags = PART_OPEN_FLAGS;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fds[QUEUE_ENTRIES];
  int values[QUEUE_ENTRIES];
  for (size_t first = begin; first < end; first += QUEUE_ENTRIES) {
    unsigned count = static_cast<unsigned>(std::min<size_t>(QUEUE_ENTRIES, end - first));
    for (unsigned k = 0; k < count; ++k) {
      values[k] = -ECANCELED;
      if (io_uring_sqe* sqe = takeEntry(queue, k))
        io_uring_prep_openat2(sqe, dirFd, relatives[first + k], &how);
    }
    if (!completeCalls(queue, count, values)) {
      readPartsOneByOne(dirFd, relatives, first, end, offset, size, parts, results);
      return;
    }
    unsigned reads = 0;
    for (unsigned k = 0; k < count; ++k) {
      size_t i = first + k;
      int fd = values[k];
      // A kernel whose queue cannot open (too old, or in a sandbox) opens it the common way.
      if (fd == -EINVAL || fd == -ENOSYS || fd == -EPERM || fd == -EAGAIN) {
        fd = openBeneath(dirFd, relatives[i], PART_OPEN_FLAGS);
        if (fd < 0) fd = convertHostError(errno);
      } else if (fd < 0) {
        fd = convertHostError(-fd);
      }
      fds[k] = keepRegularFile(fd);
      results[i] = fds[k];
      values[k] = -ECANCELED;
      if (fds[k] < 0) continue;
      if (io_uring_sqe* sqe = takeEntry(queue, k)) {
        io_uring_prep_read(sqe, fds[k], parts + i * static_cast<size_t>(size), static_cast<unsigned>(size),
                           offset);
        ++reads;
      }
    }
    completeCalls(queue, reads, values);
    unsigned closes = 0;
    for (unsigned k = 0; k < count; ++k) {
      if (fds[k] < 0) continue;
      size_t i = first + k;
      // A short, refused or unmade read is finished (or told) the common way.
      results[i] = readPartRest(fds[k], parts + i * static_cast<size_t>(size), size, offset,
                                std::clamp(values[k], 0, size));
      if (io_uring_sqe* sqe = takeEntry(queue, k)) {
        io_uring_prep_close(sqe, fds[k]);
        ++closes;
      } else {
        ::close(fds[k]);
      }
    }
    completeCalls(queue, closes, values);
  }
}

void readPartsWithQueue(int dirFd, const char* const* relatives, size_t begin, size_t end, u64 offset,
                        int size, char* parts, int* results) {
  if (ThreadQueue* queue = findThreadQueue())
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

void readPartsBeneath(int dirFd, const char* const* relatives, size_t count, u64 offset, int size,
                      char* parts, int* results) {
  if (size <= 0) size = 0;
  runSplitWork(count, [&](size_t begin, size_t end) {
    readPartsWithQueue(dirFd, relatives, begin, end, offset, size, parts, results);
  });
}
