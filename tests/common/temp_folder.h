// A folder of its own for one test: created empty under the temp folder, removed afterwards, with the
// file helpers the tests use on it. The console fixtures and the launcher script runs build on it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole of a host file; empty when it cannot be read.
inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolderTest : public ::testing::Test {
 protected:
  std::filesystem::path folder;

  // prefix names the folder, so one left behind by a crashed run shows whose it was.
  explicit TempFolderTest(const char* prefix) : folderPrefix(prefix) {}

  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(folderPrefix) + "-XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }

  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

  void makeHostFolder(const std::string& relative) { std::filesystem::create_directories(folder / relative); }

  void removeHostFolder(const std::string& relative) { std::filesystem::remove_all(folder / relative); }

  // Writes a file below the folder, making its folders; an existing file is replaced.
  void writeHostFile(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories((folder / relative).parent_path());
    std::ofstream out(folder / relative, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  bool hostFileExists(const std::string& relative) { return std::filesystem::exists(folder / relative); }

  std::string readHostFile(const std::string& relative) { return readWholeFile(folder / relative); }

 private:
  const char* folderPrefix;
};
