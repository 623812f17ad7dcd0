// An idle window: the built kelp in a window on $DISPLAY showing the unchanging launcher menu; the CPU
// time it takes over a few seconds, read from /proc, as a percentage of one core. Skipped without a
// display.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/run_program.h"

namespace {

constexpr auto SETTLE_TIME = std::chrono::seconds(2);  // the window opens and the menu is drawn
constexpr auto MEASURED_TIME = std::chrono::seconds(5);

// User and system time of a process so far, in clock ticks; -1 when it cannot be read.
long long readCpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends at the last ')': state is field 3, utime 14, stime 15.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = -1, stime = -1;
  for (int number = 3; fields >> field && number <= 15; ++number) {
    if (number == 14) utime = std::atoll(field.c_str());
    if (number == 15) stime = std::atoll(field.c_str());
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

void idleWindow(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display (DISPLAY is not set)");
    return;
  }
  std::vector<std::string> args = launcherCommand({});
  double percent = 0;
  for (auto _ : state) {
    pid_t pid = startQuietly(args);
    if (pid < 0) {
      state.SkipWithError("the launcher cannot be started");
      return;
    }
    std::this_thread::sleep_for(SETTLE_TIME);
    long long before = readCpuTicks(pid);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(MEASURED_TIME);
    long long after = readCpuTicks(pid);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (before < 0 || after < 0) {
      state.SkipWithError("the launcher ended early (no window?)");
      return;
    }
    percent =
        100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
  }
  state.counters["cpu_percent"] = percent;
}

BENCHMARK(idleWindow)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
