// Internal to platform/: host file work for many files of one folder at once (a listing's entry
// facts, the same few bytes of every save's icon.sys). A host call costs far more than the work it
// asks for, so the work is shared between the calling thread and one helper thread, and each makes
// its calls through the kernel's submission queue (io_uring) where it has one: a few hundred stats,
// opens, reads or closes in one call.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>

#include "platform/types.h"

// Runs work(begin, end) over [0, count) in parts: for a large count, the calling thread and a
// helper thread each take the next part until none is left; returns when both are done. work
// touches only its own part of what it fills and makes host calls only (no console state). Called
// by one thread at a time, never from inside work.
void runSplitWork(size_t count, const std::function<void(size_t begin, size_t end)>& work);

// The facts of each of count entries of the folder dirFd as stat gives them (a final link followed):
// facts[i], with results[i] 0 or a negative errno value.
void statFolderEntries(int dirFd, const char* const* names, size_t count, struct statx* facts, int* results);

// For each of count files, relatives[i] beneath the folder dirFd (a relative path without "..",
// reached through no link): opened for reading without waiting, taken only when it is a regular
// file, up to size bytes at offset read into parts + i * size, and closed. results[i] is the number
// of bytes read (fewer at the file's end) or a negative file-service result: FIO_ERR_NOENT when a
// name is missing, FIO_ERR_ISDIR when it is no regular file, another failure for a link on the way.
void readPartsBeneath(int dirFd, const char* const* relatives, size_t count, u64 offset, int size,
                      char* parts, int* results);

// Tests: one host call at a time, as where the kernel has no submission queue.
extern bool batchWithoutQueue;
// TEST HOOK: the submission queue refuses the batch of calls after it has taken this many batches
// (as a failed submission, taking none of it; counted down by each batch taken); -1: never.
extern int batchQueueFailsAfter;
