// Partition paths and the mount records.
#include "start/partitions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fileio.h"
#include "platform/xio.h"
#include "start/module_groups.h"
#include "tests/browser/browser_console.h"

namespace {

struct SplitCase {
  const char* path;
  const char* entry;  // null: no entry
  u16 attributes;
  int result;
  const char* partition;
  const char* unitPath;
};

class Partitions : public BrowserConsole {
 protected:
  // Whether the file is readable through a unit, that is, its partition is mounted there.
  static bool unitHolds(const char* unitFile) {
    int fd = openXioFile(unitFile, FIO_O_RDONLY, 0x1FF);
    if (fd < 0) return false;
    closeXioFile(fd);
    return true;
  }
};

}  // namespace

TEST(PartitionPaths, SplitIntoPartitionAndUnitPath) {
  const std::string longName(255, 'P');
  const std::string longPath = "hdd0:/" + longName + "/X.ELF";
  const std::string longPartition = "hdd0:" + longName;
  const SplitCase cases[] = {
      {"hdd0:/PART/", nullptr, 0, 0, "hdd0:PART", "pfs0:/"},
      {"hdd0:/PART/DIR/", "NAME", ATTR_FILE, 0, "hdd0:PART", "pfs0:/DIR/NAME"},
      {"hdd0:/PART/DIR/", "SUB", ATTR_FOLDER, 0, "hdd0:PART", "pfs0:/DIR/SUB/"},
      {"hdd0:/", "PART", 0x11FF, 0, "hdd0:PART", "pfs0:/"},  // a partition entry of "hdd0:/"
      {"hdd0:/APPS/bin/TOOL.ELF", nullptr, 0, 0, "hdd0:APPS", "pfs0:/bin/TOOL.ELF"},
      {"hdd0:/+SYS/BOOT/X.ELF", nullptr, 0, 0, "hdd0:+SYS", "pfs0:/BOOT/X.ELF"},
      {"hdd0:/APPS", nullptr, 0, -1, "", ""},  // no "/" after the name
      {"hdd0:/", nullptr, 0, -1, "", ""},
      {"hdd0", nullptr, 0, -1, "", ""},  // shorter than the prefix: nothing read past its end
      {"mc0:/PART/", nullptr, 0, -1, "", ""},
      {longPath.c_str(), nullptr, 0, 0, longPartition.c_str(), "pfs0:/X.ELF"},
  };
  for (const SplitCase& c : cases) {
    FileEntry entry{};
    if (c.entry != nullptr) {
      std::snprintf(entry.name, sizeof entry.name, "%s", c.entry);
      entry.attributes = c.attributes;
    }
    char partition[PARTITION_DEVICE_SIZE] = "old";
    char unitPath[UNIT_PATH_SIZE] = "old";
    EXPECT_EQ(splitHddPath(c.path, c.entry ? &entry : nullptr, partition, sizeof partition, unitPath,
                           sizeof unitPath),
              c.result)
        << c.path;
    EXPECT_STREQ(partition, c.partition) << c.path;
    EXPECT_STREQ(unitPath, c.unitPath) << c.path;
  }
  // Either output may be left out.
  char partition[PARTITION_DEVICE_SIZE];
  EXPECT_EQ(splitHddPath("hdd0:/A/B", nullptr, partition, sizeof partition, nullptr, 0), 0);
  EXPECT_STREQ(partition, "hdd0:A");
}

TEST(PartitionPaths, PartsThatDoNotFitAreRefusedNotCut) {
  // The launcher's partition argument holds 50 characters of name; a longer one is refused whole.
  char partition[56];
  char unitPath[UNIT_PATH_SIZE];
  const std::string fit = "hdd0:/" + std::string(50, 'P') + "/X.ELF";
  const std::string over = "hdd0:/" + std::string(51, 'P') + "/X.ELF";
  EXPECT_EQ(splitHddPath(fit.c_str(), nullptr, partition, sizeof partition, unitPath, sizeof unitPath), 0);
  EXPECT_EQ(splitHddPath(over.c_str(), nullptr, partition, sizeof partition, unitPath, sizeof unitPath), -1);
  EXPECT_STREQ(partition, "");
  EXPECT_STREQ(unitPath, "");
  char smallUnit[8];
  EXPECT_EQ(
      splitHddPath("hdd0:/A/LONGNAME", nullptr, partition, sizeof partition, smallUnit, sizeof smallUnit),
      -1);
  EXPECT_STREQ(partition, "");
  // The longest browser path with the longest entry name still splits.
  std::string deep = "hdd0:/A/" + std::string(BROWSER_PATH_SIZE - 10, 'd') + "/";
  FileEntry entry{};
  std::memset(entry.name, 'n', ENTRY_NAME_SIZE - 1);
  entry.attributes = ATTR_FOLDER;
  EXPECT_EQ(splitHddPath(deep.c_str(), &entry, partition, sizeof partition, unitPath, sizeof unitPath), 0);
  EXPECT_EQ(std::strlen(unitPath), 5 + deep.size() - 7 + ENTRY_NAME_SIZE - 1 + 1);
}

TEST_F(Partitions, MountingAnotherPartitionRemountsUnitZero) {
  writeHostFile("hdd0/A/a.txt", "a");
  writeHostFile("hdd0/B/b.txt", "b");
  loadHddSupport();
  EXPECT_EQ(mountPartition("hdd0:A"), 0);
  EXPECT_STREQ(pfsMountRecord[0], "hdd0:A");
  EXPECT_TRUE(unitHolds("pfs0:/a.txt"));
  EXPECT_EQ(mountPartition("hdd0:A"), 0);  // recorded: no new mount
  EXPECT_EQ(mountPartition("hdd0:B"), 0);
  EXPECT_STREQ(pfsMountRecord[0], "hdd0:B");
  EXPECT_TRUE(unitHolds("pfs0:/b.txt"));
  EXPECT_FALSE(unitHolds("pfs0:/a.txt"));

  // A partition recorded on unit 1 (a paste's source) is found there.
  ASSERT_EQ(mountUnit("pfs1:", "hdd0:A", XIO_MOUNT_READWRITE), 0);
  std::snprintf(pfsMountRecord[1], sizeof pfsMountRecord[1], "hdd0:A");
  EXPECT_EQ(mountPartition("hdd0:A"), 1);

  // A failed mount leaves record 0 empty.
  EXPECT_EQ(mountPartition("hdd0:NONE"), -1);
  EXPECT_STREQ(pfsMountRecord[0], "");

  releaseMounts();
  EXPECT_STREQ(pfsMountRecord[1], "");
  EXPECT_FALSE(unitHolds("pfs1:/a.txt"));
}

TEST_F(Partitions, ElfTestMountIsForgottenByTheListing) {
  writeHostFile("hdd0/A/RUN.ELF", elfFile());
  writeHostFile("hdd0/A/other.bin", "x");
  listAt("hdd0:/A/");
  // After the listing the partition is mounted and recorded, whatever the ELF test unmounted.
  EXPECT_STREQ(pfsMountRecord[0], "hdd0:A");
  EXPECT_TRUE(unitHolds("pfs0:/other.bin"));
}
