// The key/value line store: CR LF (or LF) lines, its limits, lookups by "key=" and saving.
#include "config/line_store.h"

#include <random>
#include <string>
#include <vector>

#include "tests/config/temp_console.h"

namespace {

// Gives each test an initialised store on a console with a folder of its own. The store is global
// state behind the cnf functions, so it is set up and freed around each test.
class LineStoreTest : public TempConsole {
 protected:
  void SetUp() override {
    TempConsole::SetUp();
    ASSERT_EQ(cnfInit(), 1);
  }
  void TearDown() override {
    // Also runs after a test that has freed the store itself, so cnfFree must bear a second call.
    cnfFree();
    TempConsole::TearDown();
  }

  // Reads the store back through cnfGetLine alone. A null buffer asks only for the line count, and
  // a call with a buffer must return that same count besides copying the line.
  std::vector<std::string> storedLines() {
    std::vector<std::string> lines;
    char line[CNF_LINE_SIZE];
    int count = cnfGetLine(0, nullptr);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(cnfGetLine(i, line), count);
      lines.emplace_back(line);
    }
    return lines;
  }

  // Writes the bytes on the host side, loads them through the card's path and returns the
  // resulting lines. A failed load is reported but does not stop the test.
  std::vector<std::string> loadBytes(const std::string& bytes) {
    writeHostFile("mc0/TEST.CNF", bytes);
    EXPECT_EQ(cnfLoad("mc0:/TEST.CNF"), 0);
    return storedLines();
  }
};

std::string repeatLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.append("k").append(std::to_string(i)).append("=v\r\n");
  return text;
}

TEST_F(LineStoreTest, EveryOperationRefusesAnUninitialisedStore) {
  cnfFree();
  // The marker shows that an uninitialised store does not even hand out the default, unlike a
  // missing or overlong key, which does.
  char value[CNF_LINE_SIZE] = "untouched";
  EXPECT_EQ(cnfLoad("mc0:/TEST.CNF"), -1);
  EXPECT_EQ(cnfSave("mc0:/TEST.CNF"), -1);
  EXPECT_EQ(cnfGetString("a", value, "default"), -1);
  EXPECT_STREQ(value, "untouched");
  EXPECT_EQ(cnfSetString("a", "1"), -1);
  EXPECT_EQ(cnfGetLine(0, value), -1);
  EXPECT_FALSE(hostFileExists("mc0/TEST.CNF"));
}

TEST_F(LineStoreTest, LoadSplitsAtLineEndsWithinTheLimits) {
  const std::string line1024(1024, 'x');
  const std::string line1025(1025, 'y');
  // The byte-order marks stand in literals of their own because a hex escape takes in following
  // hex digits such as c or B. The NUL case passes its length, 17, since a plain literal would end
  // at the NUL. A line of 1025 characters is neither cut nor skipped: reading ends there, and B=2
  // is lost too.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {}},
      {"unterminated last line is dropped", "A=1\r\nB=2", {"A=1"}},
      {"LF-only line ends as PC editors save them", "A=1\nB=2\n", {"A=1", "B=2"}},
      {"mixed line ends", "A=1\r\nB=2\nC=3\r\n", {"A=1", "B=2", "C=3"}},
      {"a byte-order mark is skipped",
       "\xEF\xBB\xBF"
       "cnf_version=2\r\nA=1\r\n",
       {"cnf_version=2", "A=1"}},
      {"a byte-order mark only at the start",
       "A=1\n\xEF\xBB\xBF"
       "B=2\n",
       {"A=1",
        "\xEF\xBB\xBF"
        "B=2"}},
      {"CR before CR LF stays", "A=1\r\r\n", {"A=1\r"}},
      {"a lone CR stays in the line", "A=1\rX\r\nB=2\r\n", {"A=1\rX", "B=2"}},
      {"blank lines are lines", "\r\n\r\nA=1\r\n", {"", "", "A=1"}},
      {"1024 characters load", "A=1\r\n" + line1024 + "\r\nB=2\r\n", {"A=1", line1024, "B=2"}},
      {"1025 characters end reading", "A=1\r\n" + line1025 + "\r\nB=2\r\n", {"A=1"}},
      {"a NUL ends the line's text only", std::string("A=1\0hidden\r\nB=2\r\n", 17), {"A=1", "B=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loadBytes(c.bytes), c.lines);
  }
}

TEST_F(LineStoreTest, LoadReplacesTheStoreAndStopsAtOneHundredLines) {
  // This key must be gone after the load, which is why the first stored line is k0.
  ASSERT_EQ(cnfSetString("old", "1"), 1);
  std::vector<std::string> lines = loadBytes(repeatLines(150));
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "k0=v");
  EXPECT_EQ(lines.back(), "k99=v");
  // The store is full at 100 lines, so a new key is refused with -4, while an existing key can
  // still be replaced.
  EXPECT_EQ(cnfSetString("k150", "v"), -4);
  EXPECT_EQ(cnfSetString("k5", "w"), 0);

  // A file that cannot be opened must leave the loaded lines in place; the count stays at 100.
  EXPECT_EQ(cnfLoad("mc0:/MISSING.CNF"), -1);
  EXPECT_EQ(cnfGetLine(0, nullptr), 100);
}

