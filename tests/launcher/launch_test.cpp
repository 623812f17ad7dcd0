// launchItem's decisions, short of the hand-over itself: each row of the dispatch on a console of
// its own, with the target and partition it leaves for the loader stage or the report it leaves in
// the status line.
#include "launcher/launch.h"

#include <string>
#include <vector>

#include "browser/file_browser.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/screen.h"
#include "launcher/launcher.h"
#include "platform/fileio.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "platform/xio.h"
#include "start/elf_file.h"
#include "start/module_groups.h"
#include "tests/common/empty_pad_script.h"
#include "tests/launcher/launch_console.h"
#include "tests/loader/elf_fixture.h"

namespace {

class LaunchTest : public LaunchConsole {
 protected:
  const std::string program = makeElfFile(0x100000, {FixtureSegment{}});
  const std::string sharedObject = makeElfFile(0x100000, {FixtureSegment{}}, 3);

  // Runs the dispatch; the result with the hand-over's two arguments, or the status line.
  std::string prepare(const char* entry) {
    statusText[0] = '\0';
    if (prepareLaunch(entry) == 1) return std::string("start ") + launchTarget + " [" + launchPartition + "]";
    return std::string("stay ") + statusText;
  }
};

}  // namespace

TEST_F(LaunchTest, MemoryCardEntriesAreCheckedOnCardZeroThenCardOne) {
  writeHostFile("mc1/BOOT/X.ELF", program);
  EXPECT_EQ(prepare("mc:/BOOT/X.ELF"), "start mc1:/BOOT/X.ELF []");
  writeHostFile("mc0/BOOT/X.ELF", program);
  EXPECT_EQ(prepare("mc:/BOOT/X.ELF"), "start mc0:/BOOT/X.ELF []");
  EXPECT_EQ(prepare("mc1:/BOOT/X.ELF"), "start mc1:/BOOT/X.ELF []");
  EXPECT_EQ(prepare("mc:/BOOT/Y.ELF"), "stay mc:/BOOT/Y.ELF is Not Found.");
  EXPECT_EQ(prepare("mc0:/BOOT/Y.ELF"), "stay mc0:/BOOT/Y.ELF is Not Found.");
}

TEST_F(LaunchTest, CardAndUsbFilesMustBeExecutableElfFiles) {
  writeHostFile("mc0/APPS/EMPTY.ELF", "");
  writeHostFile("mc0/APPS/README.TXT", "not a program\n");
  writeHostFile("mc0/APPS/LIB.ELF", sharedObject);
  writeHostFile("mc0/APPS/SHORT.ELF", program.substr(0, 17));
  for (const char* entry :
       {"mc0:/APPS/EMPTY.ELF", "mc0:/APPS/README.TXT", "mc0:/APPS/LIB.ELF", "mc0:/APPS/SHORT.ELF"})
    EXPECT_EQ(prepare(entry), std::string("stay ") + entry + " is Not Found.");

  writeHostFile("mass/APPS/X.ELF", program);
  writeHostFile("mass/APPS/LIB.ELF", sharedObject);
  EXPECT_EQ(prepare("mass:/APPS/X.ELF"), "start mass:APPS/X.ELF []");
  EXPECT_EQ(prepare("mass:/APPS/LIB.ELF"), "stay mass:/APPS/LIB.ELF is Not Found.");
}

TEST_F(LaunchTest, HardDiskEntriesAreHandedOverUnchecked) {
  // The same shared object a card refuses: the loader stage is the judge on a partition.
  writeHostFile("hdd0/+SYS/BOOT/X.ELF", sharedObject);
  EXPECT_EQ(prepare("hdd0:/+SYS/BOOT/X.ELF"), "start pfs0:/BOOT/X.ELF [hdd0:+SYS]");
  EXPECT_EQ(prepare("hdd0:/APPS/bin/TOOL.ELF"), "start pfs0:/bin/TOOL.ELF [hdd0:APPS]");
  // No file part, or a partition name longer than the loader stage's argument holds: refused.
  EXPECT_EQ(prepare("hdd0:/APPS"), "stay hdd0:/APPS is Not Found.");
  const std::string longName = "hdd0:/" + std::string(51, 'P') + "/X.ELF";
  EXPECT_EQ(prepare(longName.c_str()), "stay " + longName + " is Not Found.");
  EXPECT_EQ(launchPartition[0], '\0');
}

