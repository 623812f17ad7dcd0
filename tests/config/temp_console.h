// A console folder of its own for one test: created empty under the temp folder, opened as the
// emulated console with a fresh IOP and the ROM modules resident (memory cards and pad work), and
// removed afterwards. Shared by tests/config and tests/start.
#pragma once

#include <gtest/gtest.h>

#include "platform/iop.h"
#include "platform/memcard.h"
#include "platform/session/console.h"
#include "start/iop_modules.h"
#include "start/module_groups.h"
#include "tests/common/temp_folder.h"

class TempConsole : public TempFolderTest {
 protected:
  TempConsole() : TempFolderTest("kelp-test") {}

  void SetUp() override {
    TempFolderTest::SetUp();
    if (HasFatalFailure()) return;
    makeHostFolder("rom0");
    makeHostFolder("mc0");
    makeHostFolder("mc1");
    reopen();
  }

  // Opens the folder afresh (after console.ini or ROMVER changed) and brings the card service up.
  void reopen() {
    ASSERT_EQ(openConsole(folder.string()), 0);
    resetIop();
    loadRomModules();
    initMemoryCardService(0);
  }

  // A freshly booted IOP holds none of the module groups: their loaders must run again.
  static void forgetLoadedGroups() {
    for (int* flag : {&fileManagerLoaded, &fileManagerRpcLoaded, &dev9Loaded, &hddDriversLoaded,
                      &networkStackLoaded, &networkFileServerLoaded, &ftpServerLoaded, &cdModulesLoaded,
                      &usbModulesLoaded, &hddSupportLoaded, &networkServicesStarted, &ftpServerStarted})
      *flag = 0;
  }
};
