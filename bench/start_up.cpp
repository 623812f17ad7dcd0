// Start-up of the launcher: the built kelp run headless on the demo console with a pad script of one
// reading, from exec to exit (the first frame drawn and shown). Reported as wall time, and the
// launcher's CPU time as cpu_ms.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/run_program.h"

namespace {

void startUp(benchmark::State& state) {
  std::filesystem::path script = std::filesystem::temp_directory_path() / "kelp-bench-one-frame.pad";
  std::ofstream(script) << "wait 1\n";
  std::vector<std::string> args = launcherCommand({"--headless", "--pad-script", script.string()});
  double childCpuSeconds = 0;
  for (auto _ : state) {
    pid_t pid = startQuietly(args);
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the launcher did not run to the end of its pad script");
      return;
    }
    childCpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  // The launcher's own CPU time, beside the wall time: on a busy machine the wall time includes waiting
  // for a core.
  state.counters["cpu_ms"] = benchmark::Counter(childCpuSeconds * 1000.0, benchmark::Counter::kAvgIterations);
}

BENCHMARK(startUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
