// The host window and the pacing of vertical blanks. The window opens, unless the host runs headless,
// at whichever comes first: the video mode call, the first look at the pads with no pad script, or
// the first vertical blank; when no display can be opened the host carries on headless. SDL is
// loaded only then, so headless runs and the loader stage never load it or the libraries it needs.
#include "platform/video/window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/console_lock.h"
#include "platform/base/console_state.h"
#include "platform/kernel.h"
#include "platform/pad.h"
#include "platform/typing.h"
#include "platform/video/gs_host.h"
#include "platform/video/gs_output.h"
#include "platform/video/notice_picture.h"

#ifdef KELP_WINDOW
#include <SDL.h>
#include <dlfcn.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct WindowState {
  bool tried = false;
  bool open = false;
  bool padSource = false;     // a window opened: its keyboard and controllers are the pad's source
  u16 keyButtons = 0;         // held on the keyboard
  u16 controllerButtons = 0;  // held on the game controllers as of the last vertical blank
  u16 pressed = 0;            // pressed since the last pad read, released or not
  bool typing = false;        // the on-screen keyboard is open: printable keys type
  std::deque<int> typed;      // typed since typing was turned on, not yet read
  Clock::time_point nextFrame{};
#ifdef KELP_WINDOW
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<u8> rgb;  // the picture converted for the texture
  bool shown = false;   // a picture is on the window and shownSignature names it
  u64 shownSignature = 0;
#endif
};

WindowState& windowState() {
  static WindowState state;
  return state;
}

#ifdef KELP_WINDOW

// The SDL functions the window calls, looked up in the library when the window opens.
// clang-format off
#define KELP_SDL_FUNCTIONS(X)                                                                      \
  X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_GetCurrentVideoDriver) X(SDL_CreateWindow)         \
  X(SDL_DestroyWindow) X(SDL_CreateRenderer) X(SDL_DestroyRenderer) X(SDL_CreateTexture)          \
  X(SDL_DestroyTexture) X(SDL_UpdateTexture) X(SDL_RenderClear) X(SDL_RenderCopy)                 \
  X(SDL_RenderPresent) X(SDL_PollEvent) X(SDL_NumJoysticks) X(SDL_IsGameController)               \
  X(SDL_GameControllerOpen) X(SDL_GameControllerFromInstanceID) X(SDL_JoystickGetDeviceInstanceID) \
  X(SDL_GameControllerGetButton) X(SDL_GameControllerGetAxis) X(SDL_GetDisplayUsableBounds)       \
  X(SDL_RenderSetLogicalSize) X(SDL_SetWindowFullscreen) X(SDL_GetWindowFlags) X(SDL_SetWindowTitle) \
  X(SDL_SetWindowMinimumSize) X(SDL_StartTextInput) X(SDL_StopTextInput)          \
  X(SDL_Delay) X(SDL_SetRenderDrawColor)
// clang-format on

struct SdlLibrary {
  void* handle = nullptr;
#define KELP_SDL_POINTER(name) decltype(&::name) name = nullptr;
  KELP_SDL_FUNCTIONS(KELP_SDL_POINTER)
#undef KELP_SDL_POINTER
};

SdlLibrary sdl;

constexpr const char* SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

// Loads SDL once; false (with a message) when it is not installed or lacks a function.
bool loadSdl() {
  if (sdl.handle != nullptr) return true;
  void* handle = ::dlopen(SDL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "kelp: no window library (%s); running headless\n", ::dlerror());
    return false;
  }
  SdlLibrary loaded;
  const char* missing = nullptr;
#define KELP_SDL_LOOKUP(name)                                                    \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(::dlsym(handle, #name)); \
  if (loaded.name == nullptr && missing == nullptr) missing = #name;
  KELP_SDL_FUNCTIONS(KELP_SDL_LOOKUP)
#undef KELP_SDL_LOOKUP
  if (missing != nullptr) {
    std::fprintf(stderr, "kelp: %s lacks %s; running headless\n", SDL_LIBRARY_NAME, missing);
    ::dlclose(handle);
    return false;
  }
  loaded.handle = handle;
  sdl = loaded;
  return true;
}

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
  if (state.texture) sdl.SDL_DestroyTexture(state.texture);
  if (state.renderer) sdl.SDL_DestroyRenderer(state.renderer);
  if (state.window) sdl.SDL_DestroyWindow(state.window);
  state.texture = nullptr;
  state.renderer = nullptr;
  state.window = nullptr;
  state.open = false;
  sdl.SDL_Quit();
}

