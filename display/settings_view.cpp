/*
 * Chooses the settings record on each call, building the fallback defaults just once.
 */
#include "display/settings_view.h"

const Settings& displaySettings() {
  if (currentSettings != nullptr) return *currentSettings;
  static Settings defaults = [] {
    Settings s{};
    setDefaultSettings(&s);
    return s;
  }();
  return defaults;
}
