// Starting one launcher entry: a built-in function, run here and returned from, or an executable,
// checked where its device allows and handed over to the loader stage.
#pragma once

#include "browser/device_table.h"
#include "launcher/launch_paths.h"

// The loader stage's two arguments: the path to start, and "hdd0:" with the partition for a
// program on a hard-disk partition (else empty).
extern char launchTarget[LAUNCH_TARGET_SIZE];
extern char launchPartition[LAUNCH_PARTITION_SIZE];

// Starts an entry. Returns only when nothing was started, with the reason, if one is known, in
// statusText.
void launchItem(const char* entry);

// Everything of launchItem short of the hand-over: runs a built-in function, or checks an
// executable and leaves its target and partition in launchTarget and launchPartition.
// 1 when the entry is ready to be handed over, 0 when nothing is to be started.
int prepareLaunch(const char* entry);
