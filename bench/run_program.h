// Starting the built launcher from a benchmark, its standard output dropped.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

// The launcher's command line on the build's demo console: host options, then the start arguments.
inline std::vector<std::string> launcherCommand(const std::vector<std::string>& hostOptions) {
  std::vector<std::string> args = {std::string(KELP_BUILD_DIR) + "/kelp", "--console",
                                   std::string(KELP_BUILD_DIR) + "/console"};
  args.insert(args.end(), hostOptions.begin(), hostOptions.end());
  args.push_back("--");
  args.push_back("mc0:/BOOT/BOOT.ELF");
  return args;
}

// The started process, or -1.
inline pid_t startQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}
