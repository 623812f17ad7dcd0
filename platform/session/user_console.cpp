/*
 * Finds the user's console folder from the environment and fills it on a first run. The copy is
 * built under a temporary name in the same parent folder, then renamed. One error code runs
 * through these steps, so the first failure skips the rest.
 */
#include "platform/session/user_console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string findUserConsoleFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/kelp/console";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.local/share/kelp/console";
}

int makeUserConsole(const std::string& folder, const std::string& demo) {
  std::error_code error;
  // symlink_status does not follow a link, so even a link whose target is gone counts as existing
  // and is left alone.
  if (fs::exists(fs::symlink_status(folder, error))) return 0;
  if (!fs::is_directory(demo, error)) {
    std::fprintf(stderr,
                 "kelp: your console %s does not exist and there is no demo console (%s) to make it from\n",
                 folder.c_str(), demo.c_str());
    return -1;
  }
  const fs::path target(folder);
  // The process id keeps two first runs from writing into the same partial copy.
  const fs::path partial = target.parent_path() / (".console-" + std::to_string(::getpid()));
  fs::create_directories(target.parent_path(), error);
  if (!error) fs::remove_all(partial, error);
  if (!error) fs::copy(demo, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (!error) fs::rename(partial, target, error);
  // Clean-up has its own error code so that the message below still tells the first failure.
  std::error_code ignored;
  if (error && fs::is_directory(target, ignored)) {
    // Another first run made it meanwhile: that one is the user's console.
    fs::remove_all(partial, ignored);
    return 0;
  }
  if (error) {
    std::fprintf(stderr, "kelp: your console %s cannot be made from the demo console: %s\n", folder.c_str(),
                 error.message().c_str());
    fs::remove_all(partial, ignored);
    return -1;
  }
  std::fprintf(stderr, "kelp: made your console %s from the demo console\n", folder.c_str());
  return 0;
}
