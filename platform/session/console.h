// The host side of the emulated console: the console folder, console.ini, the host's own command-line
// options and the pad script. Used by the host's start-up code and by tests; the system never calls it.
#pragma once

#include <string>

#include "platform/base/console_state.h"

// The demo console's folder, as the build created it.
const char* defaultConsoleFolder();

// Opens a console folder: reads console.ini and ROMVER, and takes over the IOP state a previous
// program image handed on (or boots a fresh IOP). The hand-over's folder wins; an empty folder
// without one is the user's console, made from the demo console when it does not exist yet. 0, or negative
// with a message on standard error.
int openConsole(const std::string& folder);

// console.ini: key=value lines; blank lines and lines starting with '#' are ignored; a line without
// '=' stops openConsole with a message naming it. The keys:
//   run_mips=COMMAND          runs a console-processor program (split at spaces, no shell)
//   ftp_user=, ftp_password=  the FTP server's login (no default)
//   ftp_address=, ftp_port=   where the FTP server listens (127.0.0.1, 2121; port 0: any free one)
//   ftp_idle_seconds=N        an FTP connection idle this long is closed (default 300)
//   hdd.NAME.attr=N           attribute word of partition NAME (1: a sub-partition)
//   hdd.NAME.mode=N           its mode word (0: an unused slot; default 0x11FF, a folder)
//   hdd.NAME.size_mb=N        its capacity for the free-space query (default 1024)
//   mc0.clusters=N            a card's capacity in 1 KiB clusters (default 8192, 8 MiB); mc1 alike
//   disc.detect_reads=N       queries a newly inserted disc reads as "detecting" (default 30)
//   disc.type=dvd|cd|N        what the disc then reads as (default dvd)
//   fault.DEV.write_limit=N   device folder DEV (mc0 mc1 hdd0 mass host) fails writes after N bytes
//   fault.DEV.full=1          DEV takes no byte at all (a card then reports 0 free clusters)
// Numbers are decimal or 0x hexadecimal. A key that is none of these (a typo such as mc0.cluster) is
// reported once on standard error and otherwise ignored.

// Every console.ini key, NAME and DEV standing for a partition name and a device folder. The README's
// table of keys is checked against it.
constexpr const char* CONSOLE_INI_KEYS[] = {
    "run_mips",          "ftp_user",         "ftp_password",          "hdd.NAME.attr",
    "hdd.NAME.mode",     "hdd.NAME.size_mb", "mc0.clusters",          "mc1.clusters",
    "disc.detect_reads", "disc.type",        "fault.DEV.write_limit", "fault.DEV.full",
    "ftp_address",       "ftp_port",         "ftp_idle_seconds",
};
bool isConsoleIniKey(const std::string& key);

// Hands what survives into the next process image over to it: the console folder, the host options,
// how far the pad script has run, the resident IOP modules with their arguments and the mounted units.
// They go into an in-memory file the next image inherits, named by the environment variable
// KELP_HANDOVER ("fd:N"). Call right before replacing the process; openConsole in the next image takes
// them over and removes the variable, so that programs it starts from a shell boot afresh. A hand-over
// that is not what this system writes (an unknown key, a value out of range, a partition name that is
// not one name, a folder other than --console) is refused: openConsole fails with a message.
void prepareHandover();

// The hand-over file is close-on-exec until this is called right before the process is replaced by
// the next image, so that no other program started meanwhile inherits it. The FTP server's password
// never stands in it.
void releaseHandoverForExec();
