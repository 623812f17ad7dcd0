// The pad library over the host's input sources: the pad script (headless runs and tests) or the
// window's keyboard and game controllers.
#include "platform/pad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/console_state.h"
#include "platform/host_only.h"
#include "platform/iop.h"
#include "platform/kernel.h"
#include "platform/scripts/capture.h"
#include "platform/scripts/pad_script.h"
#include "platform/video/gs_output.h"
#include "platform/video/window.h"

namespace {

constexpr int PAD_READING_BYTES = 8;
constexpr u8 PAD_MODE_DUALSHOCK_REPORT = 0x73;  // analog controller, 3 half-words of data
constexpr u8 PAD_STICK_CENTRE = 0x80;
constexpr long PAD_SCRIPT_COUNT_MAX = 100000000;

enum PadStepKind { STEP_READINGS, STEP_SNAP, STEP_TEXT };

struct PadStep {
  PadStepKind kind = STEP_READINGS;
  u16 buttons = 0;
  long count = 0;
  std::string file;
};

struct PadScript {
  bool loaded = false;
  std::vector<PadStep> steps;
  size_t step = 0;
  long used = 0;         // readings given from the current step
  std::string resumeAt;  // a position handed over by the previous program image
  bool ranOut = false;   // a reading was asked past the last step (the program then ends)
};

struct PadButtonName {
  const char* name;
  u16 bit;
};

constexpr PadButtonName PAD_BUTTON_NAMES[] = {
    {"SELECT", PAD_SELECT},
    {"L3", PAD_L3},
    {"R3", PAD_R3},
    {"START", PAD_START},
    {"UP", PAD_UP},
    {"RIGHT", PAD_RIGHT},
    {"DOWN", PAD_DOWN},
    {"LEFT", PAD_LEFT},
    {"L2", PAD_L2},
    {"R2", PAD_R2},
    {"L1", PAD_L1},
    {"R1", PAD_R1},
    {"TRIANGLE", PAD_TRIANGLE},
    {"CIRCLE", PAD_CIRCLE},
    {"CROSS", PAD_CROSS},
    {"SQUARE", PAD_SQUARE},
};

PadScript padScript;
u16 (*windowPadSource)() = nullptr;
bool padPortOpen = false;

bool parseButtons(const std::string& text, u16* buttons) {
  *buttons = 0;
  std::string rest = text;
  while (true) {
    size_t plus = rest.find('+');
    std::string name = rest.substr(0, plus);
    bool found = false;
    for (const PadButtonName& button : PAD_BUTTON_NAMES) {
      if (name == button.name) {
        *buttons |= button.bit;
        found = true;
      }
    }
    if (!found) return false;
    if (plus == std::string::npos) return true;
    rest = rest.substr(plus + 1);
  }
}

bool parseCount(const std::string& text, long* count) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return false;
  *count = std::strtol(text.c_str(), nullptr, 10);
  return *count <= PAD_SCRIPT_COUNT_MAX;
}

// One script line into steps; false when it is malformed.
bool parsePadLine(const std::string& line, std::vector<PadStep>* steps) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  std::vector<std::string> args;
  for (std::string word; words >> word;) args.push_back(word);
  PadStep step;
  if (command == "wait" && args.size() == 1 && parseCount(args[0], &step.count)) {
    steps->push_back(step);
    return true;
  }
  if (command == "hold" && args.size() == 2 && parseButtons(args[0], &step.buttons) &&
      parseCount(args[1], &step.count)) {
    steps->push_back(step);
    return true;
  }
  if (command == "press" && args.size() == 1 && parseButtons(args[0], &step.buttons)) {
    step.count = 1;
    steps->push_back(step);
    steps->push_back(PadStep{STEP_READINGS, 0, 1, {}});
    return true;
  }
  if ((command == "snap" || command == "text") && args.size() == 1) {
    step.kind = command == "snap" ? STEP_SNAP : STEP_TEXT;
    step.file = args[0];
    steps->push_back(step);
    return true;
  }
  return false;
}

void runCaptureStep(const PadStep& step) {
  int result =
      step.kind == STEP_SNAP ? saveDisplayedPicture(step.file.c_str()) : saveScreenText(step.file.c_str());
  if (result < 0) std::fprintf(stderr, "pad script: %s could not be written\n", step.file.c_str());
}

// The next reading of the script; at its end the program ends with status 0.
u16 readScriptButtons() {
  while (padScript.step < padScript.steps.size()) {
    const PadStep& step = padScript.steps[padScript.step];
    if (step.kind != STEP_READINGS) {
      ++padScript.step;
      runCaptureStep(step);
      continue;
    }
    if (padScript.used < step.count) {
      ++padScript.used;
      u16 buttons = step.buttons;
      if (padScript.used >= step.count) {
        ++padScript.step;
        padScript.used = 0;
      }
      return buttons;
    }
    ++padScript.step;
    padScript.used = 0;
  }
  padScript.ranOut = true;
  exitProgram(0);
}

