// Start-up of the launcher: the built kelp run headless on the demo console with a pad script of one
// reading, from exec to exit (the first frame drawn and shown). Reported as wall time.
#include <benchmark/benchmark.h>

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
  for (auto _ : state) {
    pid_t pid = startQuietly(args);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the launcher did not run to the end of its pad script");
      return;
    }
  }
}

BENCHMARK(startUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
