// Internal to platform/: which backend serves each memory-card slot (card_backend.h): the slot's
// card image when one is there (host_paths.h: probeCardImagePath), else its folder of the console
// folder. The file services, the memory-card service and the write rules reach a card through here.
#pragma once

#include <string>

#include "platform/storage/card_backend.h"

// The backend that serves a slot (0 or 1) now. Stats the slot's image file; an image slot that is
// no longer used (its file gone) is closed, with the file handles on the card.
const CardBackend& selectCardBackend(int port);
// Why the slot's image cannot be used or written, for the user; empty for a folder or a sound image.
// Opens the image again when another program changed it.
std::string checkCardImageProblem(int port);
// The free clusters of the card in a slot, counted by its backend (0 for no card or a full one).
int countCardFreeClusters(int port);
// Forgets the open images (the console was opened again, the IOP rebooted).
void resetCardSlots();

struct CardImage;
// Tests: the image a slot holds open now (to inject write faults), null when none.
CardImage* findOpenCardImage(int port);
