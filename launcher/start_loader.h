// The hand-over to the loader stage, whose image the launcher stores in its data.
#pragma once

#include "platform/types.h"

// The loader stage's executable image and its size, built with the launcher.
extern "C" const u8 loaderStageImage[];
extern "C" const u32 loaderStageImageSize;

// Starts the loader stage with the target path and the partition text (empty when none), after
// ending the remote-call bindings; the IOP modules stay resident. Does not return.
[[noreturn]] void startLoaderStage(const char* target, const char* partition);
