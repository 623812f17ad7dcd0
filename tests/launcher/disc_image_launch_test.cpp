// The launcher with a disc image in the tray: "MISC/PS2Disc" boots the image's SYSTEM.CNF whatever its
// line ends and blanks, in the dispatch and in a real run that starts the program through the loader
// stage, and the disc watch sees an image put in place while the launcher runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/messages.h"
#include "config/settings.h"
#include "display/screen.h"
#include "launcher/launch.h"
#include "launcher/launch_paths.h"
#include "launcher/launcher.h"
#include "platform/scripts/pad_script.h"
#include "tests/common/disc_images.h"
#include "tests/common/empty_pad_script.h"
#include "tests/common/script_console.h"
#include "tests/launcher/launch_console.h"

namespace {

constexpr const char* IMAGE_COMMAND = "genisoimage -quiet -o IMAGE TREE";

// SYSTEM.CNF as discs and homebrew tools write it.
const struct {
  const char* name;
  const char* text;
} SYSTEM_CNFS[] = {
    {"CR LF", "BOOT2 = cdrom0:\\PROG.ELF;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n"},
    {"LF alone", "BOOT2 = cdrom0:\\PROG.ELF;1\nVER = 1.00\n"},
    {"no final line end", "VER = 1.00\r\nBOOT2 = cdrom0:\\PROG.ELF;1"},
    {"extra spaces", "  BOOT2    =    cdrom0:\\PROG.ELF;1   \r\n VER =  1.00 \r\n"},
};

class DiscImageLaunch : public LaunchConsole {
 protected:
  void makeDisc(const std::string& systemCnf, const std::filesystem::path& image) {
    std::filesystem::remove_all(folder / "tree");
    writeHostFile("tree/SYSTEM.CNF", systemCnf);
    writeHostFile("tree/PROG.ELF", "not read by the dispatch");
    ASSERT_TRUE(makeDiscImage(IMAGE_COMMAND, folder / "tree", image));
  }
};

class DiscImageScript : public ScriptConsole {
 protected:
  DiscImageScript() : ScriptConsole("kelp-disc-image") {}
};

}  // namespace

TEST_F(DiscImageLaunch, PS2DiscTakesTheBoot2PathFromTheImage) {
  for (const auto& cnf : SYSTEM_CNFS) {
    SCOPED_TRACE(cnf.name);
    makeDisc(cnf.text, folder / "cdrom.iso");
    statusText[0] = '\0';
    ASSERT_EQ(prepareLaunch("MISC/PS2Disc"), 1);
    EXPECT_STREQ(launchTarget, "cdrom0:\\PROG.ELF;1");
  }
}

TEST_F(DiscImageLaunch, TheDiscWatchSeesAnImagePutInPlaceWhileItRuns) {
  noDiscSeen = 0;
  watchDisc();
  EXPECT_STREQ(statusText, "No Disc");
  makeDisc(SYSTEM_CNFS[0].text, folder / "new.iso");
  std::filesystem::rename(folder / "new.iso", folder / "cdrom.iso");
  std::vector<std::string> seen;
  for (int pass = 0; pass < 200; ++pass) {
    watchDisc();
    if (seen.empty() || seen.back() != statusText) seen.push_back(statusText);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Detecting Disc", "Stop Disc"}));
  // Taken out again: the tray is open.
  std::filesystem::remove(folder / "cdrom.iso");
  watchDisc();
  EXPECT_STREQ(statusText, "No Disc");
}

TEST_F(DiscImageScript, PS2DiscStartsTheProgramOnTheImage) {
  for (const auto& cnf : SYSTEM_CNFS) {
    SCOPED_TRACE(cnf.name);
    fs::remove_all(folder / "tree");
    fs::create_directories(folder / "tree");
    writeHostFile("tree/SYSTEM.CNF", cnf.text);
    fs::copy_file(fs::path(KELP_BUILD_DIR) / "kelp", folder / "tree/PROG.ELF");
    ASSERT_TRUE(makeDiscImage(IMAGE_COMMAND, folder / "tree", folder / "console/cdrom.iso"));
    configure({"START=MISC/PS2Disc", "CROSS=MISC/INFO"});
    ASSERT_EQ(run("wait 1\npress START\nwait 1\npress CROSS\ntext info.txt\n"), 0);
    EXPECT_NE(readHostFile("run.log").find("Loading cdrom0:\\PROG.ELF;1"), std::string::npos)
        << readHostFile("run.log");
    EXPECT_TRUE(shows("info.txt", "ELF DIR     : cdrom0:"));
    EXPECT_TRUE(shows("info.txt", "BOOT        : CD_BOOT"));
  }
}

// --cdrom FILE: the image wherever it lies, handed over to the program started from it (which still
// finds the disc in the tray); what is there must be a file.
TEST_F(DiscImageScript, ACdromImageGoesWithTheHandOver) {
  fs::create_directories(folder / "tree");
  writeHostFile("tree/SYSTEM.CNF", SYSTEM_CNFS[0].text);
  fs::copy_file(fs::path(KELP_BUILD_DIR) / "kelp", folder / "tree/PROG.ELF");
  ASSERT_TRUE(makeDiscImage(IMAGE_COMMAND, folder / "tree", folder / "disc.iso"));
  configure({"START=MISC/PS2Disc"});
  writeHostFile("script.pad", "wait 1\npress START\nwait 5\ntext after.txt\n");
  const std::string kelp = std::string(KELP_BUILD_DIR) + "/kelp";
  ProgramRun run = runProgram(
      folder.string(), kelp,
      {"--console", "console", "--cdrom", "disc.iso", "--headless", "--pad-script", "script.pad"}, {});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Loading cdrom0:\\PROG.ELF;1"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(folder / "after.txt"));
  EXPECT_FALSE(shows("after.txt", "No Disc"));  // the started launcher has the disc too

  ProgramRun refused = runProgram(folder.string(), kelp, {"--console", "console", "--cdrom", "tree"}, {});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("is a folder, not a disc image"), std::string::npos) << refused.output;
}
