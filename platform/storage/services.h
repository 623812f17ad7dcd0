// Internal to platform/: what the storage room offers the top-level steps above it (opening the
// console, rebooting the IOP): each service's state reset. They close the handles themselves
// (open_handles.h) before the state they read goes.
#pragma once

// The disc: its state as when the tray was last looked at (a disc there is detected anew).
void resetDiscState();
// The memory-card service: no request pending, no card seen yet, no image open; a folder card's
// change that a crash cut short is taken back.
void resetCardState();
// USB mass storage: no listing in progress.
void resetUsbState();
// All three, as a new console or a rebooted IOP finds them.
void resetStorageServices();
