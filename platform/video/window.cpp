// The host window and the pacing of vertical blanks. The window opens at the first vertical blank
// unless the host runs headless; when no display can be opened the host carries on headless.
#include "platform/video/window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/pad.h"
#include "platform/session/console.h"
#include "platform/video/gs_host.h"
#include "platform/video/gs_output.h"

#ifdef KELP_WINDOW
#include <SDL.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct WindowState {
  bool tried = false;
  bool open = false;
  u16 buttons = 0;
  Clock::time_point nextFrame{};
#ifdef KELP_WINDOW
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  u16 keyButtons = 0;
  u16 controllerButtons = 0;
#endif
};

WindowState& windowState() {
  static WindowState state;
  return state;
}

#ifdef KELP_WINDOW

struct KeyBinding {
  SDL_Keycode key;
  u16 button;
};

constexpr KeyBinding KEY_MAP[] = {
    {SDLK_UP, PAD_UP},       {SDLK_DOWN, PAD_DOWN},     {SDLK_LEFT, PAD_LEFT}, {SDLK_RIGHT, PAD_RIGHT},
    {SDLK_o, PAD_CIRCLE},    {SDLK_RETURN, PAD_CIRCLE}, {SDLK_x, PAD_CROSS},   {SDLK_BACKSPACE, PAD_CROSS},
    {SDLK_s, PAD_SQUARE},    {SDLK_t, PAD_TRIANGLE},    {SDLK_q, PAD_L1},      {SDLK_e, PAD_R1},
    {SDLK_1, PAD_L2},        {SDLK_3, PAD_R2},          {SDLK_z, PAD_L3},      {SDLK_c, PAD_R3},
    {SDLK_SPACE, PAD_START}, {SDLK_TAB, PAD_SELECT},
};

struct ControllerBinding {
  SDL_GameControllerButton button;
  u16 padButton;
};

// SDL names a controller's face buttons by position: A bottom (cross), B right (circle).
constexpr ControllerBinding CONTROLLER_MAP[] = {
    {SDL_CONTROLLER_BUTTON_A, PAD_CROSS},         {SDL_CONTROLLER_BUTTON_B, PAD_CIRCLE},
    {SDL_CONTROLLER_BUTTON_X, PAD_SQUARE},        {SDL_CONTROLLER_BUTTON_Y, PAD_TRIANGLE},
    {SDL_CONTROLLER_BUTTON_BACK, PAD_SELECT},     {SDL_CONTROLLER_BUTTON_START, PAD_START},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_L3},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_R3},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_L1}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_R1},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT},
};

constexpr Sint16 TRIGGER_PRESSED = 16384;

void closeWindow(WindowState& state) {
  if (state.texture) SDL_DestroyTexture(state.texture);
  if (state.renderer) SDL_DestroyRenderer(state.renderer);
  if (state.window) SDL_DestroyWindow(state.window);
  state.texture = nullptr;
  state.renderer = nullptr;
  state.window = nullptr;
  state.open = false;
  SDL_Quit();
}

bool openWindow(WindowState& state) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "kelp: no display (%s); running headless\n", SDL_GetError());
    return false;
  }
  // With no display SDL falls back to drivers that show nothing; that is no window either.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    std::fprintf(stderr, "kelp: no display; running headless\n");
    SDL_Quit();
    return false;
  }
  int scale = hostOptions.scale > 0 ? hostOptions.scale : 1;
  state.window = SDL_CreateWindow("Kelp", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, TV_WIDTH * scale,
                                  TV_HEIGHT * scale, 0);
  if (state.window) state.renderer = SDL_CreateRenderer(state.window, -1, 0);
  if (state.renderer) {
    state.texture = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                      TV_WIDTH, TV_HEIGHT);
  }
  if (state.texture == nullptr) {
    std::fprintf(stderr, "kelp: cannot open a window (%s); running headless\n", SDL_GetError());
    closeWindow(state);
    return false;
  }
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_IsGameController(i)) SDL_GameControllerOpen(i);
  }
  state.open = true;
  return true;
}

u16 keyButton(SDL_Keycode key) {
  for (const KeyBinding& binding : KEY_MAP) {
    if (binding.key == key) return binding.button;
  }
  return 0;
}

u16 readControllers() {
  u16 buttons = 0;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
    if (controller == nullptr) continue;
    for (const ControllerBinding& binding : CONTROLLER_MAP) {
      if (SDL_GameControllerGetButton(controller, binding.button)) buttons |= binding.padButton;
    }
    if (SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > TRIGGER_PRESSED)
      buttons |= PAD_L2;
    if (SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > TRIGGER_PRESSED)
      buttons |= PAD_R2;
  }
  return buttons;
}

void pumpEvents(WindowState& state) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        closeWindow(state);
        std::exit(0);
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) {
          closeWindow(state);
          std::exit(0);
        }
        state.keyButtons |= keyButton(event.key.keysym.sym);
        break;
      case SDL_KEYUP:
        state.keyButtons &= static_cast<u16>(~keyButton(event.key.keysym.sym));
        break;
      case SDL_CONTROLLERDEVICEADDED:
        SDL_GameControllerOpen(event.cdevice.which);
        break;
      case SDL_WINDOWEVENT:
        // Keys released while another window has the focus never reach this one.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) state.keyButtons = 0;
        break;
      default:
        break;
    }
  }
  state.controllerButtons = readControllers();
  state.buttons = state.keyButtons | state.controllerButtons;
}

void showPicture(WindowState& state) {
  std::vector<u8> rgb;
  renderDisplayedPicture(&rgb);
  SDL_UpdateTexture(state.texture, nullptr, rgb.data(), TV_WIDTH * 3);
  SDL_RenderClear(state.renderer);
  SDL_RenderCopy(state.renderer, state.texture, nullptr, nullptr);
  SDL_RenderPresent(state.renderer);
}

#endif

// 50 frames a second on a PAL console, 60 otherwise.
Clock::duration frameTime() {
  int rate = isPalConsole() ? 50 : 60;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

}  // namespace

void openOutput() {
  WindowState& state = windowState();
  if (state.tried) return;
  state.tried = true;
#ifdef KELP_WINDOW
  if (!hostOptions.headless && openWindow(state)) setWindowPadSource(readWindowButtons);
#endif
  state.nextFrame = Clock::now();
}

void waitForVerticalBlank() {
  WindowState& state = windowState();
  openOutput();
  if (!state.open) return;
#ifdef KELP_WINDOW
  showPicture(state);
  pumpEvents(state);
#endif
  state.nextFrame += frameTime();
  Clock::time_point now = Clock::now();
  // After a long stall (a slow copy) start counting afresh instead of hurrying to catch up.
  if (state.nextFrame < now - frameTime() * 4) state.nextFrame = now;
  std::this_thread::sleep_until(state.nextFrame);
}

u16 readWindowButtons() {
  return windowState().buttons;
}
