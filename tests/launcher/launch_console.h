// A console of the test's own with what the launcher's dispatch needs: the message table, default
// settings, a headless screen, no module group loaded, a pad script of no keys (a launch that opens a
// screen the test gave no keys for fails at once) and no target left for the loader stage.
#pragma once

#include "config/messages.h"
#include "config/settings.h"
#include "display/screen.h"
#include "launcher/launch.h"
#include "platform/scripts/pad_script.h"
#include "start/module_groups.h"
#include "tests/common/empty_pad_script.h"
#include "tests/config/temp_console.h"

class LaunchConsole : public TempConsole {
 protected:
  void SetUp() override {
    hostOptions.headless = true;
    TempConsole::SetUp();
    forgetLoadedGroups();
    createMessageTable();
    loadSettings(statusText);
    setupScreen(0);
    loadEmptyPadScript();
    launchTarget[0] = '\0';
    launchPartition[0] = '\0';
  }

  void TearDown() override {
    loadPadScript("", nullptr);
    freeSettings();
    TempConsole::TearDown();
  }
};