TEST_F(LaunchTest, OtherDevicesAreHandedOverAsWritten) {
  EXPECT_EQ(prepare("MISC/PS2Browser"), "start rom0:OSDSYS []");
  EXPECT_EQ(prepare("rom0:OSDSYS"), "start rom0:OSDSYS []");
  EXPECT_EQ(prepare("cdfs:/APPS/X.ELF"), "start cdfs:/APPS/X.ELF []");
  // Recorded as the target, never an earlier attempt's target.
  EXPECT_EQ(prepare("host:X.ELF"), "start host:X.ELF []");
  EXPECT_EQ(prepare("cdrom0:\\SLUS_000.00;1"), "start cdrom0:\\SLUS_000.00;1 []");
  EXPECT_EQ(prepare(""), "stay ");
}

TEST_F(LaunchTest, LongEntriesAreRefusedNotCut) {
  // mc: entries grow by the card digit; a 1024-character one no longer fits the target.
  const std::string entry = "mc:/" + std::string(1020, 'A');
  std::string result = prepare(entry.c_str());
  EXPECT_EQ(result.substr(0, 5), "stay ");
  EXPECT_EQ(result.substr(result.size() - 14), " is Not Found.");
}

TEST_F(LaunchTest, TargetsPastTheLoaderStagesLimitsAreRefusedBeforeTheHandOver) {
  // "mass:" + folder + "/" + name: 255 characters are taken, 256 are not.
  const std::string folderName(200, 'F');
  for (int length : {255, 256}) {
    SCOPED_TRACE(length);
    std::string name = std::string(static_cast<size_t>(length) - 5 - 201 - 4, 'N') + ".ELF";
    writeHostFile("mass/" + folderName + "/" + name, program);
    std::string entry = "mass:/" + folderName + "/" + name;
    EXPECT_EQ(prepare(entry.c_str()),
              length == 255 ? "start mass:" + entry.substr(6) + " []" : "stay " + entry + " is Not Found.");
  }
  // A partition's target: 127 characters after "pfs0:" and the name are taken, 128 are not.
  for (int length : {127, 128}) {
    SCOPED_TRACE(length);
    std::string file = "/" + std::string(static_cast<size_t>(length) - 6, 'X');
    std::string entry = "hdd0:/APPS" + file;
    EXPECT_EQ(prepare(entry.c_str()),
              length == 127 ? "start pfs0:" + file + " [hdd0:APPS]" : "stay " + entry + " is Not Found.");
  }
  EXPECT_EQ(launchPartition[0], '\0');
  // A BOOT2 line the stage would refuse.
  writeHostFile("cdrom/SYSTEM.CNF", "BOOT2 = cdrom0:\\" + std::string(300, 'A') + ";1\r\n");
  EXPECT_EQ(prepare("MISC/PS2Disc"), "stay Failed");
  EXPECT_STREQ(launchTarget, "");
}

TEST_F(LaunchTest, DiscBootTakesTheBoot2Path) {
  noDiscSeen = 1;
  EXPECT_EQ(prepare("MISC/PS2Disc"), "stay Failed");
  EXPECT_EQ(noDiscSeen, 0);
  writeHostFile("cdrom/SYSTEM.CNF", "BOOT2 = cdrom0:\\SLPS_250.50;1\r\nVER = 1.00\r\n");
  writeHostFile("cdrom/SLPS_250.50", program);
  EXPECT_EQ(prepare("MISC/PS2Disc"), "start cdrom0:\\SLPS_250.50;1 []");
  writeHostFile("cdrom/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\n");
  EXPECT_EQ(prepare("MISC/PS2Disc"), "stay Failed");
  writeHostFile("cdrom/SYSTEM.CNF", "BOOT2 = " + std::string(2000, 'A'));
  EXPECT_EQ(prepare("MISC/PS2Disc"), "stay Failed");
  EXPECT_STREQ(launchTarget, "");
}

