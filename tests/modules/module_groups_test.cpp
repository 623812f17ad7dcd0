// The stored module groups: each loads once, after the groups it depends on, with the argument
// blocks of the module table; the USB drivers come from the first place that holds a loadable file.
#include "start/module_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config/messages.h"
#include "config/settings.h"
#include "display/screen.h"
#include "platform/ftp/ftp_server.h"
#include "platform/iop.h"
#include "start/boot.h"
#include "start/netconfig.h"
#include "tests/config/temp_console.h"

namespace {

// args holds the raw argument block, NULs between the arguments included, so compare it with
// strings of an explicit length.
struct LoadedModule {
  std::string name;
  std::string args;
};

// Gives each test a fresh console with the load state forgotten and the network configuration
// read. Tests then look at the modules that became resident after baseline was taken.
class ModuleGroups : public TempConsole {
 protected:
  // The resident count before the test's own loads, and so the index of the first module the test
  // loads. Tests that call reopen() count it again.
  int baseline = 0;

  void SetUp() override {
    TempConsole::SetUp();
    forgetLoadedGroups();
    // 0 is none of the source numbers the USB cases expect, so a source that was never set shows
    // up as a mismatch.
    usbdSource = 0;
    usbMassSource = 0;
    createMessageTable();
    setupScreen(0);  // for the status lines the groups show
    readNetworkConfig();
    statusText[0] = '\0';
    bootDevice = MC_BOOT;
    std::snprintf(bootFolder, sizeof bootFolder, "mc0:/BOOT/");
    // Counted last, so that modules loaded by the setup itself are not taken for the test's.
    baseline = countResident();
  }

  // Indexes run from 0 without gaps, so the first index that cannot be read is the count.
  static int countResident() {
    IopModuleInfo info;
    int count = 0;
    while (readResidentModule(count, &info) == 0) ++count;
    return count;
  }

  // The modules loaded since the test began, in load order, with their argument blocks.
  std::vector<LoadedModule> loadedSince() {
    std::vector<LoadedModule> modules;
    IopModuleInfo info;
    for (int index = baseline; readResidentModule(index, &info) == 0; ++index) {
      std::string args(256, '\0');
      // The first call has no buffer and gets just the length; the block is fetched when there is
      // one. The string is then cut to the length returned, since NULs inside the block rule out
      // searching for its end.
      int length = readResidentModuleArgs(index, nullptr, 0);
      if (length > 0) length = readResidentModuleArgs(index, args.data(), static_cast<int>(args.size()));
      args.resize(length > 0 ? static_cast<size_t>(length) : 0);
      modules.push_back({info.name, args});
    }
    return modules;
  }

  std::vector<std::string> namesSince() {
    std::vector<std::string> names;
    for (const LoadedModule& module : loadedSince()) names.push_back(module.name);
    return names;
  }

