// For now the menu closes at once, as a CANCEL with nothing changed: settings and status stay.
#include "config/settings_menu.h"

void runSettingsMenu(char* status) {
  (void)status;
}
