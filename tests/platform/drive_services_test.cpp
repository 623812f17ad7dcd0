// The hard disk (extended file I/O), the disc and the USB listing calls.
#include <cstring>
#include <map>
#include <string>

#include "platform/disc.h"
#include "platform/fileio.h"
#include "platform/usbmass.h"
#include "platform/xio.h"
#include "tests/platform/console_fixture.h"

namespace {

// Collects a whole listing by name: opens the folder, reads until the result is no longer
// positive, then closes it. Host order is lost in the map. A failed open records a test failure
// and gives an empty map, so callers check the size before they look at entries.
std::map<std::string, XioStat> readXioListing(const char* path) {
  std::map<std::string, XioStat> entries;
  int fd = openXioFolder(path);
  EXPECT_GE(fd, 0) << path;
  if (fd < 0) return entries;
  XioDirEntry entry;
  while (readXioFolder(fd, &entry) > 0) entries[entry.name] = entry.stat;
  EXPECT_EQ(closeXioFolder(fd), 0);
  return entries;
}

}  // namespace

class DriveServices : public ConsoleFixture {};

TEST_F(DriveServices, PartitionsListWithModesAndAttributes) {
  for (const char* name : {"__boot", "__common", "PP.HDL.GAME", "APPS", "DATA", "DATA.SUB"}) {
    makeHostFolder(std::string("hdd0/") + name);
  }
  writeHostFile("console.ini", "hdd.DATA.SUB.attr=1\nhdd.__common.mode=0\n");
  openTestConsole();
  EXPECT_LT(openXioFolder("hdd0:"), 0);  // no hard-disk modules yet
  loadHardDiskModules();
  std::map<std::string, XioStat> partitions = readXioListing("hdd0:");
  // The count has to come before the lookups below: operator[] adds a blank entry for an absent
  // name, which would change the size and could pass a check for zero.
  ASSERT_EQ(partitions.size(), 6u);
  EXPECT_EQ(partitions["APPS"].mode & XIO_MODE_FOLDER, XIO_MODE_FOLDER);
  EXPECT_EQ(partitions["APPS"].attr, 0u);
  EXPECT_EQ(partitions["DATA.SUB"].attr & XIO_ATTR_SUBPARTITION, XIO_ATTR_SUBPARTITION);
  // __common is a host folder like APPS, yet mode=0 in console.ini replaces the whole mode, so
  // even the folder bits are gone.
  EXPECT_EQ(partitions["__common"].mode, 0u);
}

