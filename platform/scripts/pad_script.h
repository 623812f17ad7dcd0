// The pad script that drives the pads in headless runs and tests (the host side of the pad library).
#pragma once

#include <string>

// Loads a pad script; on a malformed line returns negative and sets *error to a message that
// names the line. An empty path means no script.
int loadPadScript(const std::string& path, std::string* error);

// Whether the program asked the script for a reading past its end (and so is ending with status 0).
bool hasPadScriptRunOut();

// The pad script's position as a text, for the hand-over, and its restoration in the next image
// (applied when the script is loaded).
std::string findPadScriptPosition();
void restorePadScriptPosition(const std::string& position);
