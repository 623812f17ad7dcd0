// Host file work for many files at once: split over two threads, each making its calls through its
// own submission queue where the kernel has one, and one call at a time where it has not.
#include "platform/storage/host_batch.h"

#include <fcntl.h>
#include <liburing.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr unsigned QUEUE_ENTRIES = 256;  // calls handed over in one go
constexpr int PART_OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

// The thread that takes the second half of split work: started on the first split and kept for the
// next ones (with its submission queue), until the program ends or starts another.
struct HelperThread {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable finished;
  const std::function<void(size_t, size_t)>* work = nullptr;
  size_t begin = 0;
  size_t end = 0;
  bool pending = false;
};

void serveSplitWork(HelperThread* helper) {
  std::unique_lock<std::mutex> hold(helper->lock);
  while (true) {
    helper->wake.wait(hold, [helper] { return helper->pending; });
    hold.unlock();
    (*helper->work)(helper->begin, helper->end);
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

// A thread's submission queue, made on its first batch and kept while the thread lives.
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

io_uring* findThreadQueue() {
  if (batchWithoutQueue || beneathByComponents) return nullptr;
  thread_local ThreadQueue queue;
  return queue.ready ? &queue.ring : nullptr;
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

// Hands the prepared calls to the kernel and takes every completion: values[user data] = its result.
// False when the queue failed (the values of calls not completed are left as they were).
bool completeCalls(io_uring* ring, unsigned prepared, int* values) {
  unsigned done = 0;
  while (done < prepared) {
    int submitted = io_uring_submit_and_wait(ring, 1);
    if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN && submitted != -EBUSY) return false;
    io_uring_cqe* cqe;
    unsigned head;
    unsigned seen = 0;
    io_uring_for_each_cqe(ring, head, cqe) {
      values[cqe->user_data] = cqe->res;
      ++seen;
    }
    io_uring_cq_advance(ring, seen);
    done += seen;
  }
  return true;
}

// The parts of files [begin, end) through the queue, QUEUE_ENTRIES at a time: the opens in one call,
// the type of each file asked of its descriptor, the reads in one call, the closes in one call.
void readPartsQueued(io_uring* ring, int dirFd, const char* const* relatives, size_t begin, size_t end,
                     u64 offset, int size, char* parts, int* results) {
  open_how how{};
  how.flags = PART_OPEN_FLAGS;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fds[QUEUE_ENTRIES];
  int values[QUEUE_ENTRIES];
  for (size_t first = begin; first < end; first += QUEUE_ENTRIES) {
    unsigned count = static_cast<unsigned>(std::min<size_t>(QUEUE_ENTRIES, end - first));
    for (unsigned k = 0; k < count; ++k) {
      io_uring_sqe* sqe = io_uring_get_sqe(ring);
      io_uring_prep_openat2(sqe, dirFd, relatives[first + k], &how);
      io_uring_sqe_set_data64(sqe, k);
      values[k] = -ECANCELED;
    }
    if (!completeCalls(ring, count, values)) {
      readPartsOneByOne(dirFd, relatives, first, end, offset, size, parts, results);
      return;
    }
    unsigned reads = 0;
    for (unsigned k = 0; k < count; ++k) {
      size_t i = first + k;
      int fd = values[k];
      // A kernel whose queue cannot open (too old, or in a sandbox) opens it the common way.
      if (fd == -EINVAL || fd == -ENOSYS || fd == -EPERM || fd == -ECANCELED || fd == -EAGAIN) {
        fd = openBeneath(dirFd, relatives[i], PART_OPEN_FLAGS);
        if (fd < 0) fd = convertHostError(errno);
      } else if (fd < 0) {
        fd = convertHostError(-fd);
      }
      fd = keepRegularFile(fd);
      fds[k] = fd;
      results[i] = fd < 0 ? fd : 0;
      if (fd < 0) continue;
      io_uring_sqe* sqe = io_uring_get_sqe(ring);
      io_uring_prep_read(sqe, fd, parts + i * static_cast<size_t>(size), static_cast<unsigned>(size), offset);
      io_uring_sqe_set_data64(sqe, k);
      values[k] = -ECANCELED;
      ++reads;
    }
    bool queued = completeCalls(ring, reads, values);
    unsigned closes = 0;
    for (unsigned k = 0; k < count; ++k) {
      size_t i = first + k;
      if (fds[k] < 0) continue;
      char* part = parts + i * static_cast<size_t>(size);
      int value = queued ? values[k] : -ECANCELED;
      // A short or refused read is finished (or told) the common way.
      results[i] = value >= 0 ? readPartRest(fds[k], part, size, offset, std::min(value, size))
                              : readPartRest(fds[k], part, size, offset, 0);
      if (queued) {
        io_uring_sqe* sqe = io_uring_get_sqe(ring);
        io_uring_prep_close(sqe, fds[k]);
        io_uring_sqe_set_data64(sqe, k);
        ++closes;
      } else {
        ::close(fds[k]);
      }
    }
    if (closes > 0 && !completeCalls(ring, closes, values)) {
      readPartsOneByOne(dirFd, relatives, first + count, end, offset, size, parts, results);
      return;
    }
  }
}

}  // namespace

FolderHandle::FolderHandle(int dirFd, size_t begin) : fd(dirFd) {
  if (begin == 0) return;
  own = ::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (own >= 0) fd = own;
}

FolderHandle::~FolderHandle() {
  if (own >= 0) ::close(own);
}

void runSplitWork(size_t count, const std::function<void(size_t begin, size_t end)>& work) {
  HelperThread* helper = count >= SPLIT_MIN ? findHelperThread() : nullptr;
  if (helper == nullptr) {
    work(0, count);
    return;
  }
  size_t half = count / 2;
  {
    std::lock_guard<std::mutex> hold(helper->lock);
    helper->work = &work;
    helper->begin = half;
    helper->end = count;
    helper->pending = true;
  }
  helper->wake.notify_one();
  work(0, half);
  std::unique_lock<std::mutex> hold(helper->lock);
  helper->finished.wait(hold, [helper] { return !helper->pending; });
}

void readPartsBeneath(int dirFd, const char* const* relatives, size_t count, u64 offset, int size,
                      char* parts, int* results) {
  if (size <= 0) size = 0;
  runSplitWork(count, [&](size_t begin, size_t end) {
    FolderHandle folder(dirFd, begin);
    if (io_uring* ring = findThreadQueue())
      readPartsQueued(ring, folder.fd, relatives, begin, end, offset, size, parts, results);
    else
      readPartsOneByOne(folder.fd, relatives, begin, end, offset, size, parts, results);
  });
}
