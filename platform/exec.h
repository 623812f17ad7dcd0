// Handing the console over to another program: the kernel's execute operation, the thread a loaded
// program runs on, the power-off library and the display blanking of the loader stage.
#pragma once

#include "platform/types.h"

// The kernel's execute operation: replaces the running program by the ELF executable image with the
// given start arguments. The IOP is not reset: its modules stay resident for the new program.
// Returns only on failure, with a negative result.
int executeProgramImage(const u8* image, u32 size, int argc, const char* const* argv);

// What a started program's start-up code receives: the address of the word holding its thread's
// identifier (cleared when the program ends), the argument count and the argument texts.
constexpr int PROGRAM_MAX_ARGS = 1;
struct ProgramArgBlock {
  s32* threadId;
  s32 argc;
  const char* argv[PROGRAM_MAX_ARGS];
};

struct ProgramThreadParams {
  u32 entry;
  u32 gp;
  void* stack;
  u32 stackSize;
  int priority;
};

// A thread at a loaded program's entry point: its identifier (above 0) or negative.
int createProgramThread(const ProgramThreadParams& params);
// Starts it with the argument block; negative when it cannot be started. On the host the program
// then runs in place of the running one, so a start that works does not return.
int startProgramThread(int thread, const ProgramArgBlock* args);
int deleteProgramThread(int thread);
// The calling thread sleeps for good.
[[noreturn]] void sleepForever();

// The power-off library: a thread at the given priority that runs the power-off sequence when the
// console's power button is pressed, calling callback(arg) first on every wake-up.
int startPowerOffThread(int priority, void (*callback)(void*), void* arg);
// Signals the power-off thread's semaphore, so that it runs its sequence again.
void signalPowerOffThread();
// The running thread's priority, and changing it.
int readThreadPriority();
int changeThreadPriority(int priority);

// Resets the DMA controller and the GS, sets the video mode (PAL or NTSC, non-interlaced, frame
// mode) and fills the 640 x 224 display with black.
void blankDisplay(bool pal);
