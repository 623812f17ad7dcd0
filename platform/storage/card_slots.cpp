// The card-slot routing: which backend serves mc0: and mc1:, and the card operations over both.
#include "platform/storage/card_slots.h"

#include "platform/base/console_lock.h"
#include "platform/cardimage/card_image.h"
#include "platform/fileio.h"
#include "platform/storage/host_paths.h"

namespace {

// Counts nested operations; only the outermost begin and end reach the backends.
int cardOperationDepth = 0;
// A single nested end with keep false clears this for the whole outermost operation.
bool cardOperationKept = true;

bool isPort(int port) {
  return port >= 0 && port < MC_PORT_COUNT;
}

}  // namespace

const CardBackend& selectCardBackend(int port) {
  if (probeCardImagePath(port).empty()) {
    if (isCardImageSlotOpen(port)) closeCardImageSlot(port);
    return folderCardBackend;
  }
  return imageCardBackend;
}

std::string checkCardImageProblem(int port) {
  if (!isPort(port) || probeCardImagePath(port).empty()) return {};
  // Opened, or opened again when another program changed it; a write refused since then counts too.
  const CardImage* image = refreshCardImageSlot(port);
  // The image's own problem comes first because it can appear after opening; the reported one
  // covers an image that could not be opened.
  return image != nullptr && !image->problem.empty() ? image->problem : findReportedCardImageProblem(port);
}

int countCardFreeClusters(int port) {
  if (!isPort(port)) return 0;
  return selectCardBackend(port).countFreeClusters(port);
}

void beginCardOperation() {
  // Nested calls return here, so console lending is blocked once and the matching end releases it
  // once.
  if (cardOperationDepth++ > 0) return;
  blockConsoleLending();
  cardOperationKept = true;
  for (int port = 0; port < MC_PORT_COUNT; ++port) (void)selectCardBackend(port).beginOperation(port);
}

int endCardOperation(bool keep) {
  // An end without a begin does nothing, which keeps the depth from going negative.
  if (cardOperationDepth == 0) return 0;
  cardOperationKept = cardOperationKept && keep;
  if (--cardOperationDepth > 0) return 0;
  allowConsoleLending();
  int result = 0;
  for (int port = 0; port < MC_PORT_COUNT; ++port) {
    // Both slots are ended even if the first one fails; the first negative result is what the
    // caller gets.
    int ended = selectCardBackend(port).endOperation(port, cardOperationKept);
    if (ended < 0 && result == 0) result = ended;
  }
  return result;
}

void resetCardSlots() {
  resetCardImageSlots();
}

CardImage* findOpenCardImage(int port) {
  if (!isPort(port) || probeCardImagePath(port).empty()) return nullptr;
  return refreshCardImageSlot(port);
}
