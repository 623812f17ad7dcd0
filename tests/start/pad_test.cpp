// Pad input: the inverted button word and the key-repeat timing on NTSC and PAL consoles.
#include "platform/scripts/pad_script.h"
#include "start/pad.h"

#include <string>
#include <vector>

#include "tests/config/temp_console.h"

namespace {

class PadTest : public TempConsole {
 protected:
  // Runs a pad script on an NTSC or PAL console; the readings' pad_new values, one per reading.
  std::vector<u32> readScript(bool pal, const std::string& script, int readings) {
    writeHostFile("rom0/ROMVER", pal ? "0170EC20030227" : "0170AC20030227");
    // The repeat state lives for the whole run: a first reading with nothing held starts it afresh.
    // The script is never read to its end, which would end the program.
    writeHostFile("pad.txt", "wait 1\n" + script + "wait 10\n");
    reopen();
    std::string error;
    EXPECT_EQ(loadPadScript((folder / "pad.txt").string(), &error), 0) << error;
    EXPECT_EQ(setupPad(), 1);
    waitPadReady(0, 0);
    EXPECT_EQ(readPad(), 1);
    std::vector<u32> news;
    for (int i = 0; i < readings; ++i) {
      waitPadReady(0, 0);
      EXPECT_EQ(readPad(), 1);
      news.push_back(pad_new);
    }
    return news;
  }

  static std::vector<int> readingsWith(const std::vector<u32>& news, u32 button) {
    std::vector<int> readings;
    for (size_t i = 0; i < news.size(); ++i) {
      if (news[i] & button) readings.push_back(static_cast<int>(i));
    }
    return readings;
  }

  // The press, then 21 repeats gap apart from first, then every 2 readings up to last.
  static std::vector<int> repeatSequence(int first, int gap, int last) {
    std::vector<int> readings = {0};
    for (int k = 0; k <= 20; ++k) readings.push_back(first + gap * k);
    for (int r = readings.back() + 2; r <= last; r += 2) readings.push_back(r);
    return readings;
  }
};

TEST_F(PadTest, HeldButtonRepeatsOnAnNtscConsole) {
  std::vector<u32> news = readScript(false, "hold DOWN 140\n", 140);
  // 0, then 25, 30, ..., 125, then 127, 129, ...
  EXPECT_EQ(readingsWith(news, PAD_DOWN), repeatSequence(25, 5, 139));
  EXPECT_EQ(pad_held, PAD_DOWN);
}

TEST_F(PadTest, HeldButtonRepeatsOnAPalConsole) {
  std::vector<u32> news = readScript(true, "hold DOWN 120\n", 120);
  // 0, then 21, 25, ..., 101, then 103, 105, ...
  EXPECT_EQ(readingsWith(news, PAD_DOWN), repeatSequence(21, 4, 119));
}

TEST_F(PadTest, AChangeOfTheHeldSetRestartsTheTiming) {
  std::vector<u32> news = readScript(false, "hold DOWN 10\nhold DOWN+CIRCLE 30\nwait 30\n", 70);
  EXPECT_EQ(news[10], PAD_CIRCLE);
  EXPECT_EQ(news[35], PAD_DOWN | PAD_CIRCLE);
  EXPECT_EQ(readingsWith(news, PAD_CIRCLE), (std::vector<int>{10, 35}));
  EXPECT_EQ(readingsWith(news, PAD_DOWN), (std::vector<int>{0, 35}));
  // Released: nothing new, and no repeat while nothing is held.
  for (int i = 40; i < 70; ++i) EXPECT_EQ(news[i], 0u) << i;
  EXPECT_EQ(pad_held, 0u);
}

TEST_F(PadTest, EveryButtonHasItsBit) {
  const char* names[] = {"SELECT", "L3", "R3", "START", "UP",       "RIGHT",  "DOWN",  "LEFT",
                         "L2",     "R2", "L1", "R1",    "TRIANGLE", "CIRCLE", "CROSS", "SQUARE"};
  std::string script;
  for (const char* name : names) script += std::string("press ") + name + "\n";
  std::vector<u32> news = readScript(false, script, 32);
  for (int bit = 0; bit < 16; ++bit) {
    EXPECT_EQ(news[2 * bit], 1u << bit) << names[bit];
    EXPECT_EQ(news[2 * bit + 1], 0u) << names[bit];
  }
}

}  // namespace
