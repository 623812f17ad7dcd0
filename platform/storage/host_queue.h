// Internal to platform/: the kernel's submission queue (io_uring) as the storage room uses it for
// host calls of many files at once: the listing's entry facts (host_files.cpp) and readFileParts
// (host_batch.cpp). Calls are handed over QUEUE_ENTRIES at a time; what the queue does not make is
// the caller's to make one call at a time.
#pragma once

#include <liburing.h>

#include <cerrno>
#include <climits>
#include <cstddef>

constexpr unsigned QUEUE_ENTRIES = 256;  // calls handed over in one go
constexpr size_t QUEUE_MIN = 16;         // fewer go one by one

// The submission queue, made for the first batch and kept for the next ones. A queue that failed is
// let go of before the next batch and made anew, so that no late completion of a failed batch is
// ever taken for a call of the next one. Where the kernel cannot make one, the calls go one at a time
// from then on.
struct BatchQueue {
  io_uring ring{};
  bool made = false;         // the ring exists
  bool ready = false;        // and takes calls
  bool unavailable = false;  // the kernel made none
  ~BatchQueue() {
    if (made) io_uring_queue_exit(&ring);
  }
};

// The queue for a batch of count calls, or null where they go one at a time: a few calls are made
// sooner one by one than handed to the kernel's workers. Called by one thread at a time.
BatchQueue* findBatchQueue(size_t count);

// The value of a call that was not made; a call made but never completed (the queue failed) keeps
// -ECANCELED.
constexpr int CALL_NOT_MADE = INT_MIN;

// Tests (batchQueueFailsAfter): whether the queue is to refuse the batch it is handed now.
bool isBatchRefusedForTest();

// Makes the calls k below count for which wanted(k) holds, through the queue in one go: prepare
// fills call k's entry, and values[k] receives its result. Once the queue fails it is given up, and
// the calls it did not take stay CALL_NOT_MADE.
template <typename Wanted, typename Prepare>
void runCalls(BatchQueue* queue, unsigned count, int* values, Wanted wanted, Prepare prepare) {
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
inline bool isUnqueuedResult(int value) {
  return value == CALL_NOT_MADE || value == -ECANCELED || value == -EINVAL || value == -ENOSYS ||
         value == -EPERM || value == -EAGAIN || value == -EOPNOTSUPP;
}