TEST_F(LineStoreTest, LookupMatchesTheWholeKeyAndItsEqualsSign) {
  // Only a line starting with exactly "DEFAULT=" matches: DEFAULTX has a longer key, and "DEFAULT
  // = c" has a space before its sign. Of the two that match, the first is used.
  loadBytes("DEFAULTX=a\r\nDEFAULT = c\r\nDEFAULT=b\r\ntimeout=\r\nDEFAULT=second\r\n");
  char value[CNF_LINE_SIZE];
  EXPECT_EQ(cnfGetString("DEFAULT", value, "d"), 0);
  EXPECT_STREQ(value, "b");
  // A key with nothing after its sign counts as found, so the value is empty and the default is
  // not used.
  EXPECT_EQ(cnfGetString("timeout", value, "d"), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(cnfGetString("missing", value, "fallback"), -3);
  EXPECT_STREQ(value, "fallback");

  // Returns 0 for a replaced line and 1 for an added one. The replaced line keeps its place, and
  // the later duplicate is untouched.
  EXPECT_EQ(cnfSetString("DEFAULT", "new"), 0);
  EXPECT_EQ(storedLines(), (std::vector<std::string>{"DEFAULTX=a", "DEFAULT = c", "DEFAULT=new",
                                                     "timeout=", "DEFAULT=second"}));
  EXPECT_EQ(cnfSetString("added", "1"), 1);
  EXPECT_EQ(storedLines().back(), "added=1");
}

TEST_F(LineStoreTest, KeyAndLineLengthLimits) {
  const std::string key100(100, 'k');
  const std::string key101(101, 'k');
  char value[CNF_LINE_SIZE];
  // A key over 100 characters is refused with -2, but the caller still gets the default.
  EXPECT_EQ(cnfGetString(key101.c_str(), value, "d"), -2);
  EXPECT_STREQ(value, "d");
  EXPECT_EQ(cnfSetString(key101.c_str(), "v"), -2);
  // Key, sign and value fill a line exactly: 100 + 1 + 923 = 1024 characters.
  EXPECT_EQ(cnfSetString(key100.c_str(), std::string(1024 - 101, 'v').c_str()), 1);
  EXPECT_EQ(cnfGetString(key100.c_str(), value, ""), 0);
  EXPECT_EQ(std::string(value), std::string(923, 'v'));
  // One more character makes a line of 1025. It is refused with -3, and the value of 923
  // characters stays.
  EXPECT_EQ(cnfSetString(key100.c_str(), std::string(1024 - 100, 'v').c_str()), -3);
  EXPECT_EQ(cnfGetString(key100.c_str(), value, ""), 0);
  EXPECT_EQ(std::string(value).size(), 923u);
}

TEST_F(LineStoreTest, SaveWritesEveryLineWithCrLfAndReadsBackTheSame) {
  // The comment, the blank line, the unknown key and the bytes outside ASCII must come back
  // unchanged and in order.
  const std::string original = "# comment\r\nA=1\r\n\r\nunknown=\x83\x4c\r\n";
  loadBytes(original);
  ASSERT_EQ(cnfSave("mc0:/OUT.CNF"), 0);
  EXPECT_EQ(readHostFile("mc0/OUT.CNF"), original);

  // A second cnfInit empties the store, so the save replaces the file with an empty one.
  cnfInit();
  ASSERT_EQ(cnfSave("mc0:/OUT.CNF"), 0);
  EXPECT_EQ(readHostFile("mc0/OUT.CNF"), "");
  EXPECT_EQ(cnfSave("mc9:/OUT.CNF"), -1);
}

TEST_F(LineStoreTest, AFailedSaveLeavesTheOldFileWholeAndNoPartialFile) {
  const std::string old = "OLD=1\r\nkept=\x83\x4c\r\n";
  const std::string content = "A=1\r\nB=2\r\n";  // 10 bytes
  // The write limits lie around the 10 bytes of content: 9 is one byte short and fails, 10 just
  // suffices.
  struct Case {
    const char* ini;
    int result;
  } cases[] = {
      {"fault.mc0.write_limit=0\n", -2}, {"fault.mc0.write_limit=9\n", -2}, {"fault.mc0.full=1\n", -2},
      {"mc0.clusters=2\n", -2},  // the root's entries take both: no room beside the old file
      {"fault.mc0.write_limit=10\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    writeHostFile("mc0/OUT.CNF", old);
    // The ini has to be in place before reopen() for the case's fault to apply to the save that
    // follows.
    writeHostFile("console.ini", c.ini);
    reopen();
    loadBytes(content);
    EXPECT_EQ(cnfSave("mc0:/OUT.CNF"), c.result);
    EXPECT_EQ(readHostFile("mc0/OUT.CNF"), c.result == 0 ? content : old);
    // The new file's name must be free after a successful save as well as after a failed one.
    EXPECT_FALSE(hostFileExists("mc0/OUT.CNF.NEW"));
  }
  // A folder in the new file's place: nothing can be written, the old file stays.
  makeHostFolder("mc0/OUT.CNF.NEW");
  writeHostFile("mc0/OUT.CNF", old);
  // The result is -1 here, not the -2 of a save that fails for lack of room.
  EXPECT_EQ(cnfSave("mc0:/OUT.CNF"), -1);
  EXPECT_EQ(readHostFile("mc0/OUT.CNF"), old);
}

TEST_F(LineStoreTest, HostileFilesNeverCrashOrOverread) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  std::string bytes(6 << 20, '\0');
  // About one byte in four comes from CR, LF, NUL and the equals sign, so that line ends and keys
  // turn up often; the others are arbitrary.
  for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? "\r\n\0="[random() % 4] : random());
  loadBytes(bytes);
  int count = cnfGetLine(0, nullptr);
  EXPECT_LE(count, CNF_MAX_LINES);
  char value[CNF_LINE_SIZE];
  for (int i = 0; i < count; ++i) {
    cnfGetLine(i, value);
    // Measuring the text also needs a terminator inside the buffer.
    EXPECT_LE(std::string(value).size(), 1024u);
  }
  // The result does not matter: the search only has to get through whatever lines were stored.
  cnfGetString("a", value, "");

  // Five MiB without a line end go far past the limit of 1024, and no line may be stored from
  // them.
  std::string longWithoutLineEnd(5 << 20, 'z');
  EXPECT_TRUE(loadBytes(longWithoutLineEnd).empty());
}

}  // namespace