// The start-up sets up the pad before the screen, and the window (the pad's source when there is no
// script) opens with the screen: a windowed run opens it as soon as the pad is looked at, or the
// start-up would wait for a controller forever.
// The source of the pad's buttons without a script: the one set, else the window once it opened.
u16 (*findButtonSource())() {
  if (windowPadSource != nullptr) return windowPadSource;
  return isWindowPadSource() ? readWindowButtons : nullptr;
}

bool hasInputSource() {
  if (!padScript.loaded && findButtonSource() == nullptr && !hostOptions.headless) openOutput();
  return padScript.loaded || findButtonSource() != nullptr;
}

bool isPadUsable(int port, int slot) {
  return port == 0 && slot == 0 && consoleState.open && isIopServiceReady(IOP_SERVICE_PAD);
}

}  // namespace

std::string findPadScriptPosition() {
  return std::to_string(padScript.step) + ":" + std::to_string(padScript.used);
}

bool hasPadScriptRunOut() {
  return padScript.ranOut;
}

void restorePadScriptPosition(const std::string& position) {
  padScript.resumeAt = position;
}

int loadPadScript(const std::string& path, std::string* error) {
  std::string resumeAt = padScript.resumeAt;
  padScript = PadScript();
  if (path.empty()) return 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error != nullptr) *error = "pad script " + path + ": cannot be read";
    return -1;
  }
  std::vector<PadStep> steps;
  int lineNumber = 0;
  std::string line;
  bool malformed = false;
  // Lines of any length, NUL bytes kept (a line holding one is malformed).
  while (!malformed && std::getline(file, line)) {
    ++lineNumber;
    while (!line.empty() &&
           (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    size_t first = line.find_first_not_of(" \t");
    bool ignored = first == std::string::npos || line[first] == '#';
    if (!ignored && (line.find('\0') != std::string::npos || !parsePadLine(line, &steps))) {
      if (error != nullptr)
        *error = path + ":" + std::to_string(lineNumber) + ": malformed pad script line: " + line;
      malformed = true;
    }
  }
  if (malformed) return -1;
  padScript.loaded = true;
  padScript.steps = steps;
  if (!resumeAt.empty()) {
    size_t colon = resumeAt.find(':');
    padScript.step = std::min<size_t>(std::strtoul(resumeAt.c_str(), nullptr, 10), steps.size());
    padScript.used = colon == std::string::npos ? 0 : std::strtol(resumeAt.c_str() + colon + 1, nullptr, 10);
  }
  return 0;
}

void setWindowPadSource(u16 (*readButtons)()) {
  windowPadSource = readButtons;
}

int initPadLibrary() {
  return consoleState.open && isIopServiceReady(IOP_SERVICE_PAD) ? 1 : 0;
}

int openPadPort(int port, int slot, void* dataArea) {
  if (!isPadUsable(port, slot) || dataArea == nullptr) return 0;
  padPortOpen = true;
  return 1;
}

int closePadPort(int port, int slot) {
  if (port != 0 || slot != 0 || !padPortOpen) return 0;
  padPortOpen = false;
  return 1;
}

int readPadState(int port, int slot) {
  return isPadUsable(port, slot) && hasInputSource() ? PAD_STATE_STABLE : PAD_STATE_DISCONNECT;
}

int readPadData(int port, int slot, u8* data) {
  if (data == nullptr || !isPadUsable(port, slot) || !hasInputSource()) return 0;
  u16 buttons = padScript.loaded ? readScriptButtons() : findButtonSource()();
  u16 report = static_cast<u16>(~buttons);
  data[0] = 0;
  data[1] = PAD_MODE_DUALSHOCK_REPORT;
  data[2] = static_cast<u8>(report & 0xFF);
  data[3] = static_cast<u8>(report >> 8);
  std::memset(data + 4, PAD_STICK_CENTRE, PAD_READING_BYTES - 4);
  return PAD_READING_BYTES;
}

int queryPadMode(int port, int slot, int info, int index) {
  if (!isPadUsable(port, slot) || info != PAD_MODE_TABLE) return 0;
  if (index == -1) return 1;  // a DualShock's mode table holds one entry
  return index == 0 ? PAD_TYPE_DUALSHOCK : 0;
}

int setPadMainMode(int port, int slot, int mode, int) {
  if (!isPadUsable(port, slot) || (mode != 0 && mode != PAD_MMODE_DUALSHOCK)) return 0;
  return 1;
}
