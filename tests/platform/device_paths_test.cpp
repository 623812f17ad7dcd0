// Device paths map into their device's folder and never out of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/storage/host_files.h"
#include "platform/storage/host_paths.h"
#include "platform/storage/test_hooks.h"
#include "platform/xio.h"
#include "tests/platform/console_fixture.h"

namespace {

struct DeviceFolder {
  const char* prefix;
  const char* folder;  // below the console folder
};

// Every device, with pfs0:/pfs1: mounted on the partitions APPS and DATA.
constexpr DeviceFolder DEVICES[] = {
    {"mc0:", "mc0"},        {"mc1:", "mc1"},    {"pfs0:", "hdd0/APPS"},
    {"pfs1:", "hdd0/DATA"}, {"cdfs:", "cdrom"}, {"cdrom0:", "cdrom"},
    {"mass:", "mass"},      {"host:", "host"},  {"rom0:", "rom0"},
};

class DevicePaths : public ConsoleFixture {
 protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    writeHostFile("secret.txt", "secret");
    writeHostFile("hdd0/OTHER/secret.txt", "secret");
    for (const DeviceFolder& device : DEVICES) {
      writeHostFile(std::string(device.folder) + "/inside.txt", "inside");
      std::filesystem::path deviceFolder = folder / device.folder;
      std::error_code ignored;
      std::filesystem::create_symlink(folder / "secret.txt", deviceFolder / "leak", ignored);
      std::filesystem::create_symlink("..", deviceFolder / "up", ignored);
      std::filesystem::create_symlink(folder / "created-outside", deviceFolder / "dangling", ignored);
      std::filesystem::create_symlink("inside.txt", deviceFolder / "alias", ignored);
      // A sibling folder whose name starts with the device folder's (mc0 and mc0x, APPS and APPS2)
      // is outside all the same.
      std::string sibling = std::string(device.folder) + "2";
      writeHostFile(sibling + "/secret.txt", "secret");
      std::filesystem::create_symlink(folder / sibling, deviceFolder / "sibling", ignored);
      std::filesystem::create_symlink("../" + std::filesystem::path(sibling).filename().string(),
                                      deviceFolder / "sibling-relative", ignored);
    }
    openTestConsole();
    loadCardModules();
    loadHardDiskModules();
    loadStandIns({"usbd", "usb_mass", "cdfs_driver"});
    ASSERT_EQ(mountUnit("pfs0:", "hdd0:APPS", XIO_MOUNT_READWRITE), 0);
    ASSERT_EQ(mountUnit("pfs1:", "hdd0:DATA", XIO_MOUNT_READWRITE), 0);
  }
};

int openForReading(const std::string& path) {
  int fd = openFile(path.c_str(), FIO_O_RDONLY);
  if (fd >= 0) closeFile(fd);
  return fd;
}

}  // namespace

TEST_F(DevicePaths, EscapingPathsAreRefusedOnEveryDevice) {
  const char* escapes[] = {
      "../secret.txt",
      "/../secret.txt",
      "\\..\\secret.txt",
      "inside.txt/../../secret.txt",
      "/./../secret.txt",
      "up/secret.txt",
      "leak",
      "/up/hdd0/OTHER/secret.txt",
      "../OTHER/secret.txt",
      "x/../../secret.txt",
      "a\001b",
      "..",
      "sibling/secret.txt",
      "sibling-relative/secret.txt",
  };
  for (const DeviceFolder& device : DEVICES) {
    for (const char* escape : escapes) {
      std::string path = std::string(device.prefix) + escape;
      std::string hostPath;
      EXPECT_LT(resolveDevicePath(path.c_str(), &hostPath), 0) << path << " -> " << hostPath;
      EXPECT_LT(openForReading(path), 0) << path;
    }
    // A link that leads nowhere yet must not create a file outside when written.
    std::string dangling = std::string(device.prefix) + "dangling";
    EXPECT_LT(openFile(dangling.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC), 0) << dangling;
    EXPECT_FALSE(hostFileExists("created-outside")) << dangling;
    // Inside the folder everything works, links that stay inside included.
    EXPECT_GE(openForReading(std::string(device.prefix) + "inside.txt"), 0) << device.prefix;
    EXPECT_GE(openForReading(std::string(device.prefix) + "/alias"), 0) << device.prefix;
  }
}

TEST_F(DevicePaths, AbsoluteHostPathsStayOnTheDevice) {
  std::string hostPath;
  ASSERT_EQ(resolveDevicePath("mc0:/etc/passwd", &hostPath), 0);
  EXPECT_EQ(hostPath, std::filesystem::canonical(folder / "mc0").string() + "/etc/passwd");
  EXPECT_LT(openForReading("mc0:/etc/passwd"), 0);
  EXPECT_LT(openForReading("mc0:" + (folder / "secret.txt").string()), 0);
}

