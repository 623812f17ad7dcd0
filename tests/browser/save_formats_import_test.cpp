// Import psu of every archive format onto a card image, against mymcplus's import of the same file:
// the archives of its test data (one real save in every format) and the .psu and .max its export
// writes. The save folder on Kelp's card reads back (through mymcplus) with the same names, bytes,
// attribute words and times as on mymcplus's card, and mymcplus finds Kelp's card sound. Damaged
// archives of each format are refused and leave the card as it was. Skipped where mymcplus is absent.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "browser/save_archive.h"
#include "platform/cardimage/card_image.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/common/mymcplus_run.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* SAVE_FOLDER = "BESCES-50501REZ";

struct ImportCase {
  const char* archive;
  bool folderTimes;  // the archive keeps the folder's times
  bool fileTimes;    // and the files'
};

// The .max keeps no times and the test data's .cbs none of its folder: both imports then stamp the
// time of the import, which is left out of the comparison.
const ImportCase IMPORT_CASES[] = {
    {"BESCES-50501REZ.max", false, false},  {"BESCES-50501REZ.cbs", false, true},
    {"BESCES-50501REZ.sps", true, true},    {"BESCES-50501REZ.xps", true, true},
    {"BESCES-5050152455A.PSV", true, true}, {"BESCES-50501REZ.psu", true, true},
    {"exported.psu", true, true},           {"exported.max", false, false},
};

class SaveFormatImport : public FileOpsConsole, public ::testing::WithParamInterface<ImportCase> {
 protected:
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  std::string card;
  fs::path work;

  void SetUp() override {
    FileOpsConsole::SetUp();
    if (HasFatalFailure()) return;
    if (mymcplus.empty()) GTEST_SKIP() << "mymcplus not found: imports not checked against it";
    card = (folder / "mc0.ps2").string();
    ASSERT_EQ(formatCardImage(card, true), 0);
    fs::remove_all(folder / "mc0");  // the image alone serves the slot
    work = folder / "peer";
    fs::create_directories(work);
    ASSERT_EQ(run("tar -xzf " + quoteForShell(mymcplus + "/test/data.tar.gz") + " -C .").status, 0);
  }

  ProgramRun run(const std::string& command) {
    return runShellCommand("cd " + quoteForShell(work.string()) +
                           " && TZ=UTC PYTHONPATH=" + quoteForShell(mymcplus) + " " + command + " 2>&1");
  }

  ProgramRun runTool(const std::string& image, const std::string& arguments) {
    return run("python3 -m mymcplus " + quoteForShell(image) + " " + arguments);
  }

  // A line of the oracle's of this kind and word count with its last two words (the times) as "-".
  static std::string blankTimes(const std::string& line, const std::string& kind, size_t words) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string word; in >> word;) parts.push_back(word);
    if (parts.size() != words || parts[0] != kind) return line;
    std::string out;
    for (size_t i = 0; i + 2 < words; ++i) out += parts[i] + " ";
    return out + "- -";
  }

  // The save folder as mymcplus reads it from image, times replaced by "-" where they are not kept.
  std::string describeSave(const std::string& image, const ImportCase& c) {
    ProgramRun dump = run(
        "python3 " + quoteForShell(std::string(KELP_SOURCE_DIR) + "/tests/browser/save_formats_oracle.py") +
        " card " + quoteForShell(image) + " " + SAVE_FOLDER);
    EXPECT_EQ(dump.status, 0) << dump.output;
    std::string text;
    size_t start = 0;
    while (start < dump.output.size()) {
      size_t end = dump.output.find('\n', start);
      if (end == std::string::npos) end = dump.output.size();
      std::string line = dump.output.substr(start, end - start);
      if (!c.folderTimes) line = blankTimes(line, "folder", 5);
      if (!c.fileTimes) line = blankTimes(line, "file", 7);
      text += line + "\n";
      start = end + 1;
    }
    return text;
  }

  // The archive in peer/, made by mymcplus's export where the test data has none.
  void makeArchive(const std::string& name) {
    if (name.rfind("exported.", 0) != 0) return;
    ASSERT_EQ(runTool("source.ps2", "format").status, 0);
    ASSERT_EQ(runTool("source.ps2", "import BESCES-50501REZ.psu").status, 0);
    std::string kind = name == "exported.max" ? "-m" : "-p";
    ProgramRun exported = runTool("source.ps2", "export " + kind + " -o " + name + " " + SAVE_FOLDER);
    ASSERT_EQ(exported.status, 0) << exported.output;
  }

  void importWithKelp(const std::string& name) {
    writeHostFile("mass/" + name, readWholeFile(work / name));
    show("mass:/");
    point(name);
    script("press CIRCLE\n");
    choose(FILE_MENU_IMPORT_PSU);
  }
};

}  // namespace

