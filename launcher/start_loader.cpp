// Replacing the launcher by the loader stage.
#include "launcher/start_loader.h"

#include <cstdio>

#include "platform/exec.h"
#include "platform/iop.h"
#include "platform/kernel.h"

// On the console the stage's loadable segment is copied to its link address (0x90000) and started
// there; on the host the kernel's execute operation takes the whole image.
void startLoaderStage(const char* target, const char* partition) {
  initRemoteCalls();
  endRemoteCalls();
  flushCaches();
  const char* const args[] = {target, partition};
  executeProgramImage(loaderStageImage, loaderStageImageSize, 2, args);
  // Nothing of the launcher is left to return to: its fonts, texts and settings are gone.
  std::fprintf(stderr, "kelp: the loader stage could not be started\n");
  exitProgram(-1);
}
