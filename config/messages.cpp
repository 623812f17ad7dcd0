// The message table.
#include "config/messages.h"

#include <cstring>
#include <new>

char (*msgTable)[MSG_SLOT_SIZE] = nullptr;

void createMessageTable() {
  if (msgTable == nullptr) msgTable = new (std::nothrow) char[MSG_COUNT][MSG_SLOT_SIZE];
  buildMessageTable(MSG_LANGUAGE_ENGLISH);
}

void buildMessageTable(int language) {
  if (msgTable == nullptr) return;
  if (language < 0 || language >= MSG_LANGUAGE_COUNT) language = MSG_LANGUAGE_ENGLISH;
  // Every slot is a complete copy, zero bytes after the text included.
  std::memcpy(msgTable, msgLanguageTexts[language], sizeof msgLanguageTexts[language]);
}

void freeMessageTable() {
  delete[] msgTable;
  msgTable = nullptr;
}

const char* msgText(int id) {
  if (msgTable == nullptr || id < 0 || id >= MSG_COUNT) return "";
  return msgTable[id];
}
