// Linked into every test program. Code under test may end the process (a pad script that has run
// out exits 0, as the console's program would): inside a test that would end the whole program as
// a success with the rest of the test unrun, so an exit while a test runs is reported and fails.
// Death tests, which expect their child to exit, are left alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

void refuseExitInsideTest() {
  if (::testing::internal::InDeathTestChild()) return;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  std::fprintf(stderr, "%s.%s: the process exited in the middle of the test\n", test->test_suite_name(),
               test->name());
  std::_Exit(1);
}

const int exitGuard = std::atexit(refuseExitInsideTest);

}  // namespace
