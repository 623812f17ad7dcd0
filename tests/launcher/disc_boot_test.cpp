/*
 * Feeds findBootPath SYSTEM.CNF texts from memory and checks both its return value and the buffer
 * it fills. A table covers how the BOOT2 key is found and where its value ends. A second test
 * moves the value's length across the size of the target, where one character more turns a copied
 * path into a refusal with an empty target.
 */
#include "launcher/disc_boot.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/launch_paths.h"

namespace {

struct CnfCase {
  const char* name;
  std::string text;
  int result;
  std::string path;
};

}  // namespace

TEST(DiscBoot, Boot2LineGivesTheDiscPath) {
  const CnfCase cases[] = {
      {"blanks, CR LF, later lines", "BOOT2 = cdrom0:\\SLPS_250.50;1\r\nVER = 1.00\r\n", 1,
       "cdrom0:\\SLPS_250.50;1"},
      {"no blanks", "BOOT2=cdrom0:\\GAME.ELF;1", 1, "cdrom0:\\GAME.ELF;1"},
      {"earlier lines", "VMODE = NTSC\r\nBOOT2 = cdrom0:\\A.ELF;1\r\n", 1, "cdrom0:\\A.ELF;1"},
      // Without ";1" the copy runs over the line ends to the next ";1".
      {"value without suffix", "BOOT2 = cdrom0:\\A.ELF\r\nVER = 1;1\r\nX", 1, "cdrom0:\\A.ELF\r\nVER = 1;1"},
      {"value without suffix to the end", "BOOT2 = cdrom0:\\A.ELF\r\n", 1, "cdrom0:\\A.ELF\r\n"},
      {"first occurrence, inside a word", "# NOBOOT2 = cdrom0:\\OLD;1\nBOOT2 = cdrom0:\\B.ELF;1", 1,
       "cdrom0:\\OLD;1"},
      // ";1" ends the copy only from the fourth character on.
      {"early suffix", "BOOT2=;1AB;1", 1, ";1AB;1"},
      {"first-generation disc", "BOOT = cdrom:\\SLUS_000.01;1\r\n", 0, ""},
      {"nothing behind the key", "BOOT2 = ", 0, ""},
      {"key at the end", "BOOT2", 0, ""},
      {"key in the wrong case", "boot2 = cdrom0:\\A;1", 0, ""},
      {"empty file", "", 0, ""},
  };
  for (const CnfCase& c : cases) {
    // The old text proves that a result of 0 also empties the target, as those rows expect an
    // empty path.
    char dest[LAUNCH_TARGET_SIZE] = "old";
    EXPECT_EQ(findBootPath(c.text.c_str(), dest, sizeof dest), c.result) << c.name;
    EXPECT_EQ(std::string(dest), c.path) << c.name;
  }
}

TEST(DiscBoot, ValueLongerThanTheTargetIsRefused) {
  char dest[LAUNCH_TARGET_SIZE + 8];
  // With its suffix the value has LAUNCH_TARGET_SIZE - 1 characters, which leaves the last byte
  // for the terminating zero.
  std::string fits = std::string(LAUNCH_TARGET_SIZE - 3, 'A') + ";1";
  EXPECT_EQ(findBootPath(("BOOT2=" + fits).c_str(), dest, LAUNCH_TARGET_SIZE), 1);
  EXPECT_EQ(std::string(dest), fits);

  std::string tooLong = std::string(LAUNCH_TARGET_SIZE - 2, 'A') + ";1";
  std::fill(dest, dest + sizeof dest, 'Z');
  EXPECT_EQ(findBootPath(("BOOT2=" + tooLong).c_str(), dest, LAUNCH_TARGET_SIZE), 0);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(dest[LAUNCH_TARGET_SIZE], 'Z');  // nothing written past the target

  // Four bytes hold three characters and the zero: AB fits, while ABCD would need five.
  char tiny[4];
  EXPECT_EQ(findBootPath("BOOT2=AB", tiny, sizeof tiny), 1);
  EXPECT_STREQ(tiny, "AB");
  EXPECT_EQ(findBootPath("BOOT2=ABCD", tiny, sizeof tiny), 0);
}
