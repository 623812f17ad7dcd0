// The settings menu: edits every setting on screen, then keeps the changes (saved to the
// configuration file) or throws them away, and the button settings screen of the launcher entries.
#pragma once

#include "config/settings.h"
#include "start/netconfig.h"

// While the menu is open: the record that was in force when it opened (currentSettings is the copy
// being edited). Null otherwise.
extern Settings* backupSettings;

// Shown on the launcher's status line when the menu cannot open for want of memory.
constexpr const char* SETTINGS_NO_MEMORY = "CONFIG: not enough memory";

// Runs the menu until OK or CANCEL; leaves its report in status (STATUS_TEXT_SIZE bytes).
void runSettingsMenu(char* status);
// Edits the thirteen launcher entries of settings until the user leaves.
void runButtonSettings(Settings* settings);

// The menu's steps. Opening swaps copy (a fresh record, or null when none could be allocated) in for
// currentSettings and keeps the network texts; false, with status telling why, when copy is null.
bool openSettingsEdit(Settings* copy, char* status);
// OK: the edited record stays, the old one goes, the file is written; the report goes to status.
void keepSettingsEdit(char* status);
// CANCEL: the old record and the network texts come back and are applied again; status is emptied.
void cancelSettingsEdit(char* status);

// The rows of the menu that close it.
constexpr int SETTINGS_MENU_OK = 5;
constexpr int SETTINGS_MENU_CANCEL = 6;

// The tables of the menu and of the button settings, for their tests.
struct SettingsScreen;
extern const SettingsScreen SETTINGS_MENU_SCREEN;
extern const SettingsScreen BUTTON_SETTINGS_SCREEN;

// Loads the record's two fonts (the built-in font where one cannot be loaded) and gives the text
// layout its six spacing parameters.
void applyFontSettings(const Settings& settings);
