// TESTS ONLY: switches that steer how the storage room makes its host calls, so that tests reach the
// paths a kernel without these features takes. Production code never sets them.
#pragma once

// Walk one name at a time even where the kernel resolves beneath a folder itself (beneath.cpp).
extern bool beneathByComponents;
// Make the calls of host_batch.cpp one at a time, as where the kernel has no submission queue.
extern bool batchWithoutQueue;
// The submission queue refuses the batch of calls after it has taken this many batches (as a failed
// submission, taking none of it; counted down by each batch taken); -1: never.
extern int batchQueueFailsAfter;
