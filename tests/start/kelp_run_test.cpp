// The built launcher run as a user runs it: headless on a console folder, driven by a pad script.
#include <string>
#include <vector>

#include "tests/common/program_run.h"
#include "tests/config/temp_console.h"

namespace {

class KelpRunTest : public TempConsole {
 protected:
  // Runs kelp on the test's console; the exit status, with what it printed in *output.
  int runKelp(const std::string& script, std::string* output, const std::string& console = "",
              const std::vector<std::string>& startArgs = {"mc0:/BOOT/KELP.ELF"}) {
    writeHostFile("run.pad", script);
    ProgramRun run = runProgram(folder.string(), std::string(KELP_BUILD_DIR) + "/kelp",
                                {"--console", console.empty() ? folder.string() : console, "--headless",
                                 "--pad-script", (folder / "run.pad").string()},
                                startArgs);
    *output = run.output;
    return run.status;
  }
};

TEST_F(KelpRunTest, StartsReadsTheConfigurationAndEndsWithTheScript) {
  makeHostFolder("mc0/BOOT");
  // A file without a version: start-up's configuration load empties it, which shows it was read.
  writeHostFile("mc0/BOOT/KELP.CNF", "timeout=3\r\n");
  writeHostFile("cdrom/DATA.BIN", "disc");  // an empty tray would put "No Disc" on the status line
  std::string errors;
  const std::string texts = (folder / "first.txt").string();
  EXPECT_EQ(
      runKelp("# a short run\nwait 2\ntext " + texts + "\npress CIRCLE\n\nhold DOWN+CROSS 30\n", &errors), 0)
      << errors;
  // The launcher's status line carries start-up's configuration report.
  EXPECT_NE(readHostFile("first.txt").find(" Initialize Config (mc0:/BOOT/KELP.CNF)\n"), std::string::npos);
  EXPECT_TRUE(hostFileExists("mc0/BOOT/KELP.CNF"));
  EXPECT_EQ(readHostFile("mc0/BOOT/KELP.CNF"), "");
}

// Start-up finds the configuration where its boot device says: from USB the drivers are loaded
// before the search, so the program's own folder on mass: is read.
TEST_F(KelpRunTest, ConfigurationIsReadFromThePlaceOfTheBootDevice) {
  const struct {
    std::vector<std::string> startArgs;
    const char* file;
    const char* report;
  } cases[] = {
      {{"mass:/APPS/KELP.ELF"}, "mass/APPS/KELP.CNF", "Load Config (mass:/APPS/KELP.CNF)"},
      {{"cdrom0:\\KELP.ELF;1"}, "cdrom/KELP.CNF", "Load Config (cdrom0:\\KELP.CNF;1)"},
      {{"mc1:/APPS/KELP.ELF"}, "mc1/SYS-CONF/KELP.CNF", "Load Config (mc1:/SYS-CONF/KELP.CNF)"},
      {{}, "mc0/SYS-CONF/KELP.CNF", "Load Config (mc0:/SYS-CONF/KELP.CNF)"},
      {{"mass:/APPS/KELP.ELF", "x"}, "mc0/MORVENT/KELP.CNF", "Load Config (mc0:/MORVENT/KELP.CNF)"},
  };
  writeHostFile("cdrom/DATA.BIN", "disc");  // an empty tray would put "No Disc" on the status line
  const std::string texts = (folder / "first.txt").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeHostFile(c.file, "cnf_version=2\r\n");
    std::string errors;
    EXPECT_EQ(runKelp("wait 2\ntext " + texts + "\n", &errors, "", c.startArgs), 0) << errors;
    std::string shown = readHostFile("first.txt");
    EXPECT_NE(shown.find(std::string(" ") + c.report + "\n"), std::string::npos) << shown;
    std::filesystem::remove(folder / c.file);
  }
}

TEST_F(KelpRunTest, RunsOnTheDemoConsoleAndKeepsItsConfiguration) {
  const std::filesystem::path demo = std::filesystem::path(KELP_BUILD_DIR) / "console";
  const std::filesystem::path config = demo / "mc0" / "SYS-CONF" / "KELP.CNF";
  ASSERT_TRUE(std::filesystem::exists(config)) << "the build creates the demo console";
  const std::string before = readWholeFile(config);
  std::string errors;
  const std::string texts = (folder / "first.txt").string();
  EXPECT_EQ(runKelp("wait 2\ntext " + texts + "\nwait 1\n", &errors, demo.string()), 0) << errors;
  EXPECT_NE(readHostFile("first.txt").find(" Load Config (mc0:/SYS-CONF/KELP.CNF)\n"), std::string::npos);
  // A version-2 file is read and left as it is (any other would have been emptied).
  EXPECT_EQ(readWholeFile(config), before);
  EXPECT_EQ(before.substr(0, 15), "cnf_version=2\r\n");
}

TEST_F(KelpRunTest, MalformedScriptLineStopsTheRunNamingTheLine) {
  std::string errors;
  EXPECT_NE(runKelp("wait 5\n\njump CIRCLE\nwait 5\n", &errors), 0);
  EXPECT_NE(errors.find('3'), std::string::npos) << errors;
  EXPECT_NE(errors.find("jump"), std::string::npos) << errors;
}

}  // namespace