TEST_F(DevicePaths, PartitionNamesCannotLeaveTheDisk) {
  for (const char* path : {"hdd0:..", "hdd0:../secret.txt", "hdd0:APPS/../..", "hdd0:APPS/inside.txt"}) {
    std::string hostPath;
    EXPECT_LT(resolveDevicePath(path, &hostPath), 0) << path;
  }
  EXPECT_LT(mountUnit("pfs0:", "hdd0:..", XIO_MOUNT_READWRITE), 0);
}

TEST_F(DevicePaths, TheSystemsPathFormsWork) {
  writeHostFile("mc0/BOOT/X", "x");
  writeHostFile("mass/APPS/X.ELF", "x");
  writeHostFile("cdrom/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_000.00;1\r\n");
  writeHostFile("cdrom/SUB/game.elf", "x");
  writeHostFile("host/NAME", "x");
  writeHostFile("rom0/ROMVER", "0170EC20030227");
  for (const char* path :
       {"mc0:/BOOT/X", "mc0:BOOT/X", "mass:APPS/X.ELF", "mass:/APPS/X.ELF", "mass0:/APPS/X.ELF",
        "cdrom0:\\SYSTEM.CNF;1", "cdfs:/SYSTEM.CNF", "cdfs:\\sub\\GAME.ELF;1", "host:NAME", "rom0:ROMVER",
        "pfs0:/inside.txt", "pfs1:inside.txt"}) {
    EXPECT_GE(openForReading(path), 0) << path;
  }
  for (const char* path : {"mc2:/BOOT/X", "nodevice", "", "MC0:/BOOT/X"}) {
    EXPECT_LT(openForReading(path), 0) << path;
  }
}

TEST_F(DevicePaths, HostRedirectionMapsIntoItsFolder) {
  writeHostFile("hdd0/APPS/tool/TOOL.ELF", "tool");
  const char base[] = "pfs0:/tool/";
  ASSERT_GE(loadModuleImage((std::string(IOP_STANDIN_MAGIC, 8) + "fakehost" + std::string(8, '\0')).data(),
                            24, static_cast<int>(sizeof base - 1), base, nullptr),
            0);
  std::string hostPath;
  ASSERT_EQ(resolveDevicePath("host:TOOL.ELF", &hostPath), 0);
  EXPECT_EQ(hostPath, std::filesystem::canonical(folder / "hdd0/APPS/tool/TOOL.ELF").string());
  EXPECT_LT(resolveDevicePath("host:../inside.txt", &hostPath), 0);
  // Through the redirection a read-only unit stays read-only.
  ASSERT_EQ(unmountUnit("pfs0:"), 0);
  ASSERT_EQ(mountUnit("pfs0:", "hdd0:APPS", XIO_MOUNT_READONLY), 0);
  EXPECT_LT(openFile("host:NEW", FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC), 0);
  EXPECT_FALSE(hostFileExists("hdd0/APPS/tool/NEW"));
  int fd = openFile("host:TOOL.ELF", FIO_O_RDONLY);
  EXPECT_GE(fd, 0);
  closeFile(fd);
}

// Paths built at random from the pieces that try to escape: whatever resolves lies in its device.
TEST_F(DevicePaths, RandomPathsNeverResolveOutsideTheirDevice) {
  const char* pieces[] = {"..",   ".",     "/",        "\\", "inside.txt", "up",
                          "leak", "alias", "dangling", ";1", "x",          "//"};
  std::mt19937 random(20261216);
  int resolvedCount = 0;
  for (int round = 0; round < 4000; ++round) {
    const DeviceFolder& device = DEVICES[random() % std::size(DEVICES)];
    std::string path = device.prefix;
    for (int count = 1 + static_cast<int>(random() % 6); count > 0; --count) {
      path += pieces[random() % std::size(pieces)];
    }
    DevicePath resolved;
    if (resolveDevicePath(path.c_str(), &resolved) < 0) continue;
    ++resolvedCount;
    std::string root = resolved.deviceRoot + "/";
    EXPECT_TRUE(resolved.hostPath == resolved.deviceRoot ||
                resolved.hostPath.compare(0, root.size(), root) == 0)
        << path << " -> " << resolved.hostPath;
    std::error_code error;
    std::filesystem::path real = std::filesystem::weakly_canonical(resolved.hostPath, error);
    EXPECT_TRUE(real.string() == resolved.deviceRoot || real.string().compare(0, root.size(), root) == 0)
        << path << " -> " << real;
  }
  EXPECT_GT(resolvedCount, 500);
}