TEST_F(DriveServices, UnitsMountReadRenameAndUnmount) {
  writeHostFile("hdd0/APPS/tool/TOOL.ELF", std::string(20000, 't'));
  makeHostFolder("hdd0/DATA");
  openTestConsole();
  loadHardDiskModules();
  EXPECT_LT(openXioFolder("pfs0:/"), 0);  // nothing mounted
  EXPECT_LT(mountUnit("pfs0:", "hdd0:MISSING", XIO_MOUNT_READWRITE), 0);
  ASSERT_EQ(mountUnit("pfs0:", "hdd0:APPS", XIO_MOUNT_READWRITE), 0);
  EXPECT_LT(mountUnit("pfs0:", "hdd0:DATA", XIO_MOUNT_READWRITE), 0);  // unit busy
  ASSERT_EQ(mountUnit("pfs1:", "hdd0:DATA", XIO_MOUNT_READONLY), 0);

  std::map<std::string, XioStat> folder = readXioListing("pfs0:/tool/");
  ASSERT_EQ(folder.size(), 3u);  // ".", ".." and the file
  // 0xF000 keeps only the type bits of the mode. The 0777 mask below keeps the permission bits, of
  // which at least one must be set.
  EXPECT_EQ(folder["."].mode & 0xF000, XIO_MODE_FOLDER);
  EXPECT_EQ(folder["TOOL.ELF"].mode & 0xF000, XIO_MODE_FILE);
  EXPECT_NE(folder["TOOL.ELF"].mode & 0777, 0u);
  EXPECT_EQ(folder["TOOL.ELF"].size, 20000u);
  EXPECT_GE(folder["TOOL.ELF"].mtime.year, 2020);

  EXPECT_EQ(makeXioFolder("pfs0:/new", 0x1FF), 0);
  EXPECT_LT(makeXioFolder("pfs0:/new", 0x1FF), 0);
  EXPECT_EQ(renameXioEntry("pfs0:/new", "pfs0:/renamed"), 0);
  EXPECT_TRUE(hostFileExists("hdd0/APPS/renamed"));
  EXPECT_LT(renameXioEntry("pfs0:/renamed", "pfs0:/tool"), 0);       // never over an entry
  EXPECT_LT(renameXioEntry("pfs0:/renamed", "pfs1:/renamed"), 0);    // another unit
  // hdd0/DATA does exist beside hdd0/APPS on the host, so the refusal cannot come from a missing
  // parent folder.
  EXPECT_LT(renameXioEntry("pfs0:/renamed", "pfs0:/../DATA/x"), 0);  // out of the partition
  EXPECT_LT(makeXioFolder("pfs1:/new", 0x1FF), 0);                   // read-only mount
  EXPECT_LT(openXioFile("pfs1:/f", FIO_O_WRONLY | FIO_O_CREAT, 0x1FF), 0);
  EXPECT_EQ(removeXioFolder("pfs0:/renamed"), 0);
  EXPECT_LT(removeXioFolder("pfs0:/tool"), 0);  // not empty

  int fd = openXioFile("pfs0:/tool/TOOL.ELF", FIO_O_RDONLY, 0x1FF);
  ASSERT_GE(fd, 0);
  // Seeking to the end returns the new position, which is the file's size. The handle stays open
  // on purpose for the unmount that follows.
  EXPECT_EQ(seekXioFile(fd, 0, FIO_SEEK_END), 20000);
  EXPECT_EQ(unmountUnit("pfs0:"), 0);
  // Zero bytes are asked for, so the null buffer has nothing to receive; the negative result is
  // about the handle.
  EXPECT_LT(readXioFile(fd, nullptr, 0), 0);  // its handles went with the unit
  EXPECT_LT(openXioFile("pfs0:/tool/TOOL.ELF", FIO_O_RDONLY, 0x1FF), 0);
}

TEST_F(DriveServices, FreeSpaceIsZoneSizeTimesFreeZones) {
  // 3 * 8192 + 1 is 24577 bytes: three full zones and one byte more, which takes a fourth zone
  // whole.
  writeHostFile("hdd0/APPS/big", std::string(3 * 8192 + 1, 'b'));
  writeHostFile("console.ini", "hdd.APPS.size_mb=1\n");
  openTestConsole();
  loadHardDiskModules();
  ASSERT_EQ(mountUnit("pfs0:", "hdd0:APPS", XIO_MOUNT_READWRITE), 0);
  // Free bytes are the product of the two answers: 8192 * 123 = 1007616 here. Errors come back
  // negative through the same return value, as the last two checks show, so a caller must test the
  // sign before multiplying.
  int zoneSize = controlXioDevice("pfs0:", XIO_DEVCTL_ZONE_SIZE);
  int freeZones = controlXioDevice("pfs0:", XIO_DEVCTL_ZONE_FREE);
  EXPECT_EQ(zoneSize, 8192);
  EXPECT_EQ(freeZones, 128 - 1 - 4);  // 1 MiB; the folder's entries take one zone, the file four
  EXPECT_LT(controlXioDevice("pfs1:", XIO_DEVCTL_ZONE_FREE), 0);
  EXPECT_LT(controlXioDevice("pfs0:", 0x1234), 0);
}

TEST_F(DriveServices, DiscFoldersReadInto144ByteRecords) {
  writeHostFile("cdrom/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_000.00;1\r\n");
  writeHostFile("cdrom/DATA/FILE.BIN", std::string(5000, 'd'));
  openTestConsole();
  DiscDirRecord records[8];
  // Not resident yet: "not ready", which the caller retries, not a failed request.
  EXPECT_EQ(bindDiscService(), IOP_BIND_NOT_READY);
  EXPECT_LT(readDiscFolder("/", nullptr, 3, 8, records), 0);
  loadStandIns({"cdfs_driver"});
  ASSERT_EQ(bindDiscService(), 0);
  EXPECT_EQ(flushDiscCache(), 0);
  EXPECT_EQ(waitDiscReady(0), DISC_READY);
  EXPECT_EQ(stopDisc(), 0);
  ASSERT_EQ(readDiscFolder("/", nullptr, 3, 8, records), 4);
  EXPECT_STREQ(records[0].name, ".");
  EXPECT_STREQ(records[1].name, "..");
  EXPECT_STREQ(records[2].name, "DATA");
  EXPECT_EQ(records[2].fileProperties & DISC_PROPERTY_FOLDER, DISC_PROPERTY_FOLDER);
  EXPECT_STREQ(records[3].name, "SYSTEM.CNF");
  EXPECT_EQ(records[3].fileProperties & DISC_PROPERTY_FOLDER, 0);
  ASSERT_EQ(readDiscFolder("/DATA/", nullptr, 3, 8, records), 3);
  // Records 0 and 1 are "." and "..", so the folder's first real entry is at index 2.
  EXPECT_EQ(records[2].fileSize, 5000u);
  // The root has four records, but room for one gives a result of 1: a full table does not tell
  // whether more entries follow.
  EXPECT_EQ(readDiscFolder("/", nullptr, 3, 1, records), 1);
  EXPECT_LT(readDiscFolder("/../", nullptr, 3, 8, records), 0);
}

