// The settings record the display reads at each use.
#pragma once

#include "config/settings.h"

// currentSettings, or the defaults while no record has been loaded yet.
const Settings& displaySettings();
