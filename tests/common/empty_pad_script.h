// For tests that drive screens in their own process. Without a pad script a headless console's pad
// reads as unplugged, and a screen that asks for a key waits for it without end (until the test's
// time-out kills it, with no word of why). A script of no readings in its place makes such a screen
// end the program at once, and the exit guard fails the test with a message.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/scripts/pad_script.h"

inline void loadEmptyPadScript() {
  std::string error;
  ASSERT_EQ(loadPadScript("/dev/null", &error), 0) << error;
}
