// Loading ELF programs into EE memory: through the IOP's ELF loading service and by the loader stage
// itself from a mounted partition.
#include <gtest/gtest.h>

#include <string>

#include "display/screen.h"
#include "loader/loader_stage.h"
#include "platform/elf.h"
#include "platform/iop.h"
#include "platform/xio.h"
#include "start/module_groups.h"
#include "tests/config/temp_console.h"
#include "tests/loader/elf_fixture.h"

namespace {

class ElfLoad : public TempConsole {
 protected:
  void SetUp() override {
    TempConsole::SetUp();
    fillEeMemory(0, 0xEE, EE_MEMORY_SIZE);
  }

  std::string readMemory(u32 address, u32 size) {
    std::string bytes(size, '\0');
    EXPECT_EQ(readEeMemory(address, bytes.data(), size), 0);
    return bytes;
  }

  // The hard-disk modules, as the launcher leaves them for the stage.
  void loadHardDiskModules() {
    for (int* flag :
         {&hddSupportLoaded, &fileManagerLoaded, &fileManagerRpcLoaded, &dev9Loaded, &hddDriversLoaded}) {
      *flag = 0;
    }
    setupScreen(0);  // for the status line the group shows
    loadHddSupport();
  }
};

TEST_F(ElfLoad, ServiceLoadsSegmentsAndZeroesTheirTail) {
  FixtureSegment code{1, 0x200000, "CODE", 8};
  FixtureSegment note{4, 0x300000, "NOTE"};  // not loadable
  writeHostFile("mc0/BOOT/X.ELF", makeElfFile(0x200000, {code, note}));
  u32 entry = 0, gp = 1;
  ASSERT_EQ(loadElfProgram("mc0:/BOOT/X.ELF", &entry, &gp), 0);
  EXPECT_EQ(entry, 0x200000u);
  EXPECT_EQ(gp, 0u);
  EXPECT_EQ(readMemory(0x200000, 9), std::string("CODE\0\0\0\0\xEE", 9));
  EXPECT_EQ(readMemory(0x300000, 1), "\xEE");
}

TEST_F(ElfLoad, KernelAddressesFoldOntoMainMemory) {
  writeHostFile("mc0/K.ELF", makeElfFile(0x80200000, {{1, 0x80200000, "KSEG"}}));
  u32 entry = 0, gp = 0;
  ASSERT_EQ(loadElfProgram("mc0:/K.ELF", &entry, &gp), 0);
  EXPECT_EQ(readMemory(0x200000, 4), "KSEG");
}

// Nothing is written for a file that is no ELF, whose table is cut off, or whose segments would
// land outside program memory (over the kernel and the stage below 0x100000, or past 32 MiB).
TEST_F(ElfLoad, BadFilesWriteNothing) {
  std::string good = makeElfFile(0x200000, {{1, 0x200000, "GOOD"}});
  std::string hugeTable = good;
  hugeTable.replace(42, 4, "\xFF\xFF\xFF\xFF");  // 65535 headers of 65535 bytes each
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"text", "This is not a program, only text that is long enough to hold a header.\n"},
      {"short", good.substr(0, 40)},
      {"cut table", good.substr(0, 60)},
      {"huge table", hugeTable},
      {"cut segment", good.substr(0, good.size() - 2)},
      {"low", makeElfFile(0x90000, {{1, 0x200000, "GOOD"}, {1, 0x90000, "OVER"}})},
      {"high", makeElfFile(0x200000, {{1, EE_MEMORY_SIZE - 2, "OVER"}})},
      {"huge bss", makeElfFile(0x200000, {{1, 0x200000, "GOOD", 0xFFFFFFF0u}})},
  };
  for (const Case& c : cases) {
    writeHostFile("mc0/BAD.ELF", c.bytes);
    u32 entry = 0, gp = 0;
    EXPECT_LT(loadElfProgram("mc0:/BAD.ELF", &entry, &gp), 0) << c.name;
    EXPECT_EQ(readMemory(0x200000, 4), "\xEE\xEE\xEE\xEE") << c.name;
  }
  u32 entry = 0, gp = 0;
  EXPECT_LT(loadElfProgram("mc0:/MISSING.ELF", &entry, &gp), 0);
}

TEST_F(ElfLoad, StageReadsPartitionTargetsItself) {
  makeHostFolder("hdd0/APPS/tool");
  makeHostFolder("hdd0/OTHER");
  writeHostFile("hdd0/APPS/tool/TOOL.ELF", makeElfFile(0x100008, {{1, 0x100000, "PARTITION", 16}}));
  writeHostFile("hdd0/APPS/tool/README.TXT", "just some text, long enough for a whole header of 52 bytes");
  writeHostFile("hdd0/APPS/tool/EMPTY.ELF", "");
  loadHardDiskModules();
  // A partition the browser left mounted gives way to the target's.
  ASSERT_EQ(mountUnit("pfs0:", "hdd0:OTHER", XIO_MOUNT_READWRITE), 0);

  u32 entry = 0;
  ASSERT_EQ(readPartitionTarget("pfs0:/tool/TOOL.ELF", "hdd0:APPS", &entry), 0);
  EXPECT_EQ(entry, 0x100008u);
  EXPECT_EQ(readMemory(0x100000, 17), std::string("PARTITION\0\0\0\0\0\0\0\xEE", 17));

  fillEeMemory(0, 0xEE, EE_MEMORY_SIZE);
  for (const char* target : {"pfs0:/tool/README.TXT", "pfs0:/tool/EMPTY.ELF", "pfs0:/tool/MISSING.ELF"}) {
    EXPECT_LT(readPartitionTarget(target, "hdd0:APPS", &entry), 0) << target;
  }
  EXPECT_EQ(readMemory(0x100000, 4), "\xEE\xEE\xEE\xEE");
}

}  // namespace
