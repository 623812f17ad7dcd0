// A console of its own for runs of the built launcher: headless, driven by a pad script, with the
// texts of chosen frames read back from its `text` logs. The launcher's and the browser's script
// tests build on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/program_run.h"
#include "tests/common/temp_folder.h"

namespace fs = std::filesystem;

// The demo colours of normal and highlighted text, as the text logs give them.
constexpr const char* NORMAL = "808080";
constexpr const char* HIGHLIGHT = "C0C0C0";

struct DrawnLine {
  int x, y;
  std::string colour;  // RRGGBB
  std::string text;    // UTF-8
};

class ScriptConsole : public TempFolderTest {
 protected:
  explicit ScriptConsole(const char* prefix) : TempFolderTest(prefix) {}

  void SetUp() override {
    TempFolderTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* part : {"console/rom0", "console/mc0/SYS-CONF", "console/mc0/BOOT", "console/mc1"})
      fs::create_directories(folder / part);
    writeHostFile("console/rom0/ROMVER", "0170AC20030227");  // byte 4 'A': NTSC
    fs::path krom = fs::path(KELP_BUILD_DIR) / "fonts" / "KROM";
    if (fs::exists(krom)) fs::copy_file(krom, folder / "console/rom0/KROM");
  }

  // KELP.CNF on card 0 with these key=value lines over the defaults.
  void configure(const std::vector<std::string>& lines) {
    std::string file = "cnf_version=2\r\n";
    for (const std::string& line : lines) file += line + "\r\n";
    writeHostFile("console/mc0/SYS-CONF/KELP.CNF", file);
  }

  // Runs the launcher with the script; its exit status. What it printed goes to run.log.
  int run(const std::string& script) {
    writeHostFile("script.pad", script);
    ProgramRun run = runProgram(folder.string(), std::string(KELP_BUILD_DIR) + "/kelp",
                                {"--console", "console", "--headless", "--pad-script", "script.pad"}, {});
    writeHostFile("run.log", run.output);
    return run.status;
  }

  std::vector<DrawnLine> frame(const std::string& name) {
    std::ifstream in(folder / name);
    std::vector<DrawnLine> lines;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      DrawnLine drawn;
      fields >> drawn.x >> drawn.y >> drawn.colour;
      std::getline(fields, drawn.text);
      if (!drawn.text.empty()) drawn.text.erase(0, 1);
      lines.push_back(drawn);
    }
    return lines;
  }

  // The list rows of a frame: the texts drawn at the x of the given row's text.
  std::vector<DrawnLine> rows(const std::string& name, const std::string& anyRow) {
    std::vector<DrawnLine> all = frame(name);
    int x = -1;
    for (const DrawnLine& line : all)
      if (line.text == anyRow) x = line.x;
    std::vector<DrawnLine> result;
    for (const DrawnLine& line : all)
      if (line.x == x) result.push_back(line);
    return result;
  }

  static std::vector<std::string> texts(const std::vector<DrawnLine>& lines) {
    std::vector<std::string> result;
    for (const DrawnLine& line : lines) result.push_back(line.text);
    return result;
  }

  bool shows(const std::string& name, const std::string& text) {
    for (const DrawnLine& line : frame(name))
      if (line.text.find(text) != std::string::npos) return true;
    return false;
  }
};
