// The window's pad read: held keys and taps shorter than a frame.
#include "platform/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct KeyEvent {
  u16 button;
  bool down;
};

// Key events between pad reads, and what each read gives.
struct KeyCase {
  const char* what;
  std::vector<std::vector<KeyEvent>> eventsBeforeRead;
  std::vector<u16> reads;
};

TEST(WindowButtons, EveryPressIsSeenOnceAndHeldKeysOnEveryRead) {
  const KeyCase cases[] = {
      {"a tap within one frame",
       {{{WINDOW_PAD_CIRCLE, true}, {WINDOW_PAD_CIRCLE, false}}, {}},
       {WINDOW_PAD_CIRCLE, 0}},
      {"a key held over three reads",
       {{{WINDOW_PAD_UP, true}}, {}, {{WINDOW_PAD_UP, false}}},
       {WINDOW_PAD_UP, WINDOW_PAD_UP, 0}},
      {"a tap while another key is held",
       {{{WINDOW_PAD_DOWN, true}, {WINDOW_PAD_CROSS, true}, {WINDOW_PAD_CROSS, false}},
        {{WINDOW_PAD_DOWN, false}}},
       {WINDOW_PAD_DOWN | WINDOW_PAD_CROSS, 0}},
      {"two taps of one key before a read",
       {{{WINDOW_PAD_START, true},
         {WINDOW_PAD_START, false},
         {WINDOW_PAD_START, true},
         {WINDOW_PAD_START, false}},
        {}},
       {WINDOW_PAD_START, 0}},
      {"an unbound key", {{{0, true}, {0, false}}}, {0}},
  };
  for (const KeyCase& c : cases) {
    readWindowButtons();  // nothing left from the case before
    for (size_t i = 0; i < c.reads.size(); ++i) {
      for (const KeyEvent& event : c.eventsBeforeRead[i]) noteWindowKey(event.button, event.down);
      EXPECT_EQ(readWindowButtons(), c.reads[i]) << c.what << ", read " << i + 1;
    }
  }
}

}  // namespace
