// Internal to platform/: the two kinds of backend that serve a memory-card slot: a folder of the
// console folder (mc0/, mc1/) or a card image (mc0.ps2, mc1.ps2, or the file named by --mc0/--mc1).
// The card service and the file I/O service call the slot's backend (card_slots.h) and nothing else
// of the host for a card.
#pragma once

#include <string>
#include <vector>

#include "platform/memcard.h"
#include "platform/types.h"

struct DevicePath;

struct CardListing {
  std::string name;
  bool folder = false;
  u16 mode = 0;  // the entry's attribute word
  u32 size = 0;  // bytes of a file
  ConsoleTime created{};
  ConsoleTime modified{};
};

enum CardPresence {
  CARD_ABSENT = 0,
  CARD_UNFORMATTED,
  CARD_FORMATTED,
};

// What the card in a slot is: present or not, and an identity that changes when another card (or
// another program's version of the same image) is put in.
struct CardProbe {
  CardPresence presence = CARD_ABSENT;
  u64 identity[3] = {};
};

// Paths are the path within the card, '/'-separated, without a leading '/' ("" is the root); the
// results are the file service's (FIO_*). Handles are the backend's own.
struct CardBackend {
  const char* kind;
  void (*probeCard)(int port, CardProbe* probe);
  int (*countFreeClusters)(int port);
  // The folder's entries after "." and "..".
  int (*listFolder)(int port, const std::string& path, std::vector<CardListing>* entries);
  int (*statEntry)(int port, const std::string& path, CardListing* entry);
  int (*makeFolder)(int port, const std::string& path);
  int (*removeEntry)(int port, const std::string& path, bool folder);
  int (*renameFile)(int port, const std::string& from, const std::string& to);
  // The path as the file service resolved it: the folder backend opens its host path, an image
  // looks up its path within the card (rest).
  int (*openFile)(int port, const DevicePath& resolved, int flags);
  int (*closeFile)(int port, int handle);
  int (*readFile)(int port, int handle, void* buffer, int size);
  // Bytes written, at most size; fewer when the card is full.
  int (*writeFile)(int port, int handle, const void* buffer, int size);
  int (*seekFile)(int port, int handle, int offset, int origin);
  // The changes that follow until endOperation are one operation (beginCardOperation): nothing is
  // kept of them after a crash unless endOperation(port, true) returned 0; endOperation(port, false)
  // takes them back. A backend may put off its work until the first change.
  int (*beginOperation)(int port);
  int (*endOperation)(int port, bool keep);
  // Sets the parts of an entry that flags (MC_SET_*) choose from info (mode, created, modified; times
  // on the console's clock), as far as the card keeps them.
  int (*setEntryInfo)(int port, const std::string& path, const CardListing& info, unsigned flags);
};

// The two backends (card_slots.h picks one for a slot).
extern const CardBackend folderCardBackend;
extern const CardBackend imageCardBackend;

struct CardImage;
// The image backend's slots. The slot's image (at probeCardImagePath), opened, or opened again when
// another program changed or replaced the file: null when it cannot be opened. A problem found on
// opening is named on standard error once.
CardImage* refreshCardImageSlot(int port);
bool isCardImageSlotOpen(int port);
// Closes the slot's image, with the file handles on the card.
void closeCardImageSlot(int port);
// The problem named when the slot's image was last opened (empty: none).
const std::string& findReportedCardImageProblem(int port);
void resetCardImageSlots();
