#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace {

std::vector<std::string> seenArgs;

int recordArgs(int argc, char** argv) {
  seenArgs.clear();
  for (int i = 0; i < argc; ++i) seenArgs.push_back(argv[i]);
  return static_cast<int>(seenArgs.size());
}

int runWith(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runHostProgram(static_cast<int>(args.size()), argv.data(), recordArgs);
}

}  // namespace

TEST(HostOptions, StartArgumentsFollowTheSeparator) {
  EXPECT_EQ(runWith({"kelp", "--headless", "--", "mc0:/BOOT/KELP.ELF", "x"}), 2);
  EXPECT_EQ(seenArgs, (std::vector<std::string>{"mc0:/BOOT/KELP.ELF", "x"}));
  EXPECT_TRUE(hostOptions.headless);
  EXPECT_EQ(runWith({"kelp", "--headless"}), 0);
  EXPECT_TRUE(seenArgs.empty());
}

TEST(HostOptions, BadOptionsAreRefused) {
  EXPECT_EQ(runWith({"kelp", "--scale", "0"}), 2);
  EXPECT_EQ(runWith({"kelp", "--scale"}), 2);
  EXPECT_EQ(runWith({"kelp", "--bogus"}), 2);
}
