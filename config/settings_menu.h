// The settings menu: edits every setting on screen, then keeps the changes (saved to the
// configuration file) or throws them away.
#pragma once

// Runs the menu until OK or CANCEL; leaves its report in status (STATUS_TEXT_SIZE bytes).
void runSettingsMenu(char* status);