TEST_P(SaveFormatImport, TheSaveOnTheCardIsTheOneMymcplusImports) {
  const ImportCase& c = GetParam();
  makeArchive(c.archive);
  if (HasFatalFailure()) return;
  importWithKelp(c.archive);
  ASSERT_EQ(message(), "Import to mc0:/");

  ASSERT_EQ(runTool("theirs.ps2", "format").status, 0);
  ProgramRun imported = runTool("theirs.ps2", std::string("import ") + c.archive);
  ASSERT_EQ(imported.status, 0) << imported.output;
  std::string ours = describeSave(card, c);
  EXPECT_EQ(ours, describeSave((work / "theirs.ps2").string(), c));
  EXPECT_NE(ours.find("file icon.sys"), std::string::npos) << ours;
  ProgramRun check = runTool(card, "check");
  EXPECT_EQ(check.output, "No errors found.\n");
}

INSTANTIATE_TEST_SUITE_P(Archives, SaveFormatImport, ::testing::ValuesIn(IMPORT_CASES),
                         [](const ::testing::TestParamInfo<ImportCase>& info) {
                           std::string name = info.param.archive;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A damaged archive of each format: "Import psu Failed" with its code, and nothing on the card.
TEST_F(FileOpsConsole, DamagedArchivesOfEveryFormatAreRefusedWithNothingWritten) {
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  if (mymcplus.empty()) GTEST_SKIP() << "mymcplus not found: its test data is the archives damaged here";
  std::string card = (folder / "mc0.ps2").string();
  ASSERT_EQ(formatCardImage(card, true), 0);
  fs::remove_all(folder / "mc0");
  fs::create_directories(folder / "data");
  ASSERT_EQ(runShellCommand("tar -xzf " + quoteForShell(mymcplus + "/test/data.tar.gz") + " -C " +
                            quoteForShell((folder / "data").string()))
                .status,
            0);
  struct Damaged {
    const char* archive;
    size_t at;  // the byte changed; past the end: the archive cut to half
    int result;
  };
  const Damaged cases[] = {
      {"BESCES-50501REZ.max", 300, IMPORT_BAD_COMPRESSION},
      {"BESCES-50501REZ.max", ~size_t{0}, IMPORT_DATA_PAST_END},
      {"BESCES-50501REZ.cbs", 1500, IMPORT_BAD_COMPRESSION},
      {"BESCES-50501REZ.cbs", ~size_t{0}, IMPORT_DATA_PAST_END},
      {"BESCES-50501REZ.sps", 0x13D + 2, IMPORT_BAD_ARCHIVE},  // the first file's name: "/con.sys"
      {"BESCES-50501REZ.xps", ~size_t{0}, IMPORT_DATA_PAST_END},
      {"BESCES-5050152455A.PSV", 184, IMPORT_BAD_ARCHIVE},  // the first file's name
      {"BESCES-5050152455A.PSV", ~size_t{0}, IMPORT_DATA_PAST_END},
      {"BASLUS-006623030303030303041.PSV", 4, IMPORT_PS1_SAVE},  // a first console's save, as it is
  };
  for (const Damaged& damaged : cases) {
    SCOPED_TRACE(std::string(damaged.archive) + " at " + std::to_string(damaged.at));
    std::string bytes = readWholeFile(folder / "data" / damaged.archive);
    if (damaged.at >= bytes.size())
      bytes.resize(bytes.size() / 2);
    else if (damaged.result == IMPORT_PS1_SAVE)
      ;
    else if (damaged.result == IMPORT_BAD_ARCHIVE)
      bytes[damaged.at] = '/';
    else
      bytes[damaged.at] ^= 0x21;
    writeHostFile("mass/damaged.bin", bytes);
    show("mass:/");
    point("damaged.bin");
    script("press CIRCLE\n");
    choose(FILE_MENU_IMPORT_PSU);
    EXPECT_EQ(message(), "Import psu Failed " + std::to_string(damaged.result));
    show("mc0:/");
    for (int i = 0; i < state.count; ++i) EXPECT_STREQ(state.list[i].name, "..");
  }
  ProgramRun check = runMymcplus(mymcplus, card, {"check"});
  EXPECT_EQ(check.output, "No errors found.\n");
}
