// The disc as an image beside the same tree in the cdrom/ folder, in one run: the browser's listing
// of a folder of 1,000 entries, and a 256 MiB file read whole through the file I/O service.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_console.h"
#include "browser/file_browser.h"
#include "browser/file_entry.h"
#include "browser/listing.h"
#include "platform/fileio.h"

namespace {

namespace fs = std::filesystem;

constexpr int FOLDER_ENTRIES = 1000;
constexpr size_t LARGE_FILE_BYTES = 256u << 20;
constexpr int READ_CHUNK = 1 << 20;

const fs::path benchRoot = fs::temp_directory_path() / "kelp-bench-disc";

// Drops a file from the host's page cache and reads it back in whole: a file just written sits in the
// cache in the pieces its writer wrote (xorriso's are small, and reading it back is then more than
// twice as slow), one read back sits there as any disc image a user has does.
void settleInCache(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  std::vector<char> block(READ_CHUNK);
  while (::read(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// The tree, a console with it in cdrom/ and one with it as cdrom.iso (xorriso); made once, kept for
// later runs (the file "made" says they are whole).
bool makeConsoles() {
  if (fs::exists(benchRoot / "made")) return true;
  fs::remove_all(benchRoot);
  fs::path tree = benchRoot / "folder/cdrom";
  fs::create_directories(tree / "BIG");
  for (int i = 0; i < FOLDER_ENTRIES; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04d.BIN", i);
    std::ofstream(tree / "BIG" / name) << "entry " << i << "\n";
  }
  {
    std::ofstream large(tree / "LARGE.BIN", std::ios::binary);
    std::vector<char> block(READ_CHUNK);
    for (size_t done = 0; done < LARGE_FILE_BYTES; done += block.size()) {
      for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<char>(done / block.size() + i);
      large.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  for (const char* console : {"folder", "image"}) fs::create_directories(benchRoot / console / "rom0");
  std::string command = "xorriso -as mkisofs -quiet -R -J -o '" + (benchRoot / "image/cdrom.iso").string() +
                        "' '" + tree.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  std::ofstream(benchRoot / "made") << "made\n";
  return true;
}

// The consoles, both large files in the page cache alike (once a run).
bool prepareConsoles() {
  static const bool ready = [] {
    if (!makeConsoles()) return false;
    settleInCache(benchRoot / "folder/cdrom/LARGE.BIN");
    settleInCache(benchRoot / "image/cdrom.iso");
    return true;
  }();
  return ready;
}

bool openDiscConsole(benchmark::State& state, const char* console) {
  if (!prepareConsoles()) {
    state.SkipWithError("the consoles could not be made (xorriso)");
    return false;
  }
  if (!openBenchConsole(benchRoot / console)) {
    state.SkipWithError("the console could not be opened");
    return false;
  }
  loadCdModules();  // cdfs: and the disc service, outside the timing
  return true;
}

void listDisc(benchmark::State& state, const char* console) {
  if (!openDiscConsole(state, console)) return;
  auto list = std::make_unique<FileEntry[]>(ENTRY_CAPACITY);
  for (auto _ : state) {
    int count = listFolder("cdfs:/BIG/", "*", list.get(), BROWSER_BROWSE);
    if (count != FOLDER_ENTRIES + 1) state.SkipWithError("the folder did not list whole");
    benchmark::DoNotOptimize(list.get());
  }
}

void readDisc(benchmark::State& state, const char* console) {
  if (!openDiscConsole(state, console)) return;
  std::vector<char> buffer(READ_CHUNK);
  for (auto _ : state) {
    int fd = openFile("cdfs:/LARGE.BIN", FIO_O_RDONLY);
    size_t total = 0;
    int count;
    while (fd >= 0 && (count = readFile(fd, buffer.data(), READ_CHUNK)) > 0)
      total += static_cast<size_t>(count);
    if (fd >= 0) closeFile(fd);
    if (total != LARGE_FILE_BYTES) state.SkipWithError("the file did not read whole");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * LARGE_FILE_BYTES));
}

void listFolderDisc(benchmark::State& state) {
  listDisc(state, "folder");
}
void listImageDisc(benchmark::State& state) {
  listDisc(state, "image");
}
void readFolderDisc(benchmark::State& state) {
  readDisc(state, "folder");
}
void readImageDisc(benchmark::State& state) {
  readDisc(state, "image");
}

BENCHMARK(listFolderDisc)->Unit(benchmark::kMillisecond);
BENCHMARK(listImageDisc)->Unit(benchmark::kMillisecond);
BENCHMARK(readFolderDisc)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(readImageDisc)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
