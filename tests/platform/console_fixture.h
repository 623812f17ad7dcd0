// A temporary console folder for the platform tests: files are written into it, then it is opened.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/memcard.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_folder.h"

// The result of the memory-card request issued last, waited for.
inline int waitCard() {
  int result = 0;
  EXPECT_EQ(waitCardRequest(MC_WAIT_BLOCK, &result), 1);
  return result;
}

// A file written whole through the file I/O service: the bytes written, or the open's failure.
inline int writeWhole(const char* path, const std::string& bytes) {
  int fd = openFile(path, FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  if (fd < 0) return fd;
  int written = writeFile(fd, bytes.data(), static_cast<int>(bytes.size()));
  closeFile(fd);
  return written;
}

class ConsoleFixture : public TempFolderTest {
 protected:
  ConsoleFixture() : TempFolderTest("kelp-console") {}

  void SetUp() override {
    TempFolderTest::SetUp();
    hostOptions.headless = true;  // no window for the pad to open
  }

  void TearDown() override {
    loadPadScript("", nullptr);
    hostOptions = HostOptions();  // a test's options (--console, card images) end with it
    TempFolderTest::TearDown();
  }

  void openTestConsole() { ASSERT_EQ(openConsole(folder.string()), 0); }

  static void loadCardModules() {
    for (const char* path : {"rom0:SIO2MAN", "rom0:MCMAN", "rom0:MCSERV", "rom0:PADMAN"}) {
      ASSERT_GE(loadModuleFile(path, 0, nullptr), 0) << path;
    }
  }

  static void loadHardDiskModules() {
    loadStandIns({"IOX/File_Manager", "IOX/File_Manager_Rpc", "dev9_driver", "atad_driver", "hdd_driver",
                  "pfs_driver"});
  }
};
