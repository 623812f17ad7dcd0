// The launcher menu: the program's main screen and main loop.
#pragma once

// 1 once the disc watch has seen an empty drive; a disc found afterwards stops the disc and says
// so once. Disc boot clears it.
extern int noDiscSeen;

// The disc watch of one pass (while disc_control is on): keeps the drive stopped and reports in
// statusText an empty tray (once), a disc being identified, and once, a disc found after an empty
// tray.
void watchDisc();

// Lists the launcher entries with their buttons, counts down towards DEFAULT and starts entries.
// Never returns.
[[noreturn]] void runLauncher();