bool openWindow(WindowState& state) {
  if (sdl.SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "kelp: no display (%s); running headless\n", sdl.SDL_GetError());
    return false;
  }
  // With no display SDL falls back to drivers that show nothing; that is no window either.
  const char* driver = sdl.SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    std::fprintf(stderr, "kelp: no display; running headless\n");
    sdl.SDL_Quit();
    return false;
  }
  int scale = hostOptions.scale;
  if (scale <= 0) {
    SDL_Rect usable{0, 0, TV_WIDTH, TV_HEIGHT};
    scale = sdl.SDL_GetDisplayUsableBounds(0, &usable) == 0 ? findFittingScale(usable.w, usable.h) : 1;
  }
  state.window = sdl.SDL_CreateWindow("Kelp", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      TV_WIDTH * scale, TV_HEIGHT * scale, SDL_WINDOW_RESIZABLE);
  if (state.window) state.renderer = sdl.SDL_CreateRenderer(state.window, -1, 0);
  // Whatever the window's size, the picture keeps its aspect, bars filling the rest.
  if (state.renderer && sdl.SDL_RenderSetLogicalSize(state.renderer, TV_WIDTH, TV_HEIGHT) != 0) {
    sdl.SDL_DestroyRenderer(state.renderer);
    state.renderer = nullptr;
  }
  if (state.renderer) {
    state.texture = sdl.SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                          TV_WIDTH, TV_HEIGHT);
  }
  if (state.texture == nullptr) {
    std::fprintf(stderr, "kelp: cannot open a window (%s); running headless\n", sdl.SDL_GetError());
    closeWindow(state);
    return false;
  }
  sdl.SDL_SetWindowMinimumSize(state.window, TV_WIDTH / 4, TV_HEIGHT / 4);
  sdl.SDL_StopTextInput();
  for (int i = 0; i < sdl.SDL_NumJoysticks(); ++i) {
    if (sdl.SDL_IsGameController(i)) sdl.SDL_GameControllerOpen(i);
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

u16 controllerButton(int button) {
  for (const ControllerBinding& binding : CONTROLLER_MAP) {
    if (binding.button == button) return binding.padButton;
  }
  return 0;
}

u16 readControllers() {
  u16 buttons = 0;
  for (int i = 0; i < sdl.SDL_NumJoysticks(); ++i) {
    SDL_GameController* controller =
        sdl.SDL_GameControllerFromInstanceID(sdl.SDL_JoystickGetDeviceInstanceID(i));
    if (controller == nullptr) continue;
    for (const ControllerBinding& binding : CONTROLLER_MAP) {
      if (sdl.SDL_GameControllerGetButton(controller, binding.button)) buttons |= binding.padButton;
    }
    if (sdl.SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > TRIGGER_PRESSED)
      buttons |= PAD_L2;
    if (sdl.SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > TRIGGER_PRESSED)
      buttons |= PAD_R2;
  }
  return buttons;
}

void toggleFullScreen(WindowState& state) {
  bool full = (sdl.SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  sdl.SDL_SetWindowFullscreen(state.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  state.shown = false;
}

// While typing, the keys that type are no pad buttons (their characters come as text input).
int findTypedKey(SDL_Keycode key) {
  if (key == SDLK_BACKSPACE) return TYPED_BACKSPACE;
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return TYPED_ENTER;
  if (key == SDLK_ESCAPE) return TYPED_ESCAPE;
  if (key == SDLK_LEFT) return TYPED_LEFT;
  if (key == SDLK_RIGHT) return TYPED_RIGHT;
  return 0;
}

bool isTypingKey(SDL_Keycode key) {
  return findTypedKey(key) != 0 || (key >= 0x20 && key < 0x7F);
}

void pumpEvents(WindowState& state) {
  SDL_Event event;
  while (sdl.SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        closeWindow(state);
        std::exit(0);
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_F11) {
          if (event.key.repeat == 0) toggleFullScreen(state);
          break;
        }
        if (state.typing && isTypingKey(event.key.keysym.sym)) {
          int typed = findTypedKey(event.key.keysym.sym);
          if (typed != 0) noteWindowTyping(typed);
          break;
        }
        if (event.key.keysym.sym == SDLK_ESCAPE) {
          closeWindow(state);
          std::exit(0);
        }
        noteWindowKey(keyButton(event.key.keysym.sym), true);
        break;
      case SDL_KEYUP:
        noteWindowKey(keyButton(event.key.keysym.sym), false);
        break;
      case SDL_TEXTINPUT:
        // UTF-8: only the ASCII characters can be on the on-screen keyboard.
        for (const char* c = event.text.text; *c != '\0'; ++c) {
          if (*c >= 0x20 && *c < 0x7F) noteWindowTyping(*c);
        }
        break;
      case SDL_CONTROLLERBUTTONDOWN:
        // Held buttons are read below; a tap between two reads is kept here.
        state.pressed |= controllerButton(event.cbutton.button);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        sdl.SDL_GameControllerOpen(event.cdevice.which);
        break;
      case SDL_WINDOWEVENT:
        // Keys released while another window has the focus never reach this one.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) state.keyButtons = 0;
        // The window's contents may be gone: show the picture again even when it has not changed.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SHOWN)
          state.shown = false;
        break;
      default:
        break;
    }
  }
  state.controllerButtons = readControllers();
}

// A picture equal to the one on the window is not converted, uploaded or presented again.
void showPicture(WindowState& state) {
  u64 signature = 0;
  bool known = findDisplayedSignature(&signature);
  if (known && state.shown && signature == state.shownSignature) return;
  renderDisplayedPicture(&state.rgb);
  sdl.SDL_UpdateTexture(state.texture, nullptr, state.rgb.data(), TV_WIDTH * 3);
  sdl.SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
  sdl.SDL_RenderClear(state.renderer);
  sdl.SDL_RenderCopy(state.renderer, state.texture, nullptr, nullptr);
  sdl.SDL_RenderPresent(state.renderer);
  state.shown = known;
  state.shownSignature = signature;
}

// How long the notice of a failure stays up unless a key or the window's close ends it.
constexpr int FAILURE_NOTICE_MS = 5000;

// The window of a failure notice: its title and a picture say why, until a key or the time is up.
void showFailureWindow(const std::string& reason) {
  WindowState state;
  if (!loadSdl() || !openWindow(state)) return;
  std::string title = "Kelp: " + reason;
  sdl.SDL_SetWindowTitle(state.window, title.c_str());
  renderNoticePicture(
      {"The host cannot run what was started:", "", reason, "", "(any key closes this window)"},
      hostOptions.consoleFolder + "/rom0/KROM", &state.rgb);
  for (int waited = 0; waited < FAILURE_NOTICE_MS; waited += 50) {
    sdl.SDL_UpdateTexture(state.texture, nullptr, state.rgb.data(), TV_WIDTH * 3);
    sdl.SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
    sdl.SDL_RenderClear(state.renderer);
    sdl.SDL_RenderCopy(state.renderer, state.texture, nullptr, nullptr);
    sdl.SDL_RenderPresent(state.renderer);
    SDL_Event event;
    bool done = false;
    while (sdl.SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN || event.type == SDL_CONTROLLERBUTTONDOWN)
        done = true;
      if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F11) {
        toggleFullScreen(state);
        done = false;
      }
    }
    if (done) break;
    sdl.SDL_Delay(50);
  }
  closeWindow(state);
}

