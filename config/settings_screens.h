// The screen, network, font and miscellaneous settings screens of the settings menu. Each edits the
// record it is given in place and applies most changes to the running system at once.
#pragma once

#include "config/settings.h"

// The colour preset that L3 applies next on the screen settings (0 to 5), kept for the whole run.
extern int colorPresetIndex;

void runScreenSettings(Settings* settings);
void runNetworkSettings(Settings* settings);
void runFontSettings(Settings* settings);
void runMiscSettings(Settings* settings);

// The tables of the four screens, for their tests.
struct SettingsScreen;
extern const SettingsScreen SCREEN_SETTINGS_SCREEN;
extern const SettingsScreen NETWORK_SETTINGS_SCREEN;
extern const SettingsScreen FONT_SETTINGS_SCREEN;
extern const SettingsScreen MISC_SETTINGS_SCREEN;
