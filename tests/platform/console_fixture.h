// A temporary console folder for the platform tests: files are written into it, then it is opened.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "platform/console.h"
#include "platform/iop.h"

class ConsoleFixture : public ::testing::Test {
 protected:
  std::filesystem::path root;

  void SetUp() override {
    char pattern[] = "/tmp/kelp-console-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    hostOptions.headless = true;  // no window for the pad to open
  }

  void TearDown() override {
    loadPadScript("", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Writes a file below the console folder, making its folders.
  void putFile(const std::string& relative, const std::string& content) {
    std::filesystem::path path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
  }

  void putFolder(const std::string& relative) { std::filesystem::create_directories(root / relative); }

  bool exists(const std::string& relative) { return std::filesystem::exists(root / relative); }

  std::string readConsoleFile(const std::string& relative) {
    std::ifstream in(root / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void openTestConsole() { ASSERT_EQ(openConsole(root.string()), 0); }

  // Registers stand-in images of these names, as the system's group loaders do.
  static void loadStandIns(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      std::string image(IOP_STANDIN_MAGIC, sizeof IOP_STANDIN_MAGIC);
      image += name;
      image.resize(image.size() + 64, '\0');
      int result = 0;
      ASSERT_GE(loadModuleImage(image.data(), static_cast<int>(image.size()), 0, nullptr, &result), 0)
          << name;
    }
  }

  static void loadCardModules() {
    for (const char* path : {"rom0:SIO2MAN", "rom0:MCMAN", "rom0:MCSERV", "rom0:PADMAN"}) {
      ASSERT_GE(loadModuleFile(path, 0, nullptr), 0) << path;
    }
  }

  static void loadHardDiskModules() {
    loadStandIns({"IOX/File_Manager", "IOX/File_Manager_Rpc", "dev9_driver", "atad_driver", "hdd_driver",
                  "pfs_driver"});
  }
};
