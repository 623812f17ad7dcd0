// The user's own console: where a desktop program keeps its user's data, made once from the demo
// console the build creates and never touched by a build afterwards.
#pragma once

#include <string>

// The user's console folder: $XDG_DATA_HOME/kelp/console, or ~/.local/share/kelp/console when
// XDG_DATA_HOME is unset, empty or not an absolute path (as the desktop's base-directory rules say).
// Empty when neither that nor HOME names a folder.
std::string findUserConsoleFolder();

// Makes folder a copy of the demo console when it does not exist yet; an existing one is left as it
// is. The copy is made beside it and renamed into place, so that an interrupted first run leaves no
// half console. 0, or negative with a message on standard error.
int makeUserConsole(const std::string& folder, const std::string& demo);