TEST_F(LaunchTest, BuiltinsRunAndReturn) {
  // The file browser starts at its device list with an empty status line; nothing chosen, nothing
  // starts.
  std::snprintf(statusText, sizeof statusText, "old");
  std::snprintf(browserStartFolder, sizeof browserStartFolder, "mc0:/OLD/");
  // The browser opens on the device list; SELECT leaves it with nothing picked.
  writeHostFile("select.pad", "press SELECT\n");
  std::string error;
  ASSERT_EQ(loadPadScript((folder / "select.pad").string(), &error), 0) << error;
  EXPECT_EQ(prepareLaunch("MISC/FileBrowser"), 0);
  loadEmptyPadScript();
  EXPECT_STREQ(statusText, "");  // emptied before browsing
  EXPECT_STREQ(browserStartFolder, "");
  EXPECT_STREQ(launchTarget, "");
  // After the settings menu (left with CANCEL) the disc modules are loaded when disc control is on,
  // only then.
  writeHostFile("cancel.pad",
                "wait 1\npress SELECT\npress CIRCLE\nwait 1\npress SELECT\npress CIRCLE\nwait 1\n");
  ASSERT_EQ(loadPadScript((folder / "cancel.pad").string(), &error), 0) << error;
  for (int discControl : {0, 1}) {
    SCOPED_TRACE(discControl);
    cdModulesLoaded = 0;
    currentSettings->disc_control = discControl;
    EXPECT_EQ(prepareLaunch("MISC/CONFIG"), 0);
    EXPECT_EQ(cdModulesLoaded, discControl);
  }
  loadEmptyPadScript();
  // The network services: the addresses with an FTP login, else why the FTP server stays away.
  EXPECT_EQ(prepare("MISC/PS2Net"), std::string("stay ") + FTP_NOT_STARTED_TEXT);
  EXPECT_EQ(networkServicesStarted, 1);
  writeHostFile("console.ini", "ftp_user=kelp\nftp_password=secret\nftp_port=0\n");
  reopen();
  forgetLoadedGroups();
  EXPECT_EQ(prepare("MISC/PS2Net").rfind("stay FTP: 127.0.0.1 port ", 0), 0u);
  EXPECT_EQ(ftpServerStarted, 1);
}

TEST_F(LaunchTest, ElfTestChecksOnlyReadableDevices) {
  writeHostFile("mc0/X.ELF", program);
  writeHostFile("hdd0/APPS/LIB.ELF", sharedObject);
  writeHostFile("hdd0/APPS/X.ELF", program);
  writeHostFile("host/X.ELF", "not a program");
  EXPECT_EQ(isElfFile("mc0:/X.ELF"), 1);
  EXPECT_EQ(isElfFile("mc0:/NONE.ELF"), -1);
  EXPECT_EQ(isElfFile("host:X.ELF"), 0);
  EXPECT_EQ(isElfFile("rom0:OSDSYS"), 0);
  loadHddSupport();
  EXPECT_EQ(isElfFile("hdd0:/APPS/X.ELF"), 1);
  EXPECT_EQ(isElfFile("hdd0:/APPS/LIB.ELF"), -1);
  EXPECT_EQ(isElfFile("hdd0:/APPS"), -1);
  // The partition is unmounted again.
  EXPECT_LT(openXioFile("pfs0:/X.ELF", FIO_O_RDONLY, 0777), 0);
  // Another partition left on pfs0: is not the one read.
  writeHostFile("hdd0/OTHER/X.ELF", "not a program");
  ASSERT_EQ(mountUnit("pfs0:", "hdd0:OTHER", XIO_MOUNT_READWRITE), 0);
  EXPECT_EQ(isElfFile("hdd0:/APPS/X.ELF"), 1);
  ASSERT_EQ(mountUnit("pfs0:", "hdd0:OTHER", XIO_MOUNT_READWRITE), 0);
  EXPECT_EQ(isElfFile("hdd0:/OTHER/X.ELF"), -1);
}

TEST_F(LaunchTest, DiscWatchReportsEachChangeOnce) {
  noDiscSeen = 0;
  watchDisc();
  EXPECT_STREQ(statusText, "No Disc");
  // A report left by a failed start stays while the tray stays empty.
  EXPECT_EQ(prepare("mc:/BOOT/X.ELF"), "stay mc:/BOOT/X.ELF is Not Found.");
  watchDisc();
  EXPECT_STREQ(statusText, "mc:/BOOT/X.ELF is Not Found.");

  writeHostFile("cdrom/SYSTEM.CNF", "BOOT2 = cdrom0:\\A.ELF;1\r\n");
  std::vector<std::string> seen;
  for (int pass = 0; pass < 200; ++pass) {
    watchDisc();
    if (seen.empty() || seen.back() != statusText) seen.push_back(statusText);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Detecting Disc", "Stop Disc"}));
  EXPECT_EQ(noDiscSeen, 0);
}
