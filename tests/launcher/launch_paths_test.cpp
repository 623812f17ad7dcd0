#include "launcher/launch_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/elf.h"
#include "start/elf_file.h"

TEST(LaunchPaths, MassEntriesLoseTheSlashBehindTheDevice) {
  char out[LAUNCH_TARGET_SIZE];
  EXPECT_EQ(formatMassTarget("mass:/APPS/X.ELF", out, sizeof out), 0);
  EXPECT_STREQ(out, "mass:APPS/X.ELF");
  EXPECT_EQ(formatMassTarget("mass", out, sizeof out), 0);
  EXPECT_STREQ(out, "mass:");
  // A full-length entry still fits: the form is one character shorter.
  std::string entry = "mass:/" + std::string(1018, 'A');
  EXPECT_EQ(formatMassTarget(entry.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "mass:" + std::string(1018, 'A'));
  // A longer browser path does not fit: refused, never cut into another file's name.
  entry = "mass:/" + std::string(1030, 'A');
  EXPECT_EQ(formatMassTarget(entry.c_str(), out, sizeof out), -1);
  EXPECT_STREQ(out, "");
}

TEST(LaunchPaths, OnlyExecutableElfHeadersPass) {
  u8 header[ELF_HEADER_SIZE] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  header[ELF_TYPE_OFFSET] = 2;
  EXPECT_EQ(checkElfHeader(header, sizeof header), 1);
  header[ELF_TYPE_OFFSET] = 3;  // shared object
  EXPECT_EQ(checkElfHeader(header, sizeof header), -1);
  header[ELF_TYPE_OFFSET] = 2;
  header[ELF_TYPE_OFFSET + 1] = 1;  // type 0x0102
  EXPECT_EQ(checkElfHeader(header, sizeof header), -1);
  header[ELF_TYPE_OFFSET + 1] = 0;
  header[1] = 'e';
  EXPECT_EQ(checkElfHeader(header, sizeof header), -1);
  header[1] = 'E';
  // Too short to hold the type field.
  EXPECT_EQ(checkElfHeader(header, ELF_TYPE_OFFSET + 1), -1);
  EXPECT_EQ(checkElfHeader(header, 0), -1);
}
