// The console's state and its settings as every room reads them.
#include "platform/base/console_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/printable.h"

ConsoleState consoleState;
HostOptions hostOptions;

std::string readConsoleSetting(const std::string& key) {
  auto found = consoleState.settings.find(key);
  return found == consoleState.settings.end() ? std::string() : found->second;
}

long long readConsoleNumber(const std::string& key, long long fallback) {
  std::string text = readConsoleSetting(key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || errno != 0) {
    // Said once per key, so that a mistyped fault or capacity is not silently ignored.
    if (consoleState.badNumbersReported.insert(key).second) {
      std::fprintf(stderr, "console.ini: ");
      printPrintable(stderr, (key + "=" + text).c_str());
      std::fprintf(stderr, " is not a number; %lld is used\n", fallback);
    }
    return fallback;
  }
  return value;
}
