// Temporary: replaced by the console folder and pad script implementation.
#include "platform/console.h"

int openConsole(const std::string&) { return 0; }
std::string readConsoleSetting(const std::string&) { return {}; }
int loadPadScript(const std::string&, std::string*) { return 0; }
