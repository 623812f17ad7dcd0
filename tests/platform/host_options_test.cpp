#include "platform/session/host_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/session/user_console.h"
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

// Sets an environment variable for one test and puts the old value back after it.
struct ScopedVariable {
  std::string name;
  bool had = false;
  std::string old;
  ScopedVariable(const char* variable, const char* value) : name(variable) {
    const char* was = std::getenv(variable);
    had = was != nullptr;
    if (had) old = was;
    if (value == nullptr)
      unsetenv(variable);
    else
      setenv(variable, value, 1);
  }
  ~ScopedVariable() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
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

// The desktop's base-directory rules: an absolute XDG_DATA_HOME, else HOME's .local/share.
TEST_F(HostOptionsTest, UserConsoleLivesInTheDesktopDataFolder) {
  struct Case {
    const char* data;
    const char* home;
    const char* folder;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/kelp/console"},
      {nullptr, "/home/u", "/home/u/.local/share/kelp/console"},
      {"", "/home/u", "/home/u/.local/share/kelp/console"},
      {"relative/data", "/home/u", "/home/u/.local/share/kelp/console"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data ? c.data : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    ScopedVariable data("XDG_DATA_HOME", c.data);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(findUserConsoleFolder(), c.folder);
  }
}

// The first run makes the user's console from the demo console; later ones (and a demo console
// made again by a build) leave it as the user left it.
TEST_F(HostOptionsTest, UserConsoleIsMadeOnceFromTheDemoAndThenKept) {
  const std::filesystem::path demo = folder / "build/console";
  writeText(demo / "console.ini", "# demo\n");
  writeText(demo / "mc0/SYS-CONF/KELP.CNF", "cnf_version=2\r\ntimeout=10\r\n");
  std::filesystem::create_directories(demo / "rom0");
  ScopedVariable data("XDG_DATA_HOME", (folder / "data").c_str());
  const std::string user = findUserConsoleFolder();
  ASSERT_EQ(user, (folder / "data/kelp/console").string());

  ASSERT_EQ(makeUserConsole(user, demo.string()), 0);
  EXPECT_EQ(readText(user + "/mc0/SYS-CONF/KELP.CNF"), "cnf_version=2\r\ntimeout=10\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(user + "/rom0"));
  // Only the console is left in the data folder, no partial copy beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "data/kelp"), {}), 1);

  writeText(user + "/mc0/SYS-CONF/KELP.CNF", "cnf_version=2\r\ntimeout=3\r\n");
  writeText(demo / "mc0/SYS-CONF/KELP.CNF", "cnf_version=2\r\ntimeout=99\r\n");
  ASSERT_EQ(makeUserConsole(user, demo.string()), 0);
  EXPECT_EQ(readText(user + "/mc0/SYS-CONF/KELP.CNF"), "cnf_version=2\r\ntimeout=3\r\n");

  // Without --console the host opens it; with --console the folder named.
  ASSERT_EQ(openConsole(""), 0);
  EXPECT_EQ(hostOptions.consoleFolder, user);
  ASSERT_EQ(openConsole(demo.string()), 0);
  EXPECT_EQ(hostOptions.consoleFolder, demo.string());

  // No demo console to make it from: said, and nothing made.
  ScopedVariable other("XDG_DATA_HOME", (folder / "other").c_str());
  EXPECT_LT(makeUserConsole(findUserConsoleFolder(), (folder / "none").string()), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "other/kelp/console"));
}
