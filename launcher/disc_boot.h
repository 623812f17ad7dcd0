// Disc boot: the executable named by the BOOT2 line of the disc's SYSTEM.CNF.
#pragma once

// Reads "cdrom0:\SYSTEM.CNF;1" and stores the BOOT2 path in dest (destSize bytes).
// 1 when a path was stored, 0 when none was (no file, no BOOT2 key, nothing behind it, or a path
// that does not fit dest; dest is then left empty).
int bootDisc(char* dest, int destSize);

// The BOOT2 path of a SYSTEM.CNF text (NUL-terminated). The key is found anywhere in the text,
// first occurrence, case-sensitive; blanks and one "=" after it are skipped. The path is copied
// up to and including the first ";1" (the disc's version suffix) or to the end of the text: a
// value without ";1" runs on over line ends, as the console's own reader does. Same results as
// bootDisc.
int findBootPath(const char* text, char* dest, int destSize);
