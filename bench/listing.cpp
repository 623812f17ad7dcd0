// Listing and sorting one full memory-card folder: 2,046 card entries ("." and ".." and 2,044 save
// folders, each with an icon.sys whose title is read, converted and sorted on, titles on show),
// first with every title read, then listed again with the titles kept from the listing before.
#include "browser/listing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "browser/file_entry.h"
#include "config/settings.h"
#include "platform/fileio.h"
#include "platform/iop.h"
#include "platform/memcard.h"
#include "platform/session/console.h"

namespace {

namespace fs = std::filesystem;

constexpr int SAVE_FOLDERS = 2044;
Settings benchSettings;

// A console whose card 0 holds BIG/ with the save folders; made once, kept for later runs (the
// file "made" beside the card says it is whole).
bool prepareConsole() {
  fs::path console = fs::temp_directory_path() / "kelp-bench-listing";
  fs::path big = console / "mc0" / "BIG";
  fs::create_directories(console / "rom0");
  if (!fs::exists(console / "made")) {
    for (int i = 0; i < SAVE_FOLDERS; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "BESLES-%05dSAVE", (i * 7919) % 100000);
      fs::create_directories(big / name);
      std::string icon(964, '\0');
      // A full-width title ("ＳＡＶＥ" and a number), as a console game writes it.
      std::string title = "\x82\x72\x82\x60\x82\x75\x82\x64\x81\x40";
      title += std::to_string((i * 31) % 997);
      std::memcpy(icon.data() + 192, title.data(), title.size());
      std::ofstream(big / name / "icon.sys", std::ios::binary) << icon;
    }
    std::ofstream(console / "made") << "";
  }
  hostOptions.headless = true;
  if (openConsole(console.string()) != 0) return false;
  for (const char* module : {"rom0:SIO2MAN", "rom0:MCMAN", "rom0:MCSERV"}) loadModuleFile(module, 0, nullptr);
  return initMemoryCardService(0) == 0;
}

// Lists the folder once, then once a run; with changeFirst Kelp writes to the card before each run
// (a file made and removed through the file service), which makes the listing read every title again.
void runListing(benchmark::State& state, bool changeFirst) {
  if (!prepareConsole()) {
    state.SkipWithError("no console with a memory card");
    return;
  }
  setDefaultSettings(&benchSettings);
  currentSettings = &benchSettings;
  showTitles = 1;
  auto list = std::make_unique<FileEntry[]>(ENTRY_CAPACITY);
  int count = listFolder("mc0:/BIG/", "*", list.get(), 0);
  for (auto _ : state) {
    if (changeFirst) {
      state.PauseTiming();
      int fd = openFile("mc0:/BENCH-TOUCH", FIO_O_WRONLY | FIO_O_CREAT);
      if (fd < 0 || closeFile(fd) < 0 || removeFile("mc0:/BENCH-TOUCH") < 0) state.SkipWithError("no write");
      state.ResumeTiming();
    }
    count = listFolder("mc0:/BIG/", "*", list.get(), 0);
    benchmark::DoNotOptimize(list.get());
  }
  if (count != SAVE_FOLDERS + 1 || list[1].kind != KIND_SAVE || std::strncmp(list[1].title, "SAVE 0", 6) != 0)
    state.SkipWithError("the folder did not list whole");
  state.counters["entries"] = count;
}

// The first listing: every icon.sys is read.
void listCardFolder(benchmark::State& state) {
  runListing(state, true);
}

// The same folder listed again with nothing changed since (the browser coming back from a save
// folder): the titles are those of the listing before.
void relistCardFolder(benchmark::State& state) {
  runListing(state, false);
}

// The card service's own listing of the same folder, no titles read: the floor under the one above.
void listCardEntriesOnly(benchmark::State& state) {
  if (!prepareConsole()) {
    state.SkipWithError("no console with a memory card");
    return;
  }
  auto list = std::make_unique<FileEntry[]>(ENTRY_CAPACITY);
  for (auto _ : state)
    benchmark::DoNotOptimize(listMemoryCardFolder(parseBrowserPath("mc0:/BIG/"), list.get(), ENTRY_CAPACITY));
}

}  // namespace

// Timed on the wall clock: a large folder's host calls are shared with a helper thread, whose time
// the CPU column counts too.
BENCHMARK(listCardFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(relistCardFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(listCardEntriesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