  // An IOP relocatable module file (ELF type 0xFF80, MIPS); its name comes from its file name.
  void writeModuleFile(const std::string& relative) {
    // 52 bytes is the size of a 32-bit ELF header. The identification bytes say 32-bit,
    // little-endian, version 1, and what is not set below stays zero.
    std::string header(52, '\0');
    std::memcpy(header.data(),
                "\x7F"
                "ELF\x01\x01\x01",
                7);
    // Header fields are little-endian: 0x80 then 0xFF at offset 16 make the type 0xFF80, and 8 at
    // offset 18 is the machine number of MIPS.
    header[16] = '\x80';
    header[17] = '\xFF';
    header[18] = 8;
    writeHostFile(relative, header);
  }
};

TEST_F(ModuleGroups, HardDiskGroupLoadsOnceInDependencyOrderWithItsArguments) {
  loadHddSupport();
  std::vector<LoadedModule> modules = loadedSince();
  std::vector<std::string> expected = {"Poweroff_Handler", "IOX/File_Manager", "IOX/File_Manager_Rpc",
                                       "dev9_driver",      "atad_driver",      "hdd_driver",
                                       "pfs_driver"};
  // Fatal on a mismatch, because the checks below index into modules and a shorter list would be
  // read out of range.
  ASSERT_EQ(namesSince(), expected);
  // The block is NUL-terminated strings end to end: 3 + 2 + 3 + 3 = 11 bytes. The length must be
  // given, or the string would stop at the first NUL. The literal is split because "\0" followed
  // directly by the digit 4 would be read as one octal escape.
  EXPECT_EQ(modules[5].args, std::string("-o\0"
                                         "4\0"
                                         "-n\0"
                                         "20\0",
                                         11));
  EXPECT_EQ(modules[6].args, std::string("-m\0"
                                         "4\0"
                                         "-o\0"
                                         "10\0"
                                         "-n\0"
                                         "40\0",
                                         17));
  EXPECT_EQ(modules[0].args, "");

  // Neither the whole group nor one of its parts, asked for again, may add a module.
  loadHddSupport();
  loadHddDrivers();
  loadFileManager();
  EXPECT_EQ(loadedSince().size(), expected.size());
}

// "IOX/File_Manager" is found by prefix in "IOX/File_Manager_Rpc", so the manager is not loaded.
TEST_F(ModuleGroups, PresenceTestMatchesByPrefix) {
  // The image is a tag and then the module's name, each ended by a NUL. The name is what the
  // resident list shows afterwards.
  const char image[] = "KELPIRX\0IOX/File_Manager_Rpc\0";
  int moduleResult = 0;
  ASSERT_GE(loadModuleImage(image, sizeof image, 0, nullptr, &moduleResult), 0);
  loadFileManager();
  loadFileManagerRpc();
  EXPECT_EQ(namesSince(), std::vector<std::string>{"IOX/File_Manager_Rpc"});
}

TEST_F(ModuleGroups, NetworkServicesLoadOnceAndShowTheAddresses) {
  // Port 0 leaves the choice of a free port to the host, so the expected status text is built from
  // findFtpServerPort() and not from a constant.
  writeHostFile("console.ini", "ftp_user=alice\nftp_password=s3cret pass\nftp_port=0\n");
  reopen();
  baseline = countResident();
  writeHostFile("mc0/SYS-CONF/IPCONFIG.DAT", "10.0.0.2 255.0.0.0 10.0.0.1");
  // The setup read the network configuration before this file existed, so it has to be read again
  // before the services start.
  readNetworkConfig();

  startNetworkServices();
  std::vector<LoadedModule> modules = loadedSince();
  std::vector<std::string> expected = {
      "Poweroff_Handler", "IOX/File_Manager", "IOX/File_Manager_Rpc", "dev9_driver",
      "atad_driver",      "hdd_driver",       "pfs_driver",           "usbd",
      "usb_mass",         "TCP/IP Stack",     "INET_SMAP_driver",     "PS2_TcpFileDriver",
      "ps2ftpd"};
  ASSERT_EQ(namesSince(), expected);
  // Address, netmask and gateway as three strings: 9 + 10 + 9 = 28 bytes with their NULs.
  EXPECT_EQ(modules[10].args, std::string("10.0.0.2\0"
                                          "255.0.0.0\0"
                                          "10.0.0.1\0",
                                          28));
  // 6 + 6 + 6 + 12 = 30 bytes. The blank in the password stays inside one argument because NULs,
  // not blanks, separate them.
  EXPECT_EQ(modules[12].args, std::string("-user\0"
                                          "alice\0"
                                          "-pass\0"
                                          "s3cret pass\0",
                                          30));
  // The emulated console's server says where it listens, in place of the addresses.
  std::string listening = "FTP: 127.0.0.1 port " + std::to_string(findFtpServerPort());
  EXPECT_GT(findFtpServerPort(), 0);
  EXPECT_EQ(statusText, listening);

  // Emptied so that the second call has to write the line again; the old text would otherwise pass
  // the check.
  statusText[0] = '\0';
  startNetworkServices();
  EXPECT_EQ(loadedSince().size(), expected.size());
  EXPECT_EQ(statusText, listening);

  // A hard-disk path used afterwards finds its group loaded.
  loadHddSupport();
  EXPECT_EQ(loadedSince().size(), expected.size());
}

// There is no default login: without both halves of one the FTP server stays unloaded.
TEST_F(ModuleGroups, FtpServerNeedsAConfiguredLogin) {
  for (const char* ini : {"", "ftp_user=alice\n", "ftp_password=secret\n"}) {
    writeHostFile("console.ini", ini);
    reopen();
    baseline = countResident();
    // These flags are globals that outlast a round. With them cleared and baseline counted anew, a
    // count of one for the TCP/IP stack shows that it was loaded in this round, without the FTP
    // server.
    ftpServerLoaded = 0;
    ftpServerStarted = 0;
    networkStackLoaded = 0;
    dev9Loaded = 0;
    fileManagerLoaded = 0;
    loadFtpServer();
    std::vector<std::string> names = namesSince();
    EXPECT_EQ(std::count(names.begin(), names.end(), "ps2ftpd"), 0) << ini;
    EXPECT_EQ(std::count(names.begin(), names.end(), "TCP/IP Stack"), 1) << ini;
    EXPECT_EQ(ftpServerStarted, 0) << ini;
    // The status line says so, every time the services are asked for.
    networkServicesStarted = 0;
    // networkServicesStarted is cleared once, before the loop, so the second turn covers a
    // repeated request. The text is emptied in both turns so that a line left from before cannot
    // pass.
    for (int i = 0; i < 2; ++i) {
      statusText[0] = '\0';
      startNetworkServices();
      EXPECT_STREQ(statusText, FTP_NOT_STARTED_TEXT) << ini;
    }
  }
}

// The source numbers are -1 for the stored image, 1 for the boot folder, 2 for card 0 and 3 for
// card 1. The two drivers are searched for separately, so one may come from a card and the other
// from the stored image. In the "broken first place" case two places hold files that are no
// module, and the search goes on to card 1, giving 3.
TEST_F(ModuleGroups, UsbDriversComeFromTheFirstPlaceThatLoads) {
  struct Case {
    const char* name;
    BootDevice device;
    std::vector<std::string> files;   // module files in the console folder
    std::vector<std::string> broken;  // files that are there but are no module
    int usbd;
    int usbMass;
  };
  const Case cases[] = {
      {"stored images", MC_BOOT, {}, {}, -1, -1},
      {"boot folder", MC_BOOT, {"mc0/BOOT/USBD.IRX", "mc0/BOOT/USB_MASS.IRX"}, {}, 1, 1},
      {"card 0", MC_BOOT, {"mc0/SYS-CONF/USBD.IRX"}, {}, 2, -1},
      {"card 1", MC_BOOT, {"mc1/SYS-CONF/USB_MASS.IRX"}, {}, -1, 3},
      {"broken first place",
       MC_BOOT,
       {"mc1/SYS-CONF/USBD.IRX"},
       {"mc0/BOOT/USBD.IRX", "mc0/SYS-CONF/USBD.IRX"},
       3,
       -1},
      {"usb boot skips its folder", MASS_BOOT, {"mass/USBD.IRX", "mc0/SYS-CONF/USB_MASS.IRX"}, {}, -1, 2},
  };
  for (const Case& c : cases) {
    // Called by hand so that no module file or load state of one case reaches the next. The pairs
    // stay balanced: this TearDown answers the SetUp before it, and the framework's own TearDown
    // answers the last SetUp.
    TearDown();
    SetUp();
    makeHostFolder("mass");
    bootDevice = c.device;
    std::snprintf(bootFolder, sizeof bootFolder, "%s", c.device == MASS_BOOT ? "mass:/" : "mc0:/BOOT/");
    for (const std::string& file : c.files) writeModuleFile(file);
    for (const std::string& file : c.broken) writeHostFile(file, "not a module");
    loadUsbModules();
    EXPECT_EQ(usbdSource, c.usbd) << c.name;
    EXPECT_EQ(usbMassSource, c.usbMass) << c.name;
    std::vector<std::string> names = namesSince();
    EXPECT_EQ(std::count(names.begin(), names.end(), "usbd"), 1) << c.name;
    EXPECT_EQ(std::count(names.begin(), names.end(), "usb_mass"), 1) << c.name;
    // A second request may add no module, wherever the drivers came from.
    loadUsbModules();
    EXPECT_EQ(namesSince().size(), names.size()) << c.name;
  }
}

}  // namespace
