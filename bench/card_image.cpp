// Memory-card images, side by side with mymcplus (the PC tool, run with python3 doing the same work
// in one process): listing a full 8 MiB card (every folder, as a browser shows it), and Export psu of
// a big save from an image card 0 onto USB then Import psu of it onto an empty image card 1, against
// mymcplus `export` and `import` (counters kelp_ms, mymcplus_ms and mymcplus_over_kelp, which must
// stay at 20 or above). The save's data file is 7 MiB: an 8 MiB card holds about 7.9 MiB of files.
#include "platform/cardimage/card_image.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_console.h"
#include "platform/fileio.h"
#include "platform/storage/card_slots.h"
#include "tests/common/mymcplus_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t SAVE_DATA_BYTES = 7u << 20;
constexpr int CHUNK_BYTES = 64 * 1024;

std::filesystem::path benchFolder() {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "kelp-bench-card-image";
  std::filesystem::create_directories(folder);
  return folder;
}

std::string writeHostFile(const std::string& name, const std::vector<u8>& bytes) {
  std::string path = (benchFolder() / name).string();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  return path;
}

bool writeWhole(CardImage* image, const std::string& path, const std::string& bytes) {
  int handle = openImageFile(image, path.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  if (handle < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size(); done += CHUNK_BYTES) {
    int count = static_cast<int>(std::min<size_t>(CHUNK_BYTES, bytes.size() - done));
    ok = writeImageFile(image, handle, bytes.data() + done, count) == count;
  }
  return closeImageFile(image, handle) == 0 && ok;
}

// A card full of saves: folders of an icon file and two data files, until no save fits.
const std::string& fullCardPath() {
  static std::string path;
  if (!path.empty()) return path;
  std::vector<u8> raw;
  formatCardBytes(true, 1700000000, &raw);
  CardImage image;
  loadCardImage(std::move(raw), &image);
  for (int save = 0;; ++save) {
    char folder[32];
    std::snprintf(folder, sizeof folder, "/BASLUS-%05dSAVE", save);
    if (findImageFreeClusters(&image) < 70 || makeImageFolder(&image, folder) < 0) break;
    writeWhole(&image, std::string(folder) + "/icon.sys", std::string(964, 'i'));
    writeWhole(&image, std::string(folder) + "/DATA0", std::string(20000, 'a'));
    writeWhole(&image, std::string(folder) + "/DATA1", std::string(40000, 'b'));
  }
  path = writeHostFile("full.ps2", image.raw);
  return path;
}

const std::string& emptyCardPath() {
  static std::string path;
  if (path.empty()) {
    std::vector<u8> raw;
    formatCardBytes(true, 1700000000, &raw);
    path = writeHostFile("empty.ps2", raw);
  }
  return path;
}

void listFullCard(benchmark::State& state) {
  const std::string& path = fullCardPath();
  size_t listed = 0;
  for (auto _ : state) {
    CardImage image;
    if (openCardImage(path, &image) < 0 || image.state != CARD_STATE_READY) {
      state.SkipWithError("the full card does not open");
      return;
    }
    std::vector<CardEntry> root, folder;
    listImageFolder(&image, "/", &root);
    listed = root.size();
    for (const CardEntry& entry : root) {
      if (entry.name[0] == '.') continue;
      listImageFolder(&image, entry.name, &folder);
      listed += folder.size();
    }
    benchmark::DoNotOptimize(listed);
    closeCardImage(&image);
  }
  state.counters["entries"] = static_cast<double>(listed);
}

// mymcplus doing the commands in one Python process, timed by the wall clock: the seconds, or -1
// with what failed.
double timeMymcplus(const std::vector<std::vector<std::string>>& commands, std::string* failure) {
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  if (mymcplus.empty()) {
    *failure = "mymcplus is not in shared/peers/ beside the source tree";
    return -1;
  }
  Clock::time_point start = Clock::now();
  ProgramRun run = runMymcplusBatch(mymcplus, commands);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.status != 0 || run.output.find("Traceback") != std::string::npos) {
    *failure = "mymcplus failed: " + run.output.substr(0, 200);
    return -1;
  }
  return seconds;
}

