// Linked into every test program. Code under test may end the process (a pad script that has run
// out exits 0, as the console's program would): inside a test that would end the whole program as
// a success with the rest of the test unrun, so an exit while a test runs is reported and fails.
// Death tests, which expect their child to exit, are left alone. A pad script that ran out is named
// as the cause: a screen asked for a key the test did not give.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/scripts/pad_script.h"

namespace {

void refuseExitInsideTest() {
  if (::testing::internal::InDeathTestChild()) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  if (hasPadScriptRunOut())
    std::fprintf(stderr,
                 "%s.%s: a screen asked for more pad input than the test's pad script gives (the script "
                 "ran out and ended the program in the middle of the test)\n",
                 test->test_suite_name(), test->name());
  else
    std::fprintf(stderr, "%s.%s: the process exited in the middle of the test\n", test->test_suite_name(),
                 test->name());
  std::_Exit(1);
}

const int exitGuard = std::atexit(refuseExitInsideTest);

}  // namespace
