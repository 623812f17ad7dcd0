// Memory-card images, side by side with mymcplus (the PC tool, run with python3 doing the same work
// in one process): listing a full 8 MiB card (every folder, as a browser shows it) and writing then
// reading back the largest save such a card holds (8000 KiB, as an import and an export would).
#include "platform/cardimage/card_image.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/mymcplus_run.h"

namespace {

constexpr size_t BIG_SAVE_BYTES = 8000 * 1024;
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

void writeAndReadBigSave(benchmark::State& state) {
  std::string bytes(BIG_SAVE_BYTES, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  std::vector<char> back(BIG_SAVE_BYTES);
  std::string work = (benchFolder() / "work.ps2").string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(emptyCardPath(), work, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    CardImage image;
    openCardImage(work, &image);
    makeImageFolder(&image, "/BIGSAVE");
    if (!writeWhole(&image, "/BIGSAVE/DATA", bytes)) {
      state.SkipWithError("the save does not fit");
      return;
    }
    int handle = openImageFile(&image, "/BIGSAVE/DATA", FIO_O_RDONLY);
    size_t done = 0;
    for (int got = 0; (got = readImageFile(&image, handle, back.data() + done, CHUNK_BYTES)) > 0;)
      done += got;
    closeImageFile(&image, handle);
    closeCardImage(&image);
    if (done != bytes.size() || std::memcmp(back.data(), bytes.data(), done) != 0) {
      state.SkipWithError("the save read back differs");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(2 * BIG_SAVE_BYTES));
}

// mymcplus doing the same work in one Python process; timed by the wall clock.
void runMymcplusTimed(benchmark::State& state, const std::vector<std::vector<std::string>>& commands) {
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  if (mymcplus.empty()) {
    state.SkipWithError("mymcplus is not in shared/peers/ beside the source tree");
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ProgramRun run = runMymcplusBatch(mymcplus, commands);
    auto end = std::chrono::steady_clock::now();
    if (run.status != 0 || run.output.find("Traceback") != std::string::npos) {
      state.SkipWithError(("mymcplus failed: " + run.output.substr(0, 200)).c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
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

void mymcplusWriteAndReadBigSave(benchmark::State& state) {
  std::string bytes(BIG_SAVE_BYTES, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  std::string source = writeHostFile("DATA", std::vector<u8>(bytes.begin(), bytes.end()));
  std::string work = (benchFolder() / "mymc-work.ps2").string();
  std::string out = (benchFolder() / "DATA.out").string();
  std::filesystem::copy_file(emptyCardPath(), work, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(out);
  runMymcplusTimed(state, {{work, "mkdir", "/BIGSAVE"},
                           {work, "add", "-d", "/BIGSAVE", source},
                           {work, "extract", "-o", out, "/BIGSAVE/DATA"}});
  std::error_code error;
  if (std::filesystem::file_size(out, error) != BIG_SAVE_BYTES)
    state.SkipWithError("mymcplus did not read the save back");
}

BENCHMARK(listFullCard)->Unit(benchmark::kMillisecond);
BENCHMARK(mymcplusListFullCard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(writeAndReadBigSave)->Unit(benchmark::kMillisecond);
BENCHMARK(mymcplusWriteAndReadBigSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
