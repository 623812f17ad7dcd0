// The message table: both languages as Shift-JIS, the language switch and the shared texts.
#include "config/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Tests that build no language themselves rely on createMessageTable having filled the table with
// English.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { createMessageTable(); }
  void TearDown() override { freeMessageTable(); }
};

TEST_F(MessagesTest, LanguageNumbersOutsideTheTableSelectEnglish) {
  for (int language : {2, -1, 100}) {
    // Japanese goes in first, so a call that left the table alone would not pass as English.
    buildMessageTable(MSG_LANGUAGE_JAPANESE);
    buildMessageTable(language);
    EXPECT_STREQ(msgText(MSG_SAVE_CONFIG), "Save Config");
  }
  buildMessageTable(MSG_LANGUAGE_JAPANESE);
  EXPECT_STREQ(msgText(MSG_SAVE_CONFIG), "\x90\xdd\x92\xe8\x95\xdb\x91\xb6");  // 設定保存
}

TEST_F(MessagesTest, EverySlotIsOneTextAndZeros) {
  for (int language = 0; language < MSG_LANGUAGE_COUNT; ++language) {
    buildMessageTable(language);
    for (int id = 0; id < MSG_COUNT; ++id) {
      size_t length = std::strlen(msgText(id));
      EXPECT_GT(length, 0u) << id;
      EXPECT_LE(length, 60u) << id;
      // The rest of a slot must be zero, so that a longer text of the language built before leaves
      // no remains behind a shorter one.
      for (int i = static_cast<int>(length); i < MSG_SLOT_SIZE; ++i) ASSERT_EQ(msgTable[id][i], 0) << id;
    }
  }
}

TEST_F(MessagesTest, PadGlyphsAreTheShiftJisCharacters) {
  EXPECT_STREQ(msgText(MSG_HELP_PICK_ELF_ALL), "\x81\x9b:OK \x81\x7e:Cancel \x81\xa2:Up \x81\xa0:*->ELF");
  buildMessageTable(MSG_LANGUAGE_JAPANESE);
  // Two bytes for the glyph and one for the colon: the Japanese line starts with the same circle.
  EXPECT_EQ(std::string(msgText(MSG_HELP_KEYBOARD)).substr(0, 3), "\x81\x9b:");
}

TEST_F(MessagesTest, SharedTextsAndPaddedLabels) {
  const int same[] = {MSG_JAPANESE, MSG_LANGUAGE, MSG_ENGLISH, MSG_FFMODE,
                      MSG_FIELD,    MSG_FRAME,    MSG_ON,      MSG_OFF};
  for (int id : same) EXPECT_STREQ(msgLanguageTexts[0][id], msgLanguageTexts[1][id]) << id;
  EXPECT_STREQ(msgText(MSG_JAPANESE), "\x93\xfa\x96\x7b\x8c\xea");  // 日本語
  for (int language = 0; language < MSG_LANGUAGE_COUNT; ++language) {
    for (int id = MSG_COLOR_BACKGROUND; id <= MSG_COLOR_ELF_FILE; ++id) {
      // Colour labels have one length in both languages, so what follows them on a row lines up:
      // "BACK GROUND" is 11 characters and 3 spaces.
      EXPECT_EQ(std::strlen(msgLanguageTexts[language][id]), 14u) << id;
    }
    std::string saveFailed = msgLanguageTexts[language][MSG_SAVE_FAILED];
    std::string configFailed = msgLanguageTexts[language][MSG_SAVE_CONFIG_FAILED];
    // Exactly one space ends this text, while the text for a failed config save ends without one.
    EXPECT_EQ(saveFailed.back(), ' ');
    EXPECT_NE(saveFailed[saveFailed.size() - 2], ' ');
    EXPECT_NE(configFailed.back(), ' ');
  }
}

TEST_F(MessagesTest, NoTableGivesEmptyTexts) {
  // MSG_COUNT is the first number past the table; it and -1 must give an empty text, not read
  // outside.
  EXPECT_STREQ(msgText(MSG_COUNT), "");
  EXPECT_STREQ(msgText(-1), "");
  freeMessageTable();
  EXPECT_STREQ(msgText(MSG_OK), "");
  // Building without a table must not create one; the pointer stays null.
  buildMessageTable(0);  // nothing to fill
  EXPECT_EQ(msgTable, nullptr);
}

}  // namespace
