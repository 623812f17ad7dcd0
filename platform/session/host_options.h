// The host side of a program's start: its options and console.
#pragma once

// Runs the host side of a program: parses the host options before "--", opens the console and the
// pad script, then calls entry with the start arguments after "--". Returns the exit status.
int runHostProgram(int argc, char** argv, int (*entry)(int, char**));
