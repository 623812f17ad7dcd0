// The pad library fed by pad scripts.
#include "platform/pad.h"

#include <string>
#include <vector>

#include "platform/host_only.h"
#include "platform/kernel.h"
#include "platform/scripts/pad_script.h"
#include "platform/session/console.h"
#include "tests/platform/console_fixture.h"

namespace {

// The held buttons of one reading (a set bit meaning pressed).
u16 readButtons() {
  u8 data[PAD_DATA_SIZE] = {};
  // Each call uses up one reading of a script, so a test calls this exactly once per expected
  // reading.
  EXPECT_EQ(readPadData(0, 0, data), 8);
  // A pressed button is a zero bit in the pad data, low byte at 2 and high byte at 3. The
  // inversion works on an int and also sets the upper bits, which the cast drops: bytes 0xFF 0xFF
  // give 0, nothing held.
  return static_cast<u16>(~(data[2] | data[3] << 8));
}

}  // namespace

class PadScripts : public ConsoleFixture {
 protected:
  int loadScript(const std::string& text, std::string* error) {
    writeHostFile("pad.txt", text);
    return loadPadScript((folder / "pad.txt").string(), error);
  }
  void openWithPad() {
    openTestConsole();
    loadCardModules();
  }
};

TEST_F(PadScripts, MalformedLinesAreNamedWithTheirNumber) {
  openWithPad();
  const char* malformed[] = {"jump 3",        "wait",     "wait -1",         "wait 3 4",     "hold CIRCLE",
                             "hold CIRCLE x", "press",    "press CIRCLE+",   "press circle", "hold +UP 2",
                             "snap",          "text a b", "wait 99999999999"};
  for (const char* line : malformed) {
    std::string error;
    // The comment and the blank line count as lines too, so the malformed line is number 4. The
    // valid lines around it don't save the load.
    EXPECT_LT(loadScript(std::string("# a comment\n\nwait 1\n") + line + "\nwait 1\n", &error), 0) << line;
    EXPECT_NE(error.find(":4:"), std::string::npos) << error;
    EXPECT_NE(error.find(line), std::string::npos) << error;
  }
  // A NUL byte, also one that begins a line, makes the line malformed.
  for (const std::string& nulLine : {std::string("wait 1\0junk", 11), std::string("\0wait 1", 7)}) {
    std::string error;
    // The explicit lengths 11 and 7 keep the bytes after the NUL, where a plain literal would be
    // cut short.
    EXPECT_LT(loadScript("wait 1\n" + nulLine + "\nwait 1\n", &error), 0);
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_LT(loadPadScript((folder / "missing.txt").string(), &error), 0);
  EXPECT_FALSE(error.empty());
  // Indented comments, CRLF line ends and several buttons joined by "+" are all accepted.
  EXPECT_EQ(loadScript("  # indented comment\r\nwait 2\r\nhold L1+R1+SELECT 3\r\npress TRIANGLE\r\n", &error),
            0);
}

TEST_F(PadScripts, ReadingsFollowTheScript) {
  openWithPad();
  std::string error;
  ASSERT_EQ(loadScript("wait 2\nhold UP+CIRCLE 3\npress CROSS\npress START\n", &error), 0) << error;
  // "wait 2" gives two empty readings and "hold" three with both buttons. Each "press" gives two,
  // one with the button down and one with it released, so the script has 2 + 3 + 2 + 2 = 9
  // readings.
  std::vector<u16> expected = {
      0, 0, PAD_UP | PAD_CIRCLE, PAD_UP | PAD_CIRCLE, PAD_UP | PAD_CIRCLE, PAD_CROSS, 0, PAD_START, 0};
  // Asking for the state uses up no reading: the loop below still starts at the first one.
  EXPECT_EQ(readPadState(0, 0), PAD_STATE_STABLE);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(readButtons(), expected[i]) << "reading " << i;
  // The script has ended: the next read ends the program with status 0.
  EXPECT_EXIT(readButtons(), ::testing::ExitedWithCode(0), "");
}

TEST_F(PadScripts, TheModeTableOffersADualShock) {
  openWithPad();
  // Index -1 asks for the number of modes in the table, and an index from 0 for the mode itself.
  EXPECT_EQ(queryPadMode(0, 0, PAD_MODE_TABLE, -1), 1);
  EXPECT_EQ(queryPadMode(0, 0, PAD_MODE_TABLE, 0), PAD_TYPE_DUALSHOCK);
  EXPECT_EQ(setPadMainMode(0, 0, PAD_MMODE_DUALSHOCK, PAD_MMODE_LOCK), 1);
}

TEST_F(PadScripts, WithoutASourceTheControllerIsDisconnected) {
  openWithPad();
  u8 data[PAD_DATA_SIZE] = {};
  EXPECT_EQ(readPadState(0, 0), PAD_STATE_DISCONNECT);
  EXPECT_EQ(readPadData(0, 0, data), 0);
  setWindowPadSource([]() -> u16 { return PAD_CIRCLE; });
  EXPECT_EQ(readPadState(0, 0), PAD_STATE_STABLE);
  EXPECT_EQ(readButtons(), PAD_CIRCLE);
  EXPECT_EQ(readPadState(1, 0), PAD_STATE_DISCONNECT);  // only port 0 slot 0
  setWindowPadSource(nullptr);
  EXPECT_EQ(readPadState(0, 0), PAD_STATE_DISCONNECT);
}

TEST_F(PadScripts, TheNextProgramImageGoesOnWhereTheScriptStood) {
  openWithPad();
  std::string error;
  ASSERT_EQ(loadScript("wait 1\nhold CROSS 2\npress UP\n", &error), 0);
  hostOptions.padScript = (folder / "pad.txt").string();
  // These two reads use up the wait and the first of the two CROSS readings. After the handover
  // the same file is loaded again, yet reading goes on with the second CROSS instead of the wait.
  EXPECT_EQ(readButtons(), 0);
  EXPECT_EQ(readButtons(), PAD_CROSS);
  prepareHandover();
  ASSERT_EQ(openConsole("/elsewhere"), 0);
  ASSERT_EQ(loadPadScript(hostOptions.padScript, &error), 0);
  loadCardModules();
  EXPECT_EQ(readButtons(), PAD_CROSS);
  EXPECT_EQ(readButtons(), PAD_UP);
  EXPECT_EQ(readButtons(), 0);
}

TEST_F(PadScripts, SnapshotsAreTakenWhenTheScriptReachesThem) {
  openWithPad();
  std::string error;
  std::string picture = (folder / "shot.png").string();
  std::string texts = (folder / "shot.txt").string();
  ASSERT_EQ(loadScript("press CROSS\nsnap " + picture + "\ntext " + texts + "\nwait 1\n", &error), 0)
      << error;
  EXPECT_EQ(readButtons(), PAD_CROSS);
  EXPECT_EQ(readButtons(), 0);
  // Both readings of "press" are used up, but the lines after it are not reached until another
  // reading is asked for.
  EXPECT_FALSE(hostFileExists("shot.png"));
  EXPECT_EQ(readButtons(), 0);  // the wait after them: both files are written first
  EXPECT_TRUE(hostFileExists("shot.png"));
  EXPECT_TRUE(hostFileExists("shot.txt"));
}
