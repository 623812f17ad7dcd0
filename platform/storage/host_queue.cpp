// The storage room's submission queue.
#include "platform/storage/host_queue.h"

#include "platform/storage/test_hooks.h"

// Keeps one ring for the whole process, made on first need and remade after a failure, and counts
// down to the refusals tests ask for.
bool batchWithoutQueue = false;
// Negative never refuses; 2 lets two batches through, then refuses each later one.
int batchQueueFailsAfter = -1;

namespace {

BatchQueue batchQueue;

}  // namespace

BatchQueue* findBatchQueue(size_t count) {
  if (count < QUEUE_MIN || batchWithoutQueue || beneathByComponents || batchQueue.unavailable) return nullptr;
  if (batchQueue.made && !batchQueue.ready) {
    io_uring_queue_exit(&batchQueue.ring);
    batchQueue.made = false;
  }
  if (!batchQueue.made) {
    batchQueue.ring = io_uring{};
    batchQueue.made = batchQueue.ready = io_uring_queue_init(QUEUE_ENTRIES, &batchQueue.ring, 0) == 0;
    // One failed setup, even when remaking a ring, is final: nothing here clears the flag.
    batchQueue.unavailable = !batchQueue.made;
  }
  return batchQueue.ready ? &batchQueue : nullptr;
}

bool isBatchRefusedForTest() {
  if (batchQueueFailsAfter < 0) return false;
  if (batchQueueFailsAfter == 0) return true;
  --batchQueueFailsAfter;
  return false;
}
