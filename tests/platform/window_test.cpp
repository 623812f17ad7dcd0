// The window's pad read: held keys and taps shorter than a frame.
#include "platform/video/window.h"
#include "platform/pad.h"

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
       {{{PAD_CIRCLE, true}, {PAD_CIRCLE, false}}, {}},
       {PAD_CIRCLE, 0}},
      {"a key held over three reads",
       {{{PAD_UP, true}}, {}, {{PAD_UP, false}}},
       {PAD_UP, PAD_UP, 0}},
      {"a tap while another key is held",
       {{{PAD_DOWN, true}, {PAD_CROSS, true}, {PAD_CROSS, false}},
        {{PAD_DOWN, false}}},
       {PAD_DOWN | PAD_CROSS, 0}},
      {"two taps of one key before a read",
       {{{PAD_START, true},
         {PAD_START, false},
         {PAD_START, true},
         {PAD_START, false}},
        {}},
       {PAD_START, 0}},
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
