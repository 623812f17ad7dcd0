// The file operations of the browser's R1 menu on one entry of a folder: size, delete, rename, new
// folder, and the recursive copy that Paste runs for each clipboard entry (a cut deletes each
// source entry once it has been copied whole). Every recursion level keeps its own entry list.
#pragma once

#include "browser/file_entry.h"

// A folder nested deeper than this is not walked (a paste, a delete or a size fails there) instead
// of running out of stack on a folder that holds itself.
constexpr int FOLDER_DEPTH_MAX = 64;

// The size of a file, or the sum over a folder's contents, in bytes; negative when the entry or
// anything inside a folder cannot be sized.
s64 entrySize(const char* folderPath, const FileEntry& entry);

// Deletes the entry (a folder with everything in it, innermost first): 0 or more, or negative when
// something could not be deleted (what was deleted before stays deleted) or, on the hard disk, the
// partition cannot be mounted.
int deleteEntry(const char* folderPath, const FileEntry& entry);

// Renames an entry on the hard disk inside its folder: the service's result; -1 off the hard disk or
// when the partition cannot be mounted.
int renameEntry(const char* folderPath, const FileEntry& entry, const char* newName);

// Creates the folder name inside folderPath: 0 or more, -17 when it exists, other negatives on
// failure; 0 without creating anything on a device that holds no folders of ours (the disc).
int makeFolder(const char* folderPath, const char* name);

// Copies the entry of sourceFolder into destinationFolder (a folder with everything in it). A
// folder that exists there asks "Overwrite?" once; files are overwritten. A name too long for the
// destination's device, a declined question or any failed step gives -1; a file not copied whole
// is removed again. Between memory cards every entry keeps its times and attribute word. depth is
// the recursion level (0 for a clipboard entry). 0 on success.
int pasteEntry(const char* destinationFolder, const char* sourceFolder, const FileEntry& entry, int depth);

// Pastes the clipboard into the folder: each entry in turn, a cut entry deleted after its copy;
// stops at the first failure. Refused (-1) before anything is written when the folder is the one
// the entries came from or lies inside one of the folders on the clipboard. Unmounts what the paste
// mounted. 0 or more on success.
int pasteClipboard(const char* destinationFolder);

// The notice of one entry's step on the top line: the name, "/" for a folder, a space and text
// ("Pasting...", "deleting...").
void showEntryNotice(const FileEntry& entry, const char* text);
