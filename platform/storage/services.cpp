// The storage services' state reset, for the top-level steps.
#include "platform/storage/services.h"

void resetStorageServices() {
  resetDiscState();
  resetCardState();
  resetUsbState();
}
