// A console folder of its own for one test: created empty under the temp folder, opened as the
// emulated console with a fresh IOP and the ROM modules resident (memory cards and pad work), and
// removed afterwards. Shared by tests/config and tests/start.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/console.h"
#include "platform/iop.h"
#include "platform/memcard.h"
#include "start/iop_modules.h"

class TempConsole : public ::testing::Test {
 protected:
  std::filesystem::path folder;

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelp-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    makeFolder("rom0");
    makeFolder("mc0");
    makeFolder("mc1");
    reopen();
  }

  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

  // Opens the folder afresh (after console.ini or ROMVER changed) and brings the card service up.
  void reopen() {
    ASSERT_EQ(openConsole(folder.string()), 0);
    resetIop();
    loadRomModules();
    initMemoryCardService(0);
  }

  void makeFolder(const std::string& relative) { std::filesystem::create_directories(folder / relative); }

  void removeFolder(const std::string& relative) { std::filesystem::remove_all(folder / relative); }

  void writeHostFile(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories((folder / relative).parent_path());
    std::ofstream out(folder / relative, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  bool hostFileExists(const std::string& relative) { return std::filesystem::exists(folder / relative); }

  std::string readHostFile(const std::string& relative) {
    std::ifstream in(folder / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};
