// The memory-card service. Requests are asynchronous: issue one, then wait for it (blocking) or
// poll it. Only one request is outstanding at a time.
#pragma once

#include <cstddef>

#include "platform/types.h"

// The bytes of a card entry's name: a name of all of them has no terminator in the card's records.
constexpr size_t MC_NAME_MAX = 32;
// The card slots (ports 0 and 1: mc0: and mc1:).
constexpr int MC_PORT_COUNT = 2;
// The card's allocation unit: sizes and free space count in clusters of this many bytes.
constexpr int MC_CLUSTER_BYTES = 1024;

// Results of the card-information request.
constexpr int MC_INFO_SAME_CARD = 0;
constexpr int MC_INFO_NEW_FORMATTED = -1;
constexpr int MC_INFO_NEW_UNFORMATTED = -2;
constexpr int MC_INFO_NO_CARD = -10;

constexpr int MC_MKDIR_EXISTS = -4;
// Failures of the other requests (any negative value is a failure to the callers).
constexpr int MC_ERR_NO_SPACE = -3;
constexpr int MC_ERR_NOT_FOUND = -4;   // also a path that would leave the card
constexpr int MC_ERR_DENIED = -5;      // a folder that is not empty, the card's root, a name too long,
                                       // a folder that cannot be made (a refused path, no parent folder)
constexpr int MC_ERR_NO_SERVICE = -6;  // the memory-card modules are not resident
constexpr int MC_ERR_PENDING = -7;     // another request is still outstanding
constexpr int MC_ERR_FAILED = -8;      // the card did not take a write: nothing was changed

// The card type reported for a PlayStation 2 memory card, and its format state when formatted.
constexpr int MC_TYPE_PS2 = 2;
constexpr int MC_FORMATTED = 1;

constexpr u16 MC_ATTR_FOLDER = 0x0020;
// Attribute words of a real card's entries.
constexpr u16 MC_ATTR_WORD_FOLDER = 0x8427;
constexpr u16 MC_ATTR_WORD_FILE = 0x8497;

constexpr int MC_WAIT_BLOCK = 0;
constexpr int MC_WAIT_POLL = 1;

using McTime = ConsoleTime;

// One entry of a directory listing, as the card's service writes it.
struct McDirEntry {
  McTime created;
  McTime modified;
  u32 fileSize;
  u16 attrFile;
  u16 reserved1;
  u32 reserved2;
  u32 pdaAplNo;
  char name[MC_NAME_MAX];
};
static_assert(sizeof(McDirEntry) == 64);

int initMemoryCardService(int cardType);

// An emulated card holds mcN.clusters clusters of MC_CLUSTER_BYTES (console.ini; 8192, an 8 MiB card, by
// default). A card is "new" (MC_INFO_NEW_FORMATTED) the first time a request sees it after the
// console opened or after its folder appeared again; it is the same card (0) from then on.
// Polling (MC_WAIT_POLL) reports a request as still running once before it reports it finished.

// Each request returns 0 when it was issued, negative when it could not be (one is pending).
// type, freeClusters and format may be null when not wanted. Result: MC_INFO_*.
int requestCardInfo(int port, int slot, int* type, int* freeClusters, int* format);
// pattern ends in "*"; result: the entry count, or negative.
int requestCardFolder(int port, int slot, const char* pattern, unsigned flags, int maxEntries,
                      McDirEntry* table);
// path without the card prefix; result 0, MC_MKDIR_EXISTS (only when the entry is there), or another
// failure (never MC_ERR_NOT_FOUND, which shares MC_MKDIR_EXISTS's value).
int requestCardMakeFolder(int port, int slot, const char* path);
// Deletes a file or an empty folder; result 0 or negative.
int requestCardDelete(int port, int slot, const char* path);

// Which parts of an entry requestCardSetInfo sets: bits of its flags.
constexpr unsigned MC_SET_CREATED = 0x01;
constexpr unsigned MC_SET_MODIFIED = 0x02;
constexpr unsigned MC_SET_ATTR = 0x04;

// Sets the times and the attribute word of a file or folder (path without the card prefix) from
// info, the parts flags choose: times on the console's clock, as requestCardFolder lists them (a
// time of year 0 is passed over), and of the attribute word the bits that do not say what the entry
// is (file, folder, exists). A card keeps what it can: a card image all of it; a card folder the
// modification time alone (its host keeps no creation time and no attribute word; those parts are
// passed over). A change like any other: part of the card operation under way. Result 0 or negative.
int requestCardSetInfo(int port, int slot, const char* path, const McDirEntry* info, unsigned flags);

// The card keeps its times in Japan time, as consoles and PC tools write them; the card service
// lists and sets them on the console's clock. The one from the other (a time of year 0 stays so).
McTime convertCardTimeToConsole(const McTime& cardTime);
McTime convertConsoleTimeToCard(const McTime& consoleTime);

// Reads what is wrong with the card in a port (an image is opened again when another program changed
// it), for the user, as a text of at most size-1 bytes: empty when nothing is. A console's own cards
// have nothing to say; an emulated card served from an image file tells why the image cannot be used
// or written (a damaged file system, a file that is not a card).
void readCardProblem(int port, char* text, int size);

// mode MC_WAIT_BLOCK or MC_WAIT_POLL. Returns 1 when the request finished (its result in *result),
// 0 while it still runs (polling), -1 when no request is pending.
int waitCardRequest(int mode, int* result);
