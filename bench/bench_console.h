// A console folder opened as the launcher opens it, headless, for the benchmarks that run the
// browser's own operations; and the Export psu + Import psu of a save driven through the screens.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser/file_entry.h"
#include "browser/listing.h"
#include "browser/save_archive.h"
#include "config/messages.h"
#include "config/settings.h"
#include "display/screen.h"
#include "platform/memcard.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "start/iop_modules.h"
#include "start/module_groups.h"
#include "start/partitions.h"

inline Settings benchSettings;

// Opens the console folder with a fresh IOP (every module group loads again, the partition table is
// read again), the ROM modules and the card service loaded, default settings and a screen.
inline bool openBenchConsole(const std::filesystem::path& console) {
  hostOptions.headless = true;
  if (openConsole(console.string()) != 0) return false;
  resetIop();
  for (int* flag : {&fileManagerLoaded, &fileManagerRpcLoaded, &dev9Loaded, &hddDriversLoaded,
                    &cdModulesLoaded, &usbModulesLoaded, &hddSupportLoaded})
    *flag = 0;
  hddPartitionCount = 0;
  forgetMount(0);
  forgetMount(1);
  loadRomModules();
  if (initMemoryCardService(0) != 0) return false;
  setDefaultSettings(&benchSettings);
  currentSettings = &benchSettings;
  createMessageTable();
  setupScreen(0);
  return true;
}

// A save folder on mc0:/ and the archive its export makes on mass:/, as the browser lists them, and
// the pad script that answers the screens: OK on the export screen, mc1:/ on the import screen, and
// "no" to a question neither should ask (so that it fails the run rather than ending the script). It
// starts with no button held: a button still held from the last transfer would not count as pressed.
struct SaveTransfer {
  FileEntry save{};
  FileEntry archive{};
  std::string script;
};

// Sets the export folder to mass:/ and loads the USB modules (outside any timing).
inline void prepareSaveTransfer(const std::filesystem::path& console, const char* folder,
                                SaveTransfer* transfer) {
  std::snprintf(benchSettings.export_dir, sizeof benchSettings.export_dir, "mass:/");
  std::snprintf(transfer->save.name, sizeof transfer->save.name, "%s", folder);
  transfer->save.attributes = ATTR_FOLDER;
  std::snprintf(transfer->archive.name, sizeof transfer->archive.name, "%s.psu", folder);
  transfer->archive.attributes = ATTR_FILE;
  transfer->script = (console / "export-import.pad").string();
  std::ofstream(transfer->script) << "wait 1\npress CIRCLE\npress RIGHT\npress CIRCLE\npress CROSS\n";
  FileEntry* list = new FileEntry[ENTRY_CAPACITY];
  listFolder("mass:/", "*", list, 0);
  delete[] list;
}

// The answers for one export and import, loaded before each (outside the timing).
inline bool armSaveTransfer(const SaveTransfer& transfer) {
  std::string error;
  return loadPadScript(transfer.script, &error) == 0;
}

// Export psu of mc0:/FOLDER onto mass:/, then Import psu of that archive onto mc1:/. An empty text,
// or what failed.
inline std::string runSaveTransfer(const SaveTransfer& transfer) {
  int exported = exportSave("mc0:/", transfer.save);
  int imported = exported == 0 ? importSave("mass:/", transfer.archive) : 0;
  if (exported == 0 && imported == 1) return {};
  char failure[64];
  std::snprintf(failure, sizeof failure, "export %d, import %d", exported, imported);
  return failure;
}

inline void endSaveTransfers() {
  loadPadScript("", nullptr);
}
