// The file operations at the sizes users meet: pasting a 256 MiB file from the USB device onto a
// hard-disk partition, measured side by side with the host's own `cp` on the same files in the
// same run (counters cp_ms, paste_ms and cp_over_paste, which must stay at 0.9 or above), and the
// export and import of an 8 MiB save through .psu.
#include "browser/file_ops.h"

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_console.h"
#include "browser/listing.h"
#include "start/partitions.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t BIG_FILE_BYTES = 256u << 20;
constexpr size_t SAVE_DATA_BYTES = 8u << 20;
fs::path console;

void writePattern(const fs::path& path, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
  for (size_t done = 0; done < size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// A console with the big file on USB, an empty partition, a save on card 0 and room on both cards;
// made once and kept for later runs.
bool prepareConsole() {
  console = fs::temp_directory_path() / "kelp-bench-file-ops";
  fs::create_directories(console / "rom0");
  fs::create_directories(console / "hdd0" / "DATA");
  fs::create_directories(console / "mc1");
  if (!fs::exists(console / "made")) {
    fs::create_directories(console / "mass");
    writePattern(console / "mass" / "big.bin", BIG_FILE_BYTES);
    fs::create_directories(console / "mc0" / "BIGSAVE");
    std::string icon(964, '\0');
    std::memcpy(icon.data() + 192, "BIG SAVE", 8);
    std::ofstream(console / "mc0" / "BIGSAVE" / "icon.sys", std::ios::binary) << icon;
    writePattern(console / "mc0" / "BIGSAVE" / "data.bin", SAVE_DATA_BYTES);
    std::ofstream(console / "console.ini") << "mc0.clusters=65536\nmc1.clusters=65536\n";
    std::ofstream(console / "made") << "";
  }
  return openBenchConsole(console);
}

double runHostCp(const fs::path& from, const fs::path& to) {
  std::string source = from.string(), target = to.string();
  char* argv[] = {const_cast<char*>("cp"), source.data(), target.data(), nullptr};
  Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void pasteBigFile(benchmark::State& state) {
  if (!prepareConsole()) {
    state.SkipWithError("no console");
    return;
  }
  FileEntry* list = new FileEntry[ENTRY_CAPACITY];
  listFolder("hdd0:/", "*", list, 0);  // the hard-disk modules and the partition table
  int count = listFolder("mass:/", "*", list, 0);
  FileEntry big{};
  for (int i = 0; i < count; ++i)
    if (std::strcmp(list[i].name, "big.bin") == 0) big = list[i];
  delete[] list;
  const fs::path pasted = console / "hdd0" / "DATA" / "big.bin";
  double cpTotal = 0, pasteTotal = 0;
  for (auto _ : state) {
    // Each copy starts from the same state: no target, nothing left to write back. They take turns
    // going first.
    double cp = 0, paste = 0;
    int result = 0;
    for (int turn = 0; turn < 2; ++turn) {
      fs::remove(pasted);
      ::sync();
      if ((turn == 0) == (state.iterations() % 2 == 0)) {
        cp = runHostCp(console / "mass" / "big.bin", pasted);
      } else {
        Clock::time_point start = Clock::now();
        result = pasteEntry("hdd0:/DATA/", "mass:/", big, 0);
        paste = std::chrono::duration<double>(Clock::now() - start).count();
        releaseMounts();
        if (fs::file_size(pasted) != BIG_FILE_BYTES) result = -1;
      }
    }
    if (cp < 0 || result < 0) {
      state.SkipWithError("a copy failed");
      break;
    }
    state.SetIterationTime(paste);
    cpTotal += cp;
    pasteTotal += paste;
  }
  fs::remove(pasted);
  if (pasteTotal > 0) {
    const double n = static_cast<double>(state.iterations());
    state.counters["cp_ms"] = cpTotal / n * 1000;
    state.counters["paste_ms"] = pasteTotal / n * 1000;
    state.counters["cp_over_paste"] = cpTotal / pasteTotal;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BIG_FILE_BYTES));
}
BENCHMARK(pasteBigFile)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Export psu of card 0's 8 MiB save onto USB and Import psu of it onto card 1, as one step; the
// screens are answered by a pad script.
void exportImportSave(benchmark::State& state) {
  if (!prepareConsole()) {
    state.SkipWithError("no console");
    return;
  }
  SaveTransfer transfer;
  prepareSaveTransfer(console, "BIGSAVE", &transfer);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(console / "mc1" / "BIGSAVE");
    fs::remove(console / "mass" / "BIGSAVE.psu");
    bool armed = armSaveTransfer(transfer);
    state.ResumeTiming();
    std::string failure = armed ? runSaveTransfer(transfer) : "no pad script";
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  endSaveTransfers();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SAVE_DATA_BYTES * 2));
}
BENCHMARK(exportImportSave)->Unit(benchmark::kMillisecond);

}  // namespace
