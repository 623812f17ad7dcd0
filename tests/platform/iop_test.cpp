// The I/O processor: resident modules, gating, reboot, module files and images, and the hand-over.
#include "platform/iop.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/disc.h"
#include "platform/fileio.h"
#include "platform/kernel.h"
#include "platform/memcard.h"
#include "platform/pad.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "platform/xio.h"
#include "tests/common/le_bytes.h"
#include "tests/platform/console_fixture.h"

namespace {

// A minimal IOP module file: an ELF header, a section-name table and an .iopmod section naming it.
std::string makeModuleElf(const std::string& name, unsigned type = 0xFF80) {
  std::string file(248, '\0');
  file.replace(0, 7,
               "\x7F"
               "ELF\x01\x01\x01");
  putLe(&file, 16, type, 2);
  putLe(&file, 18, 8, 2);  // MIPS
  putLe(&file, 32, 128, 4);
  putLe(&file, 46, 40, 2);
  putLe(&file, 48, 3, 2);
  putLe(&file, 50, 1, 2);
  file.replace(52, 19, std::string("\0.shstrtab\0.iopmod\0", 19));
  file.replace(72 + 26, name.size(), name);
  // section 1: the names; section 2: .iopmod
  putLe(&file, 168 + 0, 1, 4);
  putLe(&file, 168 + 4, 3, 4);
  putLe(&file, 168 + 16, 52, 4);
  putLe(&file, 168 + 20, 19, 4);
  putLe(&file, 208 + 0, 11, 4);
  putLe(&file, 208 + 4, 0x70000080, 4);
  putLe(&file, 208 + 16, 72, 4);
  putLe(&file, 208 + 20, static_cast<unsigned>(26 + name.size() + 1), 4);
  return file;
}

std::vector<std::string> readModuleNames() {
  std::vector<std::string> names;
  IopModuleInfo info;
  for (int i = 0; readResidentModule(i, &info) == 0; ++i) names.push_back(info.name);
  return names;
}

int findModuleIndex(const char* name) {
  std::vector<std::string> names = readModuleNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

class Iop : public ConsoleFixture {};

TEST_F(Iop, DevicesWorkOnlyOnceTheirModulesAreResident) {
  writeHostFile("mc0/F", "f");
  writeHostFile("rom0/ROMVER", "0170EC20030227");
  writeHostFile("host/H", "h");
  writeHostFile("cdrom/C", "c");
  makeHostFolder("hdd0/APPS");
  writeHostFile("mass/M", "m");
  openTestConsole();
  std::string script = (folder / "pad.txt").string();
  writeHostFile("pad.txt", "wait 1\n");
  std::string error;
  ASSERT_EQ(loadPadScript(script, &error), 0);
  u8 area[PAD_DATA_SIZE];

  // After a reset: rom0:, cdrom0: and host: only.
  for (const char* path : {"rom0:ROMVER", "host:H", "cdrom0:\\C;1"}) {
    int fd = openFile(path, FIO_O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    closeFile(fd);
  }
  for (const char* path : {"mc0:/F", "mass:/M", "cdfs:/C"})
    EXPECT_LT(openFile(path, FIO_O_RDONLY), 0) << path;
  EXPECT_LT(requestCardInfo(0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(openPadPort(0, 0, area), 0);
  EXPECT_EQ(readPadState(0, 0), PAD_STATE_DISCONNECT);
  EXPECT_LT(mountUnit("pfs0:", "hdd0:APPS", XIO_MOUNT_READWRITE), 0);
  EXPECT_FALSE(isIopServiceReady(IOP_SERVICE_NETWORK));

  loadCardModules();
  int fd = openFile("mc0:/F", FIO_O_RDONLY);
  EXPECT_GE(fd, 0);
  closeFile(fd);
  EXPECT_EQ(openPadPort(0, 0, area), 1);
  EXPECT_EQ(readPadState(0, 0), PAD_STATE_STABLE);
  loadStandIns({"usb_mass"});
  EXPECT_LT(openFile("mass:/M", FIO_O_RDONLY), 0);  // the USB host driver is still missing
  loadStandIns({"usbd"});
  fd = openFile("mass:/M", FIO_O_RDONLY);
  EXPECT_GE(fd, 0);
  closeFile(fd);
  loadStandIns({"IOX/File_Manager", "IOX/File_Manager_Rpc", "dev9_driver", "atad_driver", "hdd_driver"});
  EXPECT_LT(mountUnit("pfs0:", "hdd0:APPS", XIO_MOUNT_READWRITE), 0);  // no partition file system
  loadStandIns({"pfs_driver"});
  EXPECT_EQ(mountUnit("pfs0:", "hdd0:APPS", XIO_MOUNT_READWRITE), 0);
  loadStandIns({"TCP/IP Stack", "INET_SMAP_driver"});
  EXPECT_TRUE(isIopServiceReady(IOP_SERVICE_NETWORK));
}

TEST_F(Iop, RebootLeavesOnlyTheBaseModules) {
  makeHostFolder("hdd0/APPS");
  openTestConsole();
  std::vector<std::string> base = readModuleNames();
  ASSERT_FALSE(base.empty());
  loadCardModules();
  loadHardDiskModules();
  ASSERT_EQ(mountUnit("pfs0:", "hdd0:APPS", XIO_MOUNT_READWRITE), 0);
  EXPECT_EQ(readModuleNames().size(), base.size() + 10);
  EXPECT_EQ(syncIop(), 0);
  EXPECT_EQ(rebootIop("rom0:UDNL rom0:EELOADCNF"), 0);
  EXPECT_EQ(syncIop(), 1);
  EXPECT_EQ(syncIop(), 0);
  EXPECT_EQ(readModuleNames(), base);
  loadHardDiskModules();
  EXPECT_LT(openXioFolder("pfs0:/"), 0);  // the unit went with the reboot
}

TEST_F(Iop, ModuleFilesMustBeIopModules) {
  writeHostFile("mc0/SYS-CONF/USBD.IRX", makeModuleElf("USB_driver"));
  writeHostFile("mc0/SYS-CONF/USB_MASS.IRX", makeModuleElf(""));  // no name inside: the file's stem
  writeHostFile("mc0/SYS-CONF/PLAIN.ELF", makeModuleElf("plain", 2));
  writeHostFile("mc0/SYS-CONF/TEXT.IRX", "not a module at all");
  writeHostFile("mc0/SYS-CONF/SHORT.IRX", makeModuleElf("x").substr(0, 60));
  // A damaged module whose section-name index is at or past the section count (3).
  for (unsigned index : {3u, 0xFFFFu}) {
    std::string damaged = makeModuleElf("damaged");
    putLe(&damaged, 50, index, 2);
    writeHostFile("mc0/SYS-CONF/INDEX" + std::to_string(index) + ".IRX", damaged);
  }
  openTestConsole();
  EXPECT_LT(loadModuleFile("mc0:/SYS-CONF/USBD.IRX", 0, nullptr), 0);  // the card is not served yet
  loadCardModules();
  const char args[] = "-a\0b";
  EXPECT_GT(loadModuleFile("mc0:/SYS-CONF/USBD.IRX", sizeof args, args), 0);
  EXPECT_GT(loadModuleFile("mc0:/SYS-CONF/USB_MASS.IRX", 0, nullptr), 0);
  for (const char* path : {"mc0:/SYS-CONF/PLAIN.ELF", "mc0:/SYS-CONF/TEXT.IRX", "mc0:/SYS-CONF/SHORT.IRX",
                           "mc0:/SYS-CONF/INDEX3.IRX", "mc0:/SYS-CONF/INDEX65535.IRX",
                           "mc0:/SYS-CONF/MISSING.IRX", "rom0:NOTAMODULE"}) {
    EXPECT_LT(loadModuleFile(path, 0, nullptr), 0) << path;
  }
  int index = findModuleIndex("USB_driver");
  ASSERT_GE(index, 0);
  char kept[8] = {};
  EXPECT_EQ(readResidentModuleArgs(index, kept, sizeof kept), static_cast<int>(sizeof args));
  EXPECT_EQ(std::string(kept, sizeof args), std::string(args, sizeof args));
  // Loaded without arguments: an empty block, and the buffer is left as it was.
  char untouched[4] = "abc";
  ASSERT_GE(findModuleIndex("usb_mass"), 0);
  EXPECT_EQ(readResidentModuleArgs(findModuleIndex("usb_mass"), untouched, sizeof untouched), 0);
  EXPECT_STREQ(untouched, "abc");
  EXPECT_TRUE(isIopServiceReady(IOP_SERVICE_USB_MASS));
}

TEST_F(Iop, StandInImagesCarryTheirNames) {
  openTestConsole();
  std::string image(IOP_STANDIN_MAGIC, sizeof IOP_STANDIN_MAGIC);
  image += "hdd_driver";
  image.resize(26273, '\0');
  const char args[] =
      "-o\0"
      "4\0"
      "-n\0"
      "20";
  int result = -1;
  ASSERT_GT(loadModuleImage(image.data(), static_cast<int>(image.size()), sizeof args, args, &result), 0);
  EXPECT_EQ(result, 0);
  int index = findModuleIndex("hdd_driver");
  ASSERT_GE(index, 0);
  EXPECT_EQ(readResidentModuleArgs(index, nullptr, 0), 11);
  // A name that runs to the image's end, and images that are neither stand-ins nor modules, fail.
  std::string unterminated = std::string(IOP_STANDIN_MAGIC, sizeof IOP_STANDIN_MAGIC) + "abc";
  EXPECT_LT(loadModuleImage(unterminated.data(), static_cast<int>(unterminated.size()), 0, nullptr, &result),
            0);
  EXPECT_LT(loadModuleImage("garbage", 7, 0, nullptr, &result), 0);
  EXPECT_LT(loadModuleImage(image.data(), static_cast<int>(image.size()), -1, nullptr, &result), 0);
  std::string elf = makeModuleElf("Poweroff_Handler");
  EXPECT_GT(loadModuleImage(elf.data(), static_cast<int>(elf.size()), 0, nullptr, &result), 0);
  EXPECT_GE(findModuleIndex("Poweroff_Handler"), 0);
}

TEST_F(Iop, TheRegionComesFromRomver) {
  openTestConsole();
  EXPECT_EQ(readBootRomByte(BOOT_ROM_REGION_ADDRESS), 0);  // no ROMVER: NTSC
  writeHostFile("rom0/ROMVER", "0170EC20030227");
  openTestConsole();
  EXPECT_EQ(readBootRomByte(BOOT_ROM_REGION_ADDRESS), 'E');
  EXPECT_EQ(readBootRomByte(0x1FC00000), 0);
  writeHostFile("rom0/ROMVER", "0170AC20030227");
  openTestConsole();
  EXPECT_EQ(readBootRomByte(BOOT_ROM_REGION_ADDRESS), 'A');
}

TEST_F(Iop, ConsoleIniIsKeyValueLines) {
  writeHostFile("console.ini", "# the test console\n\nrun_mips = /usr/bin/true --flag\r\nftp_user=kelp\n");
  openTestConsole();
  EXPECT_EQ(readConsoleSetting("run_mips"), "/usr/bin/true --flag");
  EXPECT_EQ(readConsoleSetting("ftp_user"), "kelp");
  EXPECT_EQ(readConsoleSetting("ftp_password"), "");  // no default login
  writeHostFile("console.ini", "disc.type=blue\n");
  writeHostFile("cdrom/SYSTEM.CNF", "x");
  openTestConsole();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(queryDiscType(), DISC_TYPE_PS2_DVD);
  EXPECT_EQ(queryDiscType(), DISC_TYPE_PS2_DVD);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("disc.type=blue is not a number"), std::string::npos) << said;
  EXPECT_EQ(said.find("not a number"), said.rfind("not a number"));  // once
  writeHostFile("console.ini", "ok=1\nthis line has no equals sign\n");
  EXPECT_LT(openConsole(folder.string()), 0);
  EXPECT_LT(openConsole((folder / "missing").string()), 0);
}

// console.ini and rom0/ROMVER are read as device files are: only a regular file beneath the console
// folder, and only up to a size. A FIFO, a link to a device or to a file outside, or a huge file
// neither hangs nor aborts the start.
TEST_F(Iop, ConsoleFilesAreReadOnlyWhenRegularAndSmall) {
  writeHostFile("secret.ini", "ftp_user=outside\n");
  struct Case {
    const char* name;
    const char* kind;  // "fifo", "zero" (a link to /dev/zero), "outside" (a link out), "huge"
  };
  const Case cases[] = {{"console.ini", "fifo"},    {"console.ini", "zero"}, {"console.ini", "outside"},
                        {"console.ini", "huge"},    {"rom0/ROMVER", "fifo"}, {"rom0/ROMVER", "zero"},
                        {"rom0/ROMVER", "outside"}, {"rom0/ROMVER", "huge"}};
  for (const Case& c : cases) {
    std::filesystem::path console = folder / "console";
    std::filesystem::remove_all(console);
    std::filesystem::create_directories(console / "rom0");
    std::filesystem::path file = console / c.name;
    std::string kind = c.kind;
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
    }
    if (kind == "zero") std::filesystem::create_symlink("/dev/zero", file);
    if (kind == "outside") std::filesystem::create_symlink(folder / "secret.ini", file);
    if (kind == "huge")
      writeHostFile(std::string("console/") + c.name, "0170EC" + std::string(2 << 20, '\n'));
    ::testing::internal::CaptureStderr();
    int result = openConsole(console.string());
    ::testing::internal::GetCapturedStderr();
    if (std::string(c.name) == "console.ini") {
      EXPECT_LT(result, 0) << c.name << " " << kind;  // refused with a message, not read
    } else {
      EXPECT_EQ(result, 0) << c.name << " " << kind;
      EXPECT_EQ(readBootRomByte(BOOT_ROM_REGION_ADDRESS), 0) << c.name << " " << kind;  // no ROMVER: NTSC
    }
    EXPECT_EQ(readConsoleSetting("ftp_user"), "") << c.name << " " << kind;
  }
}

TEST_F(Iop, ModulesAndMountsSurviveTheHandover) {
  makeHostFolder("hdd0/APPS");
  openTestConsole();
  loadHardDiskModules();
  const char base[] = "pfs0:/apps/";
  std::string fakehost =
      std::string(IOP_STANDIN_MAGIC, sizeof IOP_STANDIN_MAGIC) + "fakehost" + std::string(4, '\0');
  ASSERT_GT(
      loadModuleImage(fakehost.data(), static_cast<int>(fakehost.size()), sizeof base - 1, base, nullptr), 0);
  ASSERT_EQ(mountUnit("pfs1:", "hdd0:APPS", XIO_MOUNT_READONLY), 0);
  const char login[] = "-user\0kelp\0-pass\0hunter2";
  std::string ftp =
      std::string(IOP_STANDIN_MAGIC, sizeof IOP_STANDIN_MAGIC) + "ps2ftpd" + std::string(4, '\0');
  ASSERT_GT(loadModuleImage(ftp.data(), static_cast<int>(ftp.size()), sizeof login, login, nullptr), 0);
  std::vector<std::string> before = readModuleNames();
  prepareHandover();
  const char* variable = std::getenv("KELP_HANDOVER");
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(std::string(variable).find("hunter2"), std::string::npos);  // no login in the environment
  // Nor in the hand-over file, which no program started before the exec inherits.
  int handoverFd = std::atoi(variable + 3);
  EXPECT_EQ(::fcntl(handoverFd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  std::string handed = readWholeFile("/proc/self/fd/" + std::to_string(handoverFd));
  EXPECT_NE(handed.find("ps2ftpd"), std::string::npos);
  EXPECT_EQ(handed.find("hunter2"), std::string::npos) << handed;

  // The next process image opens whatever folder it was given, and takes the console over.
  ASSERT_EQ(openConsole("/nonexistent-folder"), 0);
  EXPECT_EQ(std::getenv("KELP_HANDOVER"), nullptr);
  EXPECT_EQ(readModuleNames(), before);
  int index = findModuleIndex("fakehost");
  ASSERT_GE(index, 0);
  char kept[32] = {};
  EXPECT_EQ(readResidentModuleArgs(index, kept, sizeof kept), static_cast<int>(sizeof base - 1));
  EXPECT_STREQ(kept, base);
  EXPECT_LT(makeXioFolder("pfs1:/new", 0x1FF), 0);  // still mounted read-only
  EXPECT_GE(openXioFolder("pfs1:/"), 0);
  // The FTP server's password does not travel: the next image sees the login without it.
  const char loginWithoutPassword[] = "-user\0kelp\0-pass\0";
  char loginKept[sizeof login] = {};
  EXPECT_EQ(readResidentModuleArgs(findModuleIndex("ps2ftpd"), loginKept, sizeof loginKept),
            static_cast<int>(sizeof loginWithoutPassword));
  EXPECT_EQ(std::string(loginKept, sizeof loginWithoutPassword),
            std::string(loginWithoutPassword, sizeof loginWithoutPassword));

  // Without a hand-over the IOP is freshly booted.
  openTestConsole();
  EXPECT_LT(findModuleIndex("fakehost"), 0);
}

TEST_F(Iop, AHandoverVariableThatNamesNoStateBootsAfresh) {
  openTestConsole();
  size_t base = readModuleNames().size();
  for (const char* value : {"fd:0", "fd:", "fd:x", "fd:999", "junk", "fd:99999999999"}) {
    ::setenv("KELP_HANDOVER", value, 1);
    ASSERT_EQ(openConsole(folder.string()), 0) << value;
    EXPECT_EQ(readModuleNames().size(), base) << value;
    EXPECT_EQ(std::getenv("KELP_HANDOVER"), nullptr) << value;
  }
}

// A hand-over is outside input: anything an image of this system would not write is refused with a
// message, before any of it is used.
TEST_F(Iop, ABadHandoverIsRefused) {
  openTestConsole();
  std::string folderLine = "folder=" + folder.string() + "\n";
  const std::string cases[] = {
      folderLine + "pfs0=../../x\n",
      folderLine + "pfs1=APPS/../..;ro\n",
      folderLine + "next_module_id=2147483647\n",
      folderLine + "pad_position=0:-9223372036854775807\n",
      folderLine + "module=0:sio2man:\n",
      folderLine + "module=5:sio2man:\nnext_module_id=3\n",
      folderLine + "scale=100000\n",
      folderLine + "headless=yes\n",
      folderLine + "unknown=1\n",
      folderLine + "no equals sign\n",
      folderLine + "module=1:" + std::string(100, 'n') + ":\n",
      folderLine + std::string(2 << 20, '#'),
  };
  for (const std::string& text : cases) {
    int fd = ::memfd_create("test-handover", 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::setenv("KELP_HANDOVER", ("fd:" + std::to_string(fd)).c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_LT(openConsole(folder.string()), 0) << text.substr(0, 80);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("hand-over from the previous program is refused"), std::string::npos) << said;
    EXPECT_EQ(std::getenv("KELP_HANDOVER"), nullptr);
  }
  // A descriptor on a device reads as no hand-over at all: the IOP boots afresh.
  int zero = ::open("/dev/zero", O_RDONLY);
  ::setenv("KELP_HANDOVER", ("fd:" + std::to_string(zero)).c_str(), 1);
  EXPECT_EQ(openConsole(folder.string()), 0);
  // --console names the console: a hand-over that names another is refused.
  int fd = ::memfd_create("test-handover", 0);
  std::string other = "folder=/tmp\n";
  ASSERT_EQ(::write(fd, other.data(), other.size()), static_cast<ssize_t>(other.size()));
  ::setenv("KELP_HANDOVER", ("fd:" + std::to_string(fd)).c_str(), 1);
  hostOptions.consoleGiven = true;
  ::testing::internal::CaptureStderr();
  EXPECT_LT(openConsole(folder.string()), 0);
  ::testing::internal::GetCapturedStderr();
  hostOptions.consoleGiven = false;
}

// A console.ini key that is none of the known ones (a typo) is said once; the known ones, partition
// names with dots and every device folder included, are not.
TEST_F(Iop, UnknownConsoleIniKeysAreReportedOnce) {
  writeHostFile("console.ini",
                "mc0.cluster=5\nmc0.cluster=6\nmc0.clusters=100\nhdd.DATA.SUB.attr=1\nfault.mass.full=1\n"
                "fault.mc2.full=1\nrun_mips=x\n");
  ::testing::internal::CaptureStderr();
  openTestConsole();
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("unknown key mc0.cluster is ignored"), std::string::npos) << said;
  EXPECT_EQ(said.find("mc0.cluster "), said.rfind("mc0.cluster "));  // once
  EXPECT_NE(said.find("unknown key fault.mc2.full"), std::string::npos) << said;
  for (const char* known : {"mc0.clusters", "hdd.DATA", "fault.mass", "run_mips"}) {
    EXPECT_EQ(said.find(known), std::string::npos) << known << ": " << said;
  }
}

// The README's table of console.ini keys names exactly the keys the console reads.
TEST_F(Iop, TheReadmeListsEveryConsoleIniKey) {
  std::string readme = readWholeFile(std::string(KELP_SOURCE_DIR) + "/README.md");
  size_t section = readme.find("### console.ini");
  ASSERT_NE(section, std::string::npos);
  size_t end = readme.find("\n#", section + 1);
  std::set<std::string> listed;
  size_t line = section;
  while ((line = readme.find("\n| `", line)) != std::string::npos && line < end) {
    size_t cellEnd = readme.find(" | ", line + 3);
    std::string cell = readme.substr(line + 3, cellEnd - line - 3);
    for (size_t tick = cell.find('`'); tick != std::string::npos; tick = cell.find('`', tick)) {
      size_t close = cell.find('`', tick + 1);
      std::string key = cell.substr(tick + 1, close - tick - 1);
      listed.insert(key.substr(0, key.find('=')));
      tick = close + 1;
    }
    line = cellEnd;
  }
  std::set<std::string> known(std::begin(CONSOLE_INI_KEYS), std::end(CONSOLE_INI_KEYS));
  EXPECT_EQ(listed, known);
}
