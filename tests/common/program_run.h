// Runs a program this tree builds the way a user starts it from a shell, and keeps what it printed.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

struct ProgramRun {
  int status;          // the exit status; -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

inline std::string quoteForShell(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command line, output and errors together.
inline ProgramRun runShellCommand(const std::string& command) {
  ProgramRun run{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A run that has not ended by then is stopped and fails (a screen that never reads the pad script to its
// end, or waits for something else): the test ends on its own with a message, well before its time-out.
constexpr int PROGRAM_RUN_SECONDS_MAX = 120;
constexpr int PROGRAM_RUN_TIMED_OUT = 124;  // timeout(1)'s status for a program it stopped

// Runs program in workFolder (where a pad script's files land) with the host options, then "--" and
// the console's start arguments.
inline ProgramRun runProgram(const std::string& workFolder, const std::string& program,
                             const std::vector<std::string>& hostOptions,
                             const std::vector<std::string>& startArgs) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "text" + std::string.
  std::string command = "cd ";
  command += quoteForShell(workFolder);
  command += " && timeout -k 5 ";
  command += std::to_string(PROGRAM_RUN_SECONDS_MAX);
  command += " ";
  command += quoteForShell(program);
  for (const std::string& option : hostOptions) command.append(" ").append(quoteForShell(option));
  command += " --";
  for (const std::string& arg : startArgs) command.append(" ").append(quoteForShell(arg));
  ProgramRun run = runShellCommand(command);
  if (run.status == PROGRAM_RUN_TIMED_OUT) {
    ADD_FAILURE() << program << " had not ended after " << PROGRAM_RUN_SECONDS_MAX << " s and was stopped";
    run.status = -1;
  }
  return run;
}