TEST_F(DriveServices, ADiscIsDetectedBeforeItsTypeIsKnown) {
  writeHostFile("console.ini", "disc.detect_reads=3\ndisc.type=cd\n");
  openTestConsole();
  EXPECT_EQ(queryDiscType(), DISC_TYPE_NONE);  // no cdrom/ at all
  makeHostFolder("cdrom");
  EXPECT_EQ(queryDiscType(), DISC_TYPE_NONE);  // an empty tray
  writeHostFile("cdrom/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_000.00;1\r\n");
  // The two queries before the disc appeared did not use up detect_reads=3: the next three still
  // answer "detect", and the fourth gives the type.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(queryDiscType(), DISC_TYPE_DETECT) << i;
  EXPECT_EQ(queryDiscType(), DISC_TYPE_PS2_CD);
  EXPECT_EQ(queryDiscType(), DISC_TYPE_PS2_CD);
  std::filesystem::remove_all(folder / "cdrom");
  EXPECT_EQ(queryDiscType(), DISC_TYPE_NONE);
  // A disc in the tray when the console opens is known at once.
  writeHostFile("cdrom/SYSTEM.CNF", "x");
  // console.ini still holds detect_reads=3, but the count applies only to a disc that appears
  // while the console is open.
  openTestConsole();
  EXPECT_EQ(queryDiscType(), DISC_TYPE_PS2_CD);
}

TEST_F(DriveServices, UsbListingGivesFirstThenNextEntries) {
  writeHostFile("mass/APPS/X.ELF", "x");
  writeHostFile("mass/README.TXT", "r");
  openTestConsole();
  UsbEntryRecord entry;
  EXPECT_EQ(bindUsbMassService(), IOP_BIND_NOT_READY);
  EXPECT_LT(readUsbFirstEntry("/", &entry), 0);
  loadStandIns({"usbd", "usb_mass"});
  ASSERT_EQ(bindUsbMassService(), 0);
  // A positive result means an entry was filled in, 0 the end of the listing, and a negative one a
  // failure.
  ASSERT_GT(readUsbFirstEntry("/", &entry), 0);  // the root has no "." or ".."
  EXPECT_STREQ(entry.name, "APPS");
  EXPECT_EQ(entry.attr & USB_ATTR_FOLDER, USB_ATTR_FOLDER);
  // No path or handle is passed: the call continues the listing that the last readUsbFirstEntry
  // began, so that call must come first.
  ASSERT_GT(readUsbNextEntry(&entry), 0);
  EXPECT_STREQ(entry.name, "README.TXT");
  EXPECT_EQ(entry.attr & USB_ATTR_FOLDER, 0);
  // The shift binds tighter than the "or", so the year is low + 256 * high: 2020 is 228 + 256 * 7.
  EXPECT_GE(entry.yearLow | entry.yearHigh << 8, 2020);
  EXPECT_EQ(readUsbNextEntry(&entry), 0);
  ASSERT_GT(readUsbFirstEntry("APPS/", &entry), 0);  // no "/" after "mass:": from the root
  EXPECT_STREQ(entry.name, ".");
  ASSERT_GT(readUsbNextEntry(&entry), 0);
  // X.ELF is the third entry, so two steps are needed after ".".
  ASSERT_GT(readUsbNextEntry(&entry), 0);
  EXPECT_STREQ(entry.name, "X.ELF");
  EXPECT_LT(readUsbFirstEntry("/../", &entry), 0);
}
