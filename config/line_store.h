// The key/value line store: a text file of key=value lines held in memory, line by line in file
// order, so that settings can be looked up, replaced or appended and the file written back with its
// other lines (comments, unknown keys) kept in place. One store, used between cnfInit and cnfFree.
//
// Lines are written with CR LF after each; reading also takes a lone LF as a line end and skips a
// byte-order mark at the start (files saved by PC editors). A line belongs to a key when it begins with the
// key and "=" (byte-exact); its value is the rest of the line. Nothing is trimmed, folded or unescaped.
#pragma once

constexpr int CNF_MAX_LINES = 100;
constexpr int CNF_LINE_SIZE = 1025;  // a line of up to 1024 characters and its terminator
constexpr int CNF_MAX_KEY_LENGTH = 100;

// 1, or 0 when the line block cannot be allocated. Releases an earlier store first.
int cnfInit();
void cnfFree();
// Replaces the store's lines by the file's. 0 when the file was read, also when it was empty or a
// line too long or the 100-line limit ended reading early (the lines before stay); -1 when the
// store is uninitialised or the file cannot be opened or read.
int cnfLoad(const char* path);
// Writes every line followed by CR LF into a new file beside the old one, which replaces the old
// only once it is whole. 0 saved; -1 uninitialised or the new file cannot be created; -2 a write,
// the close or the replacement failed. In every failure the old file stays as it was.
int cnfSave(const char* path);
// value: a buffer of CNF_LINE_SIZE bytes; it gets the default text, then the value when found.
// 0 found; -1 uninitialised (value untouched); -2 key longer than 100; -3 not found.
int cnfGetString(const char* key, char* value, const char* defaultText);
// 0 the key's first line was replaced in place; 1 a line was appended; -1 uninitialised; -2 key
// longer than 100; -3 key=value would be longer than 1024; -4 not found and 100 lines are held.
int cnfSetString(const char* key, const char* value);
// Copies line index into line (CNF_LINE_SIZE bytes, may be null) when it exists. The line count,
// or -1 when uninitialised.
int cnfGetLine(int index, char* line);
