// The boot context from the start arguments.
#include "start/boot.h"

#include <string>
#include <vector>

#include "tests/common/stand_ins.h"
#include "tests/config/temp_console.h"

namespace {

using BootTest = TempConsole;

struct BootCase {
  std::vector<std::string> args;
  const char* folder;
  BootDevice device;
};

// The argv pointers point into the strings of c.args, which outlive the call. The closing null is
// not counted in argc. The results are globals that each call overwrites, so a case expecting ""
// also shows that the folder of the case before is gone.
void expectBoot(const BootCase& c) {
  std::vector<char*> argv;
  for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  SCOPED_TRACE(c.args.empty() ? std::string("(no arguments)") : c.args[0]);
  setupBootContext(static_cast<int>(c.args.size()), argv.data());
  EXPECT_STREQ(bootFolder, c.folder);
  EXPECT_EQ(bootDevice, c.device);
}

TEST_F(BootTest, FolderAndDeviceFromTheStartArguments) {
  // The folder runs through the last "/", else the last "\", else the colon. The device follows
  // from the prefix. Without arguments it is "host:", and with two the first argument is ignored
  // for a fixed folder.
  const BootCase cases[] = {
      {{"mc1:/APPS/BOOT.ELF"}, "mc1:/APPS/", MC_BOOT},
      {{"cdrom0:\\BOOT.ELF;1"}, "cdrom0:\\", CD_BOOT},
      {{"cdrom0:\\APPS\\BOOT.ELF;1"}, "cdrom0:\\APPS\\", CD_BOOT},
      {{"cdfs:/APPS/BOOT.ELF"}, "cdfs:/APPS/", CD_BOOT},
      {{"host:BOOT.ELF"}, "host:", HOST_BOOT},
      {{"mass:/BOOT.ELF"}, "mass:/", MASS_BOOT},
      {{"hdd0:__sysconf:pfs:/BOOT.ELF"}, "hdd0:__sysconf:pfs:/", UNK_BOOT},
      {{"pfs0:/APPS/BOOT.ELF"}, "pfs0:/APPS/", UNK_BOOT},
      {{"mc0:/A\\B/C\\KELP.ELF"}, "mc0:/A\\B/", MC_BOOT},  // the last "/" wins over a later "\"
      {{"MC0:/BOOT/BOOT.ELF"}, "MC0:/BOOT/", UNK_BOOT},    // prefixes are case-sensitive
      {{}, "host:", HOST_BOOT},
      {{"mass:/BOOT.ELF", "extra"}, "mc0:/MORVENT/", MC_BOOT},
      {{"BOOT.ELF"}, "", UNK_BOOT},  // no folder at all: start-up goes on without one
      {{""}, "", UNK_BOOT},
  };
  for (const BootCase& c : cases) expectBoot(c);
}

TEST_F(BootTest, ArgumentsOfAnyLengthStayInTheFolderBuffer) {
  // 5 + 1018 + 1 = 1024 characters, the longest folder accepted. One more gives an empty folder
  // and no known device, despite the "mc0:" prefix. A file name of any length does no harm, as
  // only the folder is kept.
  const std::string folder1024 = "mc0:/" + std::string(1018, 'a') + "/";
  ASSERT_EQ(folder1024.size(), 1024u);
  const BootCase cases[] = {
      {{folder1024 + "BOOT.ELF"}, folder1024.c_str(), MC_BOOT},
      {{"mc0:/" + std::string(1019, 'a') + "/BOOT.ELF"}, "", UNK_BOOT},  // 1025: does not fit
      {{"mc0:/BOOT/" + std::string(100000, 'x')}, "mc0:/BOOT/", MC_BOOT},
      {{std::string(100000, 'x')}, "", UNK_BOOT},
  };
  for (const BootCase& c : cases) expectBoot(c);
}

TEST_F(BootTest, HostBootIsHardDiskBootWhileFakehostIsResident) {
  ASSERT_NO_FATAL_FAILURE(loadStandIns({"fakehost"}));
  EXPECT_NE(moduleLoaded("fake"), 0);
  // The same arguments give HOST_BOOT without the module. Only the device changes, not the folder.
  expectBoot({{"host:BOOT.ELF"}, "host:", HDD_BOOT});
  expectBoot({{}, "host:", HDD_BOOT});
}

TEST_F(BootTest, ModulePresenceIsAPrefixTest) {
  EXPECT_NE(moduleLoaded("mcserv"), 0);
  EXPECT_NE(moduleLoaded("mc"), 0);
  // The name asked for must be a prefix of a resident module's name, not the reverse: "mc" finds
  // mcserv, "mcserv2" does not.
  EXPECT_EQ(moduleLoaded("mcserv2"), 0);
  EXPECT_EQ(moduleLoaded("fakehost"), 0);
}

}  // namespace
