// Import of other tools' compressed save archives onto a card image, side by side with mymcplus
// `import` of the same file onto a copy of the same empty image (run with python3, in one process):
// a .max (LZARI) and a .cbs (RC4 and zlib) of about 1 MiB each, holding 1 MiB of save data. Kelp's
// side imports onto a card in a slot, as the launcher does (it opens a card image the first time the
// card is used and keeps it open while the file does not change): the archive file read, unpacked and checked into a save record, and the save folder, its
// files, their attribute words and times written onto the image as one card operation, flushed. The
// opening of the card is timed apart (kelp_open_ms). mymcplus's side is the whole command: Python's
// start-up, the image opened, the archive imported. Counters kelp_ms, mymcplus_ms and
// mymcplus_over_kelp (wall time), kelp_cpu_ms, mymcplus_cpu_ms and mymcplus_cpu_over_kelp (CPU
// time, user and system; Kelp's waits for the disk to take its flushes are in the wall time only).
#include "browser/save_formats.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cardimage/card_image.h"
#include "platform/fileio.h"
#include "tests/common/cbs_archive.h"
#include "tests/common/mymcplus_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t SAVE_DATA_BYTES = 1u << 20;
constexpr const char* SAVE_FOLDER = "BESLES-55555BENCH";
SaveRecord record;

fs::path benchFolder() {
  fs::path folder = fs::temp_directory_path() / "kelp-bench-save-formats";
  fs::create_directories(folder);
  return folder;
}

// The whole file in one read of its size, as the import reads an archive.
std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return in ? bytes : std::string();
}

double findProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// User and system time of the child processes waited for so far (mymcplus's Python and its shell).
double findChildrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A fresh copy of the empty card, on the disk before the clock starts: the host's write-back of the
// copy is the benchmark's own work, not the import's, and would otherwise land in the import's first
// flush.
void copyCardDurably(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void writeHostFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Save-like data that packs poorly (as a game's own compressed saves do), so that each archive is
// about 1 MiB: records of a short text header and bytes that do not repeat.
std::string saveData() {
  std::string bytes(SAVE_DATA_BYTES, '\0');
  u32 noise = 12345;
  for (size_t i = 0; i < bytes.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    size_t field = i % 256;
    bytes[i] = field < 8 ? "RECORD: "[field] : static_cast<char>(noise >> 16);
  }
  return bytes;
}

const fs::path& emptyCard() {
  static fs::path path;
  if (path.empty()) {
    std::vector<u8> raw;
    formatCardBytes(true, 1700000000, &raw);
    path = benchFolder() / "empty.ps2";
    writeHostFile(path, std::string(raw.begin(), raw.end()));
  }
  return path;
}

// mymcplus's own .max writer (its LZARI encoder takes a while: made once, kept between runs).
const fs::path& maxArchive(std::string* failure) {
  static fs::path path = benchFolder() / "bench-1.max";  // named after its data: a new one when that changes
  if (fs::exists(path)) return path;
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  if (mymcplus.empty()) {
    *failure = "mymcplus is not in shared/peers/ beside the source tree";
    return path;
  }
  fs::path data = benchFolder() / "data.bin";
  writeHostFile(data, saveData());
  std::string script =
      "import sys\n"
      "from mymcplus.save import ps2save, format_max_drive\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "save = ps2save.PS2SaveFile()\n"
      "now = (0, 1, 2, 3, 4, 5, 2026)\n"
      "save.set_directory((0x8427, 0, 2, now, 0, 0, now, 0, b'" +
      std::string(SAVE_FOLDER) +
      "'))\n"
      "save.set_file(0, (0x8497, 0, 8, now, 0, 0, now, 0, b'SYS.DAT'), b'kelp max')\n"
      "save.set_file(1, (0x8497, 0, len(data), now, 0, 0, now, 0, b'DATA.BIN'), data)\n"
      "format_max_drive.save(save, open(sys.argv[2] + '.new', 'wb'))\n";
  ProgramRun run =
      runShellCommand("PYTHONPATH=" + quoteForShell(mymcplus) + " python3 -c " + quoteForShell(script) + " " +
                      quoteForShell(data.string()) + " " + quoteForShell(path.string()));
  if (run.status != 0) {
    *failure = "mymcplus could not write the .max: " + run.output.substr(0, 200);
    return path;
  }
  fs::rename(path.string() + ".new", path);
  return path;
}

const fs::path& cbsArchive() {
  static fs::path path;
  if (!path.empty()) return path;
  path = benchFolder() / "bench.cbs";
  writeHostFile(path, makeCbsArchive(SAVE_FOLDER, {{"SYS.DAT", "kelp cbs"}, {"DATA.BIN", saveData()}}));
  return path;
}

CardEntry makeEntryInfo(u16 attr, const ConsoleTime& created, const ConsoleTime& modified) {
  CardEntry info;
  info.mode = attr;
  info.created = created;
  info.modified = modified;
  return info;
}

// Kelp's import onto a card in the slot: the archive read and unpacked, the save written onto the
// image as one operation.
std::string importWithKelp(const fs::path& archive, CardImage& image) {
  std::string bytes = readHostFile(archive);
  SaveBytesReader reader =
      findSaveBytesReader(findSaveFormat(reinterpret_cast<const u8*>(bytes.data()), bytes.size()));
  if (reader == nullptr ||
      reader(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()), &record) != 0)
    return "Kelp refused the archive";
  beginCardImageOperation(&image);
  std::string folder = std::string("/") + record.folder;
  bool ok = makeImageFolder(&image, folder.c_str()) == 0;
  for (int i = 0; ok && i < record.count; ++i) {
    const SaveEntry& entry = record.entries[i];
    std::string path = folder + "/" + entry.name;
    int handle = openImageFile(&image, path.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
    ok = handle >= 0 && writeImageFile(&image, handle, record.data.data() + entry.dataOffset,
                                       static_cast<int>(entry.size)) == static_cast<int>(entry.size);
    ok = handle >= 0 && closeImageFile(&image, handle) == 0 && ok;
    ok = ok && setImageEntryInfo(&image, path.c_str(),
                                 makeEntryInfo(entry.attr, entry.created, entry.modified)) == 0;
  }
  ok = ok && setImageEntryInfo(&image, folder.c_str(),
                               makeEntryInfo(record.attr, record.created, record.modified)) == 0;
  ok = endCardImageOperation(&image, ok) == 0 && ok;
  return ok ? std::string() : "Kelp could not write the save";
}

// A fresh copy of the empty card, opened: the time the opening took, or a negative time when the
// image could not be opened.
double openFreshCard(const fs::path& card, CardImage* image) {
  copyCardDurably(emptyCard(), card);
  Clock::time_point start = Clock::now();
  if (openCardImage(card.string(), image) != 0 || image->state != CARD_STATE_READY) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void importArchive(benchmark::State& state, const fs::path& archive) {
  const fs::path card = benchFolder() / "kelp.ps2";
  CardImage image;
  std::string failure;
  // Two imports before the clock: the process's first touches of the archive's and the save's
  // memory (page faults, which cost a lot on these virtual machines; the C library maps a big block
  // afresh the first two times) are not the import's work.
  for (int warmUp = 0; warmUp < 2; ++warmUp) {
    if (openFreshCard(card, &image) < 0) {
      state.SkipWithError("no card image");
      return;
    }
    failure = importWithKelp(archive, image);
    closeCardImage(&image);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }
  double kelpTotal = 0;
  double kelpCpuTotal = 0;
  double openTotal = 0;
  for (auto _ : state) {
    double opening = openFreshCard(card, &image);
    if (opening < 0) {
      state.SkipWithError("no card image");
      return;
    }
    openTotal += opening;
    Clock::time_point start = Clock::now();
    double cpuStart = findProcessCpuSeconds();
    failure = importWithKelp(archive, image);
    kelpCpuTotal += findProcessCpuSeconds() - cpuStart;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    closeCardImage(&image);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    kelpTotal += seconds;
  }
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  const fs::path theirs = benchFolder() / "mymcplus.ps2";
  fs::copy_file(emptyCard(), theirs, fs::copy_options::overwrite_existing);
  Clock::time_point start = Clock::now();
  double cpuStart = findChildrenCpuSeconds();
  ProgramRun run = runMymcplusBatch(mymcplus, {{theirs.string(), "import", archive.string()}});
  double mymcplusCpu = findChildrenCpuSeconds() - cpuStart;
  double mymcplusSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (run.status != 0 || run.output.find("Traceback") != std::string::npos) {
    state.SkipWithError(("mymcplus failed: " + run.output.substr(0, 200)).c_str());
    return;
  }
  // Both cards hold the same file.
  ProgramRun check = runMymcplusBatch(mymcplus, {{card.string(), "extract", "-d", SAVE_FOLDER, "-o",
                                                  (benchFolder() / "ours.bin").string(), "DATA.BIN"},
                                                 {theirs.string(), "extract", "-d", SAVE_FOLDER, "-o",
                                                  (benchFolder() / "theirs.bin").string(), "DATA.BIN"}});
  if (check.status != 0 || readHostFile(benchFolder() / "ours.bin") != saveData() ||
      readHostFile(benchFolder() / "theirs.bin") != saveData()) {
    state.SkipWithError("the imported save is not the save");
    return;
  }
  const double kelp = kelpTotal / static_cast<double>(state.iterations());
  const double kelpCpu = kelpCpuTotal / static_cast<double>(state.iterations());
  state.counters["kelp_open_ms"] = openTotal / static_cast<double>(state.iterations()) * 1000;
  state.counters["archive_KiB"] = static_cast<double>(fs::file_size(archive) >> 10);
  state.counters["kelp_ms"] = kelp * 1000;
  state.counters["mymcplus_ms"] = mymcplusSeconds * 1000;
  state.counters["mymcplus_over_kelp"] = mymcplusSeconds / kelp;
  state.counters["kelp_cpu_ms"] = kelpCpu * 1000;
  state.counters["mymcplus_cpu_ms"] = mymcplusCpu * 1000;
  state.counters["mymcplus_cpu_over_kelp"] = mymcplusCpu / kelpCpu;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SAVE_DATA_BYTES));
}

void importMax(benchmark::State& state) {
  std::string failure;
  const fs::path& archive = maxArchive(&failure);
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  importArchive(state, archive);
}

void importCbs(benchmark::State& state) {
  if (findMymcplus(KELP_SOURCE_DIR).empty()) {
    state.SkipWithError("mymcplus is not in shared/peers/ beside the source tree");
    return;
  }
  importArchive(state, cbsArchive());
}

BENCHMARK(importMax)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(importCbs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