// mc0/APPS exchanged for a link to a folder outside the console after the path was resolved: every
// call on the stale resolution stays beneath the card, in both ways of walking the path.
TEST_F(DevicePaths, ALinkSwappedInAfterTheCheckIsRefused) {
  writeHostFile("mc0/APPS/HELLO.ELF", "inside");
  writeHostFile("outside/APPS/HELLO.ELF", "outside");
  for (bool byComponents : {false, true}) {
    beneathByComponents = byComponents;
    DevicePath file;
    DevicePath folderPath;
    DevicePath created;
    DevicePath renamed;
    ASSERT_EQ(resolveDevicePath("mc0:/APPS/HELLO.ELF", &file), 0);
    ASSERT_EQ(resolveDevicePath("mc0:/APPS", &folderPath), 0);
    ASSERT_EQ(resolveDevicePath("mc0:/APPS/NEW", &created), 0);
    ASSERT_EQ(resolveDevicePath("mc0:/MOVED", &renamed), 0);
    std::filesystem::rename(folder / "mc0/APPS", folder / "mc0/APPS.real");
    std::filesystem::create_directory_symlink(folder / "outside/APPS", folder / "mc0/APPS");

    EXPECT_LT(openResolved(file, O_RDONLY, 0), 0) << byComponents;
    struct stat info;
    EXPECT_LT(statResolved(file, &info), 0) << byComponents;
    std::vector<HostEntry> entries;
    EXPECT_FALSE(listResolvedFolder(folderPath, &entries)) << byComponents;
    EXPECT_LT(makeResolvedFolder(created), 0) << byComponents;
    EXPECT_LT(openResolved(created, O_WRONLY | O_CREAT, 0666), 0) << byComponents;
    EXPECT_LT(removeResolved(file, false), 0) << byComponents;
    EXPECT_LT(renameResolved(file, renamed, false), 0) << byComponents;
    EXPECT_EQ(readHostFile("outside/APPS/HELLO.ELF"), "outside") << byComponents;
    EXPECT_FALSE(hostFileExists("outside/APPS/NEW")) << byComponents;
    EXPECT_FALSE(hostFileExists("mc0/MOVED")) << byComponents;

    std::filesystem::remove(folder / "mc0/APPS");
    std::filesystem::rename(folder / "mc0/APPS.real", folder / "mc0/APPS");
    // Without the swap the same calls work.
    int fd = openResolved(file, O_RDONLY, 0);
    EXPECT_GE(fd, 0) << byComponents;
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(listResolvedFolder(folderPath, &entries)) << byComponents;
    EXPECT_EQ(makeResolvedFolder(created), 0) << byComponents;
    EXPECT_EQ(removeResolved(created, true), 0) << byComponents;
  }
  beneathByComponents = false;
}

// The swap raced against the file service: a thread exchanges mc0/APPS and a link to a folder
// outside while the file is opened and read again and again; the outside file is never read.
TEST_F(DevicePaths, AFolderSwappedWhileFilesOpenNeverLeadsOutside) {
  writeHostFile("mc0/APPS/HELLO.ELF", "inside");
  writeHostFile("outside/APPS/HELLO.ELF", "outside");
  std::filesystem::create_directory_symlink(folder / "outside/APPS", folder / "mc0/LINK");
  std::string apps = (folder / "mc0/APPS").string();
  std::string link = (folder / "mc0/LINK").string();
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, apps.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  int outside = 0;
  int inside = 0;
  for (int round = 0; round < 2000; ++round) {
    int fd = openFile("mc0:/APPS/HELLO.ELF", FIO_O_RDONLY);
    if (fd < 0) continue;
    char bytes[8] = {};
    readFile(fd, bytes, sizeof bytes - 1);
    closeFile(fd);
    (std::string(bytes) == "outside" ? outside : inside) += 1;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0) << "inside " << inside;
  EXPECT_GT(inside, 0);
}

// A FIFO in place of a file would block the reader for good: only regular files are read.
TEST_F(DevicePaths, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo((folder / "mc0/FIFO").c_str(), 0666), 0);
  EXPECT_LT(openFile("mc0:/FIFO", FIO_O_RDONLY), 0);
  EXPECT_LT(loadModuleFile("mc0:/FIFO", 0, nullptr), 0);
  EXPECT_LT(openFile("mc0:/", FIO_O_RDONLY), 0);
}

// The real path of a device folder is remembered between calls: a card pulled (its folder moved
// away) and another put in its place are seen at once, and a folder later made a link is followed
// as a fresh resolution would.
TEST_F(DevicePaths, ADeviceFolderChangedBetweenCallsIsSeenAtOnce) {
  writeHostFile("mc0/SAVE/icon.sys", "first");
  writeHostFile("card2/SAVE/icon.sys", "second");
  auto readCard = [] {
    int fd = openFile("mc0:/SAVE/icon.sys", FIO_O_RDONLY);
    if (fd < 0) return std::string("missing");
    char bytes[8] = {};
    readFile(fd, bytes, sizeof bytes - 1);
    closeFile(fd);
    return std::string(bytes);
  };
  EXPECT_EQ(readCard(), "first");
  std::filesystem::rename(folder / "mc0", folder / "mc0-out");
  EXPECT_EQ(readCard(), "missing");
  std::filesystem::create_directory_symlink(folder / "card2", folder / "mc0");
  EXPECT_EQ(readCard(), "second");
  std::filesystem::remove(folder / "mc0");
  std::filesystem::rename(folder / "mc0-out", folder / "mc0");
  EXPECT_EQ(readCard(), "first");
}