#endif

std::string notedFailure;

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
  if (!hostOptions.headless && loadSdl() && openWindow(state)) {
    trackDisplayedPicture(true);
    state.padSource = true;
  }
#endif
  state.nextFrame = Clock::now();
}

void waitForVerticalBlank() {
  WindowState& state = windowState();
  openOutput();
  if (!state.open) {
    lendConsoleBriefly();
    return;
  }
#ifdef KELP_WINDOW
  showPicture(state);
  pumpEvents(state);
#endif
  state.nextFrame += frameTime();
  Clock::time_point now = Clock::now();
  // After a long stall (a slow copy) start counting afresh instead of hurrying to catch up.
  if (state.nextFrame < now - frameTime() * 4) state.nextFrame = now;
  sleepLendingConsole(state.nextFrame);
}

void noteWindowKey(u16 button, bool down) {
  WindowState& state = windowState();
  if (down) {
    state.keyButtons |= button;
    state.pressed |= button;
  } else {
    state.keyButtons &= static_cast<u16>(~button);
  }
}

void noteWindowTyping(int typed) {
  WindowState& state = windowState();
  if (state.typing) state.typed.push_back(typed);
}

void setHostTyping(bool on) {
  WindowState& state = windowState();
  // Typing comes only from a window the user types into; a pad script alone drives a scripted run.
  on = on && hostOptions.padScript.empty();
  state.typed.clear();
  if (on == state.typing) return;
  state.typing = on;
#ifdef KELP_WINDOW
  if (state.open && on)
    sdl.SDL_StartTextInput();
  else if (state.open)
    sdl.SDL_StopTextInput();
#endif
}

int readTypedKey() {
  WindowState& state = windowState();
  if (state.typed.empty()) return 0;
  int typed = state.typed.front();
  state.typed.pop_front();
  return typed;
}

int findFittingScale(int width, int height) {
  // Room for a title bar and a panel, which the usable area may not leave out.
  constexpr int DECORATION_HEIGHT = 64;
  constexpr int MAX_SCALE = 8;
  int scale = 1;
  while (scale < MAX_SCALE && TV_WIDTH * (scale + 1) <= width &&
         TV_HEIGHT * (scale + 1) + DECORATION_HEIGHT <= height)
    ++scale;
  return scale;
}

bool isWindowPadSource() {
  return windowState().padSource;
}

u16 readWindowButtons() {
  WindowState& state = windowState();
  u16 buttons = state.keyButtons | state.controllerButtons | state.pressed;
  state.pressed = 0;
  return buttons;
}

void showHostFailure(const std::string& reason) {
  std::fprintf(stderr, "kelp: %s\n", reason.c_str());
  std::fflush(stderr);
#ifdef KELP_WINDOW
  // Only where the user looks at a window: not headless, not a run a pad script drives.
  if (!hostOptions.headless && hostOptions.padScript.empty()) {
    WindowState& state = windowState();
    if (state.open) closeWindow(state);
    showFailureWindow(reason);
  }
#endif
}

void noteHostFailure(const std::string& reason) {
  notedFailure = reason;
}

void showNotedHostFailure() {
  if (notedFailure.empty()) return;
  std::string reason = notedFailure;
  notedFailure.clear();
  showHostFailure(reason);
}
