// The message table: every language-dependent text the screens show, in English or Japanese, as
// Shift-JIS byte strings. Screens name a message by its identifier and draw msgText of it.
#pragma once

#include "platform/types.h"

enum MessageId : int {
#define MSG(number, identifier, english, japanese) identifier = number,
#include "config/messages.def"
#undef MSG
  MSG_COUNT  // the rows of config/messages.def
};

constexpr int MSG_SLOT_SIZE = 64;  // the longest text takes 60 bytes and its terminator
constexpr int MSG_LANGUAGE_COUNT = 2;
constexpr int MSG_LANGUAGE_ENGLISH = 0;
constexpr int MSG_LANGUAGE_JAPANESE = 1;

// Both languages as the build converted them from config/messages.def.
extern const char msgLanguageTexts[MSG_LANGUAGE_COUNT][MSG_COUNT][MSG_SLOT_SIZE];

// MSG_COUNT slots of MSG_SLOT_SIZE bytes, one language at a time; null before createMessageTable and
// after freeMessageTable.
extern char (*msgTable)[MSG_SLOT_SIZE];

// Allocates msgTable and fills it in English. Called again, it keeps the block and refills it.
void createMessageTable();
// Refills msgTable in that language; a number other than 0 or 1 selects English.
void buildMessageTable(int language);
void freeMessageTable();
// The message's current text, valid until the next refill or release. An empty text when the
// table does not exist or the identifier is not a message.
const char* msgText(int id);