void runMymcplusTimed(benchmark::State& state, const std::vector<std::vector<std::string>>& commands) {
  for (auto _ : state) {
    std::string failure;
    double seconds = timeMymcplus(commands, &failure);
    if (seconds < 0) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void mymcplusListFullCard(benchmark::State& state) {
  const std::string& path = fullCardPath();
  CardImage image;
  openCardImage(path, &image);
  std::vector<CardEntry> root;
  listImageFolder(&image, "/", &root);
  std::vector<std::vector<std::string>> commands{{path, "ls", "/"}};
  for (const CardEntry& entry : root) {
    if (entry.name[0] != '.') commands.push_back({path, "ls", std::string("/") + entry.name});
  }
  runMymcplusTimed(state, commands);
}

const std::string& saveData() {
  static std::string bytes;
  if (bytes.empty()) {
    bytes.resize(SAVE_DATA_BYTES);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
  }
  return bytes;
}

// A console whose card 0 is an image holding one save (icon.sys and a 7 MiB data file) and whose
// card 1 is an image that a fresh copy of the empty card replaces before each import.
const fs::path& imageConsole() {
  static fs::path console;
  if (!console.empty()) return console;
  console = benchFolder() / "console";
  fs::remove_all(console);
  fs::create_directories(console / "rom0");
  fs::create_directories(console / "mass");
  std::vector<u8> raw;
  formatCardBytes(true, 1700000000, &raw);
  CardImage image;
  loadCardImage(std::move(raw), &image);
  std::string icon(964, '\0');
  std::memcpy(icon.data(), "PS2D", 4);
  std::memcpy(icon.data() + 192, "BIG SAVE", 8);
  if (makeImageFolder(&image, "/BIGSAVE") < 0 || !writeWhole(&image, "/BIGSAVE/icon.sys", icon) ||
      !writeWhole(&image, "/BIGSAVE/data.bin", saveData())) {
    console.clear();
    return console;
  }
  fs::rename(writeHostFile("mc0.ps2", image.raw), console / "mc0.ps2");
  return console;
}

// The data file of the imported save, read back through the file service or from an image file.
bool readsBackSave(const std::string& imagePath) {
  std::string back(SAVE_DATA_BYTES + 1, '\0');
  size_t done = 0;
  if (imagePath.empty()) {
    int fd = openFile("mc1:/BIGSAVE/data.bin", FIO_O_RDONLY);
    for (int got = 0; fd >= 0 && done < back.size() &&
                      (got = readFile(fd, back.data() + done, static_cast<int>(back.size() - done))) > 0;)
      done += got;
    if (fd >= 0) closeFile(fd);
  } else {
    CardImage image;
    int handle =
        openCardImage(imagePath, &image) == 0 ? openImageFile(&image, "/BIGSAVE/data.bin", FIO_O_RDONLY) : -1;
    for (int got = 0; handle >= 0 && done < back.size() &&
                      (got = readImageFile(&image, handle, back.data() + done, CHUNK_BYTES)) > 0;)
      done += got;
    if (handle >= 0) closeImageFile(&image, handle);
    closeCardImage(&image);
  }
  return done == SAVE_DATA_BYTES && std::memcmp(back.data(), saveData().data(), done) == 0;
}

bool holdsArchive(const fs::path& psu) {
  std::error_code error;
  return fs::file_size(psu, error) > SAVE_DATA_BYTES;
}

// Kelp's Export psu + Import psu, timed each iteration; then mymcplus `export` and `import` of the
// same save between copies of the same images, once, in one Python run.
void exportImportImageSave(benchmark::State& state) {
  const fs::path& console = imageConsole();
  if (console.empty() || !openBenchConsole(console)) {
    state.SkipWithError("no console");
    return;
  }
  SaveTransfer transfer;
  prepareSaveTransfer(console, "BIGSAVE", &transfer);
  const fs::path psu = console / "mass" / "BIGSAVE.psu";
  double kelpTotal = 0;
  for (auto _ : state) {
    fs::remove(psu);
    fs::copy_file(emptyCardPath(), console / "mc1.ps2", fs::copy_options::overwrite_existing);
    // Both cards are read afresh inside the timing, as mymcplus reads its images; and the copy may
    // carry the same modification time as the import just written (the host's file clock is coarse),
    // which would leave the old card in memory.
    resetCardSlots();
    if (!armSaveTransfer(transfer)) {
      state.SkipWithError("no pad script");
      break;
    }
    Clock::time_point start = Clock::now();
    std::string failure = runSaveTransfer(transfer);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    state.SetIterationTime(seconds);
    kelpTotal += seconds;
  }
  endSaveTransfers();
  if (state.error_occurred()) return;
  if (!holdsArchive(psu) || !readsBackSave("")) {
    state.SkipWithError("Kelp's archive or imported save is not the save");
    return;
  }

  const fs::path mymcCard0 = benchFolder() / "mymc-mc0.ps2", mymcCard1 = benchFolder() / "mymc-mc1.ps2";
  const fs::path mymcPsu = benchFolder() / "BIGSAVE.psu";
  fs::copy_file(console / "mc0.ps2", mymcCard0, fs::copy_options::overwrite_existing);
  fs::copy_file(emptyCardPath(), mymcCard1, fs::copy_options::overwrite_existing);
  fs::remove(mymcPsu);
  std::string failure;
  double mymcplus = timeMymcplus({{mymcCard0.string(), "export", "-o", mymcPsu.string(), "BIGSAVE"},
                                  {mymcCard1.string(), "import", mymcPsu.string()}},
                                 &failure);
  if (mymcplus < 0) {
    state.SkipWithError(failure.c_str());
    return;
  }
  if (!holdsArchive(mymcPsu) || !readsBackSave(mymcCard1.string())) {
    state.SkipWithError("mymcplus's archive or imported save is not the save");
    return;
  }
  const double kelp = kelpTotal / static_cast<double>(state.iterations());
  state.counters["save_data_MiB"] = static_cast<double>(SAVE_DATA_BYTES >> 20);
  state.counters["kelp_ms"] = kelp * 1000;
  state.counters["mymcplus_ms"] = mymcplus * 1000;
  state.counters["mymcplus_over_kelp"] = mymcplus / kelp;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SAVE_DATA_BYTES * 2));
}

BENCHMARK(listFullCard)->Unit(benchmark::kMillisecond);
BENCHMARK(mymcplusListFullCard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(exportImportImageSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
