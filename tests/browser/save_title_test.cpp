// Save titles: where they lie in icon.sys, on each device, and their conversion for display.
#include "browser/save_title.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/browser/browser_console.h"

namespace {

class SaveTitle : public BrowserConsole {
 protected:
  // readSaveTitle of folder NAME in path; the title, or "<none>" on -1.
  std::string titleOf(const char* path, const char* name, u16 attributes = ATTR_FOLDER) {
    FileEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.attributes = attributes;
    char out[SAVE_TITLE_SIZE];
    std::memset(out, 'x', sizeof out);
    if (readSaveTitle(path, entry, out) != 0) return "<none>";
    EXPECT_EQ(out[64], '\0');
    return out;
  }
};

std::string converted(const std::string& raw) {
  char in[SAVE_TITLE_SIZE] = {};
  std::memcpy(in, raw.data(), std::min<size_t>(raw.size(), 64));
  char out[SAVE_TITLE_SIZE] = {};
  convertTitle(in, out);
  return out;
}

}  // namespace

TEST_F(SaveTitle, TitleNeedsAtLeast257Bytes) {
  std::string title64(64, 'T');
  writeHostFile("mc0/S256/icon.sys", iconSys(title64, 256));
  writeHostFile("mc0/S257/icon.sys", iconSys(title64, 257));
  writeHostFile("mc0/FULL/icon.sys", iconSys("Full", 964));
  makeHostFolder("mc0/NONE");
  EXPECT_EQ(titleOf("mc0:/", "S256"), "<none>");
  EXPECT_EQ(titleOf("mc0:/", "S257"), title64);
  EXPECT_EQ(titleOf("mc0:/", "FULL"), "Full");
  EXPECT_EQ(titleOf("mc0:/", "NONE"), "<none>");
  EXPECT_EQ(titleOf("mc0:/", "FULL", ATTR_FILE), "<none>");
  EXPECT_EQ(titleOf("", "mc0:"), "<none>");
  // A full 64-byte title is terminated at index 64.
  writeHostFile("mc0/WIDE/icon.sys", iconSys(title64));
  EXPECT_EQ(titleOf("mc0:/", "WIDE"), title64);
}

TEST_F(SaveTitle, ReadOnEveryDevice) {
  writeHostFile("mc1/S/icon.sys", iconSys("card one"));
  writeHostFile("mass/S/icon.sys", iconSys("usb"));
  writeHostFile("cdrom/S/icon.sys", iconSys("disc"));
  writeHostFile("hdd0/P/S/icon.sys", iconSys("disk"));
  writeHostFile("hdd0/P/SUB/icon.sys/x", "");  // a folder of that name
  writeHostFile("hdd0/P/SHORT/icon.sys", iconSys("short", 100));
  reopen();
  loadUsbModules();
  loadCdModules();
  loadHddSupport();
  EXPECT_EQ(titleOf("mc1:/", "S"), "card one");
  EXPECT_EQ(titleOf("mass:/", "S"), "usb");
  EXPECT_EQ(titleOf("cdfs:/", "S"), "disc");
  EXPECT_EQ(titleOf("hdd0:/P/", "S"), "disk");
  EXPECT_EQ(titleOf("hdd0:/P/", "SUB"), "<none>");
  EXPECT_EQ(titleOf("hdd0:/P/", "SHORT"), "<none>");
  EXPECT_EQ(titleOf("hdd0:/", "P"), "<none>");
  EXPECT_STREQ(pfsMountRecord[0], "hdd0:P");
}

TEST(ConvertTitle, FullWidthBecomesAsciiAndOtherPairsStay) {
  struct Case {
    std::string raw, shown;
  } cases[] = {
      {"\x82\x72\x82\x60\x82\x75\x82\x64\x81\x40\x82\x50", "SAVE 1"},
      {"\x82\x4F\x82\x58\x82\x81\x82\x9A\x82\x60\x82\x79", "09azAZ"},
      {"\x81\x4C\x81\x8B\x81\x8E", "\xB4\xB0\xB0"},
      {"\x81\x97\x81\xCA!", "@!!"},
      {"\x88\x9F\x88\xA0", "\x88\x9F\x88\xA0"},                  // kanji kept
      {"\xB1\xB2", "\xB1\xB2"},                                  // half-width katakana taken as a pair, kept
      {"\x81\x41x\x81\x45", ",x\x81\x45"},                       // 81 45 has no replacement
      {"\x82\x4E\x82\x59\x82\x5F", "\x82\x4E\x82\x59\x82\x5F"},  // just outside the digit and letter ranges
      {"plain ASCII", "plain ASCII"},
      {"AB\x88", "AB"},  // a title ending in a lead byte: the half character is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(converted(c.raw), c.shown);
}

TEST(ConvertTitle, NeverReadsPastTheTitle) {
  // 64 bytes with no terminator inside and a lead byte last: the walk stops at index 63.
  char in[SAVE_TITLE_SIZE];
  std::memset(in, 'A', 63);
  in[63] = '\x88';
  in[64] = '\0';
  char out[SAVE_TITLE_SIZE] = {};
  convertTitle(in, out);
  EXPECT_EQ(std::string(out), std::string(63, 'A'));
}
