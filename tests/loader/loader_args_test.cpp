// The loader stage's start arguments and the host redirection of partition targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/loader_stage.h"

namespace {

// Builds argv as a main function would get it: argc counts the texts, and a null pointer follows
// them. texts is taken by value because argv needs writable characters that stay put during the
// call. A negative result must come with a non-empty reason, which is checked here for the refused
// cases.
int takeArgs(std::vector<std::string> texts, LoaderArgs* args) {
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const char* reason = "";
  int result = takeLoaderArgs(static_cast<int>(texts.size()), argv.data(), args, &reason);
  if (result < 0) {
    EXPECT_STRNE(reason, "");
  }
  return result;
}

// An empty partition still counts as an argument, so a lone target is refused while a target with
// "" passes. With a partition the target's limit drops from 255 to 127 characters.
TEST(LoaderArgs, AcceptsExactlyTwoWithinTheirLimits) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
  };
  const Case cases[] = {
      {{}, false},
      {{"mc0:/BOOT/X.ELF"}, false},
      {{"mc0:/BOOT/X.ELF", "", "extra"}, false},
      {{"mc0:/BOOT/X.ELF", ""}, true},
      {{"mc0:/" + std::string(250, 'A'), ""}, true},             // 255 characters
      {{"mc0:/" + std::string(251, 'A'), ""}, false},            // 256
      {{"pfs0:/" + std::string(121, 'A'), "hdd0:APPS"}, true},   // 127
      {{"pfs0:/" + std::string(122, 'A'), "hdd0:APPS"}, false},  // 128 on a partition
      {{"host:X.ELF", std::string(127, 'P')}, true},
      {{"host:X.ELF", std::string(128, 'P')}, false},
  };
  for (const Case& c : cases) {
    LoaderArgs args{};
    // The first case has no arguments, so c.args[0] would be out of range.
    std::string first = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(takeArgs(c.args, &args) == 0, c.accepted) << c.args.size() << " arguments, " << first.size();
    if (c.accepted) {
      EXPECT_EQ(args.target, c.args[0]);
      EXPECT_EQ(args.partition, c.args[1]);
    }
  }
}

// The cut falls after the last slash, or after the colon when there is no slash. A bare "pfs0"
// gains a colon as folder and stays unchanged as target.
TEST(LoaderArgs, PartitionTargetsAreRedirectedIntoTheirFolder) {
  struct Case {
    const char* target;
    const char* folder;
    const char* hostTarget;
  };
  const Case cases[] = {
      {"pfs0:/apps/tool/TOOL.ELF", "pfs0:/apps/tool/", "host:TOOL.ELF"},
      {"pfs0:/TOOL.ELF", "pfs0:/", "host:TOOL.ELF"},
      {"pfs0:TOOL.ELF", "pfs0:", "host:TOOL.ELF"},
      {"pfs0", "pfs0:", "pfs0"},
  };
  for (const Case& c : cases) {
    char folder[LOADER_TARGET_SIZE];
    char hostTarget[LOADER_TARGET_SIZE];
    formHostRedirection(c.target, folder, hostTarget);
    EXPECT_STREQ(folder, c.folder) << c.target;
    EXPECT_STREQ(hostTarget, c.hostTarget) << c.target;
  }
}

}  // namespace
