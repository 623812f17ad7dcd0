// The PC memory-card tool mymcplus, run as its own program against a card image: the oracle the card
// image tests and benchmarks compare with. It lies in shared/peers/ beside the source tree (or beside
// a folder holding it, for a work tree).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/program_run.h"

// The folder holding the mymcplus package; empty when it is absent.
inline std::string findMymcplus(const std::string& sourceDir) {
  std::filesystem::path dir = std::filesystem::absolute(sourceDir);
  for (; !dir.empty(); dir = dir.parent_path()) {
    std::filesystem::path candidate = dir / "shared" / "peers" / "mymcplus";
    if (std::filesystem::exists(candidate / "mymcplus" / "__main__.py")) return candidate.string();
    if (dir == dir.parent_path()) break;
  }
  return {};
}

// Runs "python3 -m mymcplus IMAGE ARGS..." and keeps what it printed. Times are shown in UTC. Times are shown
// in UTC.
inline ProgramRun runMymcplus(const std::string& mymcplus, const std::string& image,
                              const std::vector<std::string>& args) {
  std::string command =
      "TZ=UTC PYTHONPATH=" + quoteForShell(mymcplus) + " python3 -m mymcplus " + quoteForShell(image);
  for (const std::string& arg : args) command += " " + quoteForShell(arg);
  return runShellCommand(command);
}

// Runs mymcplus commands on several images in one Python process (its start-up costs more than most
// commands): each command's output follows a line "=== N", N counting the commands from 0. Times are
// shown in UTC.
inline ProgramRun runMymcplusBatch(const std::string& mymcplus,
                                   const std::vector<std::vector<std::string>>& commands) {
  std::string script =
      "import sys\n"
      "from mymcplus import mymc\n"
      "for i, line in enumerate(sys.stdin.read().split('\\n\\n')):\n"
      "    if not line: continue\n"
      "    print('=== %d' % i, flush=True)\n"
      "    mymc.main(['mymcplus'] + line.split('\\n'))\n"
      "    sys.stdout.flush()\n";
  std::string input;
  for (const std::vector<std::string>& command : commands) {
    for (const std::string& word : command) input += word + "\n";
    input += "\n";
  }
  return runShellCommand("printf '%s' " + quoteForShell(input) + " | TZ=UTC PYTHONPATH=" +
                         quoteForShell(mymcplus) + " python3 -c " + quoteForShell(script));
}

// The output of command index in a batch's output.
inline std::string findBatchOutput(const std::string& output, size_t index) {
  std::string marker = "=== " + std::to_string(index) + "\n";
  size_t start = output.find(marker);
  if (start == std::string::npos) return {};
  start += marker.size();
  size_t end = output.find("=== ", start);
  return output.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
