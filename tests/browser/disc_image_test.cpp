// The browser over a disc image in the tray (console/cdrom.iso), made by xorriso and by genisoimage
// with and without Joliet and Rock Ridge: cdfs:/ lists what isoinfo lists, every file copies onto a
// card byte for byte, and a damaged image says so on the top line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "browser/file_entry.h"
#include "platform/storage/disc_tray.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/common/disc_images.h"

namespace fs = std::filesystem;

namespace {

std::string makeBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class DiscImageBrowse : public FileOpsConsole {
 protected:
  // Upper- and lower-case names, folders seven deep, a file of exactly one sector and an empty one.
  const Files tree = {
      {"SYSTEM.CNF", "BOOT2 = cdrom0:\\PROG.ELF;1\r\nVER = 1.00\r\n"},
      {"EXACT.BIN", makeBytes(2048, 1)},
      {"EMPTY.DAT", ""},
      {"lower.txt", "lower-case name\n"},
      {"Mixed.Bin", makeBytes(5000, 2)},
      {"DEEP/L2/L3/L4/L5/L6/LEAF.TXT", "seven folders down\n"},
      {"DATA/sub/file.bin", makeBytes(70001, 3)},
  };

  void writeTree() {
    fs::remove_all(folder / "tree");
    writeFiles("tree", tree);
  }

  // The browser's listing of a disc folder: (name, folder, size) without "..".
  std::vector<std::tuple<std::string, bool, unsigned long long>> browse(const std::string& path) {
    show(("cdfs:" + path).c_str());
    std::vector<std::tuple<std::string, bool, unsigned long long>> entries;
    for (int i = 1; i < state.count; ++i) {
      const FileEntry& entry = state.list[i];
      bool isFolder = isFolderEntry(entry);
      entries.emplace_back(entry.name, isFolder, isFolder ? 0 : entry.size);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }
};

}  // namespace

TEST_F(DiscImageBrowse, ListsWhatIsoinfoListsAndCopiesEveryFileOntoACard) {
  writeTree();
  int round = 0;
  for (const DiscImageTool& tool : DISC_IMAGE_TOOLS) {
    SCOPED_TRACE(tool.name);
    ASSERT_TRUE(makeDiscImage(tool.command, folder / "tree", folder / "cdrom.iso"));
    auto listed = listWithIsoinfo(folder / "cdrom.iso", tool.rockRidge ? "-R" : tool.joliet ? "-J" : "");
    ASSERT_EQ(listed.size(), 9u);  // the root and eight folders
    std::shared_ptr<const DiscImage> image = findTrayImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->problem, "");
    for (const auto& [path, entries] : listed) {
      SCOPED_TRACE(path);
      std::vector<std::tuple<std::string, bool, unsigned long long>> expected;
      for (const ListedEntry& entry : entries) {
        expected.emplace_back(entry.name, entry.folder, entry.size);
        // The browser shows no date on the disc (its records carry none); the image gives isoinfo's.
        int node = findDiscNode(*image, path.substr(1) + entry.name);
        ASSERT_GE(node, 0) << entry.name;
        time_t mtime = static_cast<time_t>(image->nodes[node].mtime);
        struct tm local;
        localtime_r(&mtime, &local);
        EXPECT_EQ(std::make_tuple(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                  std::make_tuple(entry.year, entry.month, entry.day))
            << entry.name;
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(browse(path), expected);
    }
    // Without Rock Ridge or Joliet the names are the disc's upper-case ones.
    if (!tool.rockRidge && !tool.joliet) {
      EXPECT_NE(findDiscNode(*image, "LOWER.TXT"), -1);
    }

    // Everything on the disc copied onto card 0, into a folder of its own.
    std::string target = "T" + std::to_string(round++);
    fs::create_directories(folder / "mc0" / target);
    show("cdfs:/");
    for (int i = 1; i < state.count; ++i) mark(state.list[i].name);
    choose(FILE_MENU_COPY);
    show(("mc0:/" + target + "/").c_str());
    choose(FILE_MENU_PASTE);
    EXPECT_EQ(message(), "");
    Files copied;
    for (const auto& [name, bytes] : readFiles("mc0/" + target)) copied[upper(name)] = bytes;
    Files expected;
    for (const auto& [name, bytes] : tree) expected[upper(name)] = bytes;
    EXPECT_EQ(copied, expected);
  }
}

TEST_F(DiscImageBrowse, ADamagedImageSaysWhatIsWrongOnTheTopLine) {
  writeTree();
  ASSERT_TRUE(makeDiscImage(DISC_IMAGE_TOOLS[4].command, folder / "tree", folder / "cdrom.iso"));
  show("cdfs:/");
  EXPECT_EQ(message(), "");
  // Cut short: the volume ends past the file.
  fs::resize_file(folder / "cdrom.iso", fs::file_size(folder / "cdrom.iso") / 2);
  show("cdfs:/");
  EXPECT_EQ(message().rfind("cdfs: ", 0), 0u) << message();
  EXPECT_NE(message().find("cut short"), std::string::npos) << message();
  // What lies before the cut is still read.
  EXPECT_GT(indexOf("SYSTEM.CNF"), 0);
}
