// Internal to platform/: the changes to a folder card, made so that a crash or a power cut at any
// host step leaves each file and folder of the card old-whole or new-whole.
//
// A file opened for writing is never written in place: its bytes go to a scratch file in the card's
// work folder (<console>/.kelp-work/mc0/: beside the card folder, so on its file system, and
// outside it, so never listed or counted; for a card folder reached through a link, beside the
// folder the link leads to), and closing it flushes the scratch file and renames it over
// the file's name. Before each change an undo record is appended to the work folder's journal and
// flushed; a file replaced or removed is moved into the work folder first. Ending the operation
// makes the changes durable and removes the journal (the commit), or plays the records back in
// reverse order. A journal a crash left behind is played back when the console is opened. Every
// host step passes the crash points (crash_points.h).
//
// Paths are DevicePaths resolved on the card's device; results are the file service's (FIO_*).
#pragma once

#include "platform/storage/host_paths.h"
#include "platform/types.h"

// A file of a folder card opened to be changed (FIO_O_* flags that isOpenForWriting accepts): a
// handle (a host descriptor of the scratch file) or a negative result.
int openFolderCardFile(int port, const DevicePath& resolved, int flags);
// Whether the handle is a file openFolderCardFile opened.
bool isFolderCardScratch(int handle);
// Its size and the position the next write lands at; false when it is no such handle.
bool findFolderCardScratchFacts(int handle, u64* size, u64* position);
int readFolderCardScratch(int handle, void* buffer, int size);
int writeFolderCardScratch(int handle, const void* buffer, int size);
int seekFolderCardScratch(int handle, int offset, int origin);
// Puts the written file in place of its name, as an operation (or part of the open one).
int closeFolderCardScratch(int handle);
// Units of unitBytes that the port's open scratch files take beyond the files they replace, with
// the room a new file's entry takes in its folder's entry list (entriesPerUnit entries a unit).
u64 countScratchUnits(int port, u64 unitBytes, u64 entriesPerUnit);

int makeFolderCardFolder(int port, const DevicePath& resolved);
int removeFolderCardEntry(int port, const DevicePath& resolved, bool folder);
// A regular file renamed over a regular file of the new name, if any.
int renameFolderCardFile(int port, const DevicePath& from, const DevicePath& to);

// Sets the modification time of a file or folder (seconds since the epoch); taken back with the
// operation like any other change.
int setFolderCardTime(int port, const DevicePath& resolved, s64 modified);

// The changes until endFolderCardJournal are one operation.
int beginFolderCardJournal(int port);
int endFolderCardJournal(int port, bool keep);

// Plays back a journal a crash left in the port's work folder and empties it (the console was
// opened): forgets the port's open scratch files and operation. An operation of this program's
// own on the same console goes on (the I/O processor was reset).
void recoverFolderCard(int port);
