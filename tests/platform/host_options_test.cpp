#include "platform/session/host_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/console_fixture.h"

namespace {

std::vector<std::string> seenArgs;

int recordArgs(int argc, char** argv) {
  seenArgs.clear();
  for (int i = 0; i < argc; ++i) seenArgs.push_back(argv[i]);
  return static_cast<int>(seenArgs.size());
}

// Runs the host's start-up code on the fixture's console folder with these options.
int runWith(const std::string& console, std::vector<std::string> args) {
  args.insert(args.begin() + 1, {"--console", console});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runHostProgram(static_cast<int>(args.size()), argv.data(), recordArgs);
}

}  // namespace

// The options a run took stay for the tests after it unless put back.
class HostOptionsTest : public ConsoleFixture {
 protected:
  void TearDown() override {
    hostOptions = HostOptions();
    hostOptions.headless = true;
    ConsoleFixture::TearDown();
  }
};

TEST_F(HostOptionsTest, StartArgumentsFollowTheSeparator) {
  const std::string console = folder.string();
  EXPECT_EQ(runWith(console, {"kelp", "--headless", "--", "mc0:/BOOT/KELP.ELF", "x"}), 2);
  EXPECT_EQ(seenArgs, (std::vector<std::string>{"mc0:/BOOT/KELP.ELF", "x"}));
  EXPECT_TRUE(hostOptions.headless);
  EXPECT_EQ(hostOptions.consoleFolder, console);
  EXPECT_EQ(runWith(console, {"kelp", "--headless"}), 0);
  EXPECT_TRUE(seenArgs.empty());
}

TEST_F(HostOptionsTest, BadOptionsAreRefused) {
  const std::string console = folder.string();
  EXPECT_EQ(runWith(console, {"kelp", "--scale", "0"}), 2);
  EXPECT_EQ(runWith(console, {"kelp", "--scale"}), 2);
  EXPECT_EQ(runWith(console, {"kelp", "--bogus"}), 2);
}

TEST_F(HostOptionsTest, FormatCardMakesANewImageAndNeverFormatsOverOne) {
  const std::string console = folder.string();
  const std::string card = (folder / "new.ps2").string();
  seenArgs = {"not run"};
  EXPECT_EQ(runWith(console, {"kelp", "--format-card", card}), 0);
  EXPECT_EQ(std::filesystem::file_size(card), 8650752u);
  EXPECT_EQ(runWith(console, {"kelp", "--format-card", card}), 1);
  EXPECT_EQ(runWith(console, {"kelp", "--format-card", (folder / "none" / "x.ps2").string()}), 1);
  EXPECT_EQ(runWith(console, {"kelp", "--format-card"}), 2);
  EXPECT_EQ(seenArgs, std::vector<std::string>{"not run"});  // the system itself never starts
}

// A card image named on the command line that is not a file is told as what it is; the path's
// control bytes are shown escaped.
TEST_F(HostOptionsTest, ACardImageThatIsNoFileIsToldAsWhatItIs) {
  const std::string console = folder.string();
  makeHostFolder("cards/folder.ps2");
  ASSERT_EQ(::mkfifo((folder / "cards" / "fifo.ps2").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string said;
  };
  const Case cases[] = {
      {(folder / "cards" / "folder.ps2").string(), " is a folder, not a card image"},
      {(folder / "cards" / "fifo.ps2").string(), " is a FIFO, not a card image"},
      {"/dev/null", " is a device, not a card image"},
      {(folder / "cards" / "gone\x1b[2J.ps2").string(), ": no such card image"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runWith(console, {"kelp", "--mc0", test.path}), 2);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(test.said), std::string::npos) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  }
}
