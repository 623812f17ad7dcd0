// A temporary console folder for the platform tests: files are written into it, then it is opened.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/iop.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_folder.h"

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
