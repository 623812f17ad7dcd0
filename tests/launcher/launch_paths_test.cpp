#include "launcher/launch_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct HddCase {
  const char* path;
  int result;
  const char* partition;
  const char* file;
};

}  // namespace

TEST(LaunchPaths, HardDiskPathsSplitIntoPartitionAndFile) {
  const std::string longName(51, 'P');
  const std::string fitName(50, 'P');
  const std::string longPath = "hdd0:/" + longName + "/X.ELF";
  const std::string fitPath = "hdd0:/" + fitName + "/X.ELF";
  const std::string fitPartition = "hdd0:" + fitName;
  const HddCase cases[] = {
      {"hdd0:/+SYS/BOOT/X.ELF", 0, "hdd0:+SYS", "pfs0:/BOOT/X.ELF"},
      {"hdd0:/APPS/bin/TOOL.ELF", 0, "hdd0:APPS", "pfs0:/bin/TOOL.ELF"},
      {"hdd0:/APPS/", 0, "hdd0:APPS", "pfs0:/"},
      {"hdd0:/APPS", -1, "", ""},  // no file part
      {"hdd0:/", -1, "", ""},
      {"hdd0", -1, "", ""},  // shorter than the prefix: nothing is read past its end
      {longPath.c_str(), -1, "", ""},
      {fitPath.c_str(), 0, fitPartition.c_str(), "pfs0:/X.ELF"},
  };
  for (const HddCase& c : cases) {
    char partition[LAUNCH_PARTITION_SIZE] = "old";
    char file[LAUNCH_TARGET_SIZE] = "old";
    EXPECT_EQ(splitHddPath(c.path, partition, sizeof partition, file, sizeof file), c.result) << c.path;
    EXPECT_STREQ(partition, c.partition) << c.path;
    EXPECT_STREQ(file, c.file) << c.path;
  }
}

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
