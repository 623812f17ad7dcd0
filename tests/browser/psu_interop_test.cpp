// .psu archives against another memory-card tool, mymcplus (a peer checkout beside the tree): what
// Export psu writes it imports onto a card image byte for byte, and what it exports (with its real
// times, cluster numbers and mode bits) Import psu unpacks. Skipped where the peer is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "browser/save_archive.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/common/program_run.h"

namespace fs = std::filesystem;

namespace {

// The peer, as ../shared/peers/mymcplus from the tree's root (or from the folder of worktrees).
fs::path findPeer() {
  for (const char* relative : {"../shared/peers/mymcplus", "../../shared/peers/mymcplus"}) {
    fs::path candidate = fs::path(KELP_SOURCE_DIR) / relative;
    if (fs::exists(candidate / "mymcplus" / "mymc.py")) return fs::canonical(candidate);
  }
  return {};
}

class PsuInterop : public FileOpsConsole {
 protected:
  fs::path peer;
  fs::path work;

  void SetUp() override {
    FileOpsConsole::SetUp();
    if (HasFatalFailure()) return;
    peer = findPeer();
    if (peer.empty()) GTEST_SKIP() << "mymcplus not found at ../shared/peers/mymcplus: interop not checked";
    work = folder / "peer";
    fs::create_directories(work);
    ASSERT_EQ(mymc("format"), 0);
  }

  // Runs mymcplus on the card image work/card.ps2 in work; its exit status.
  int mymc(const std::string& arguments) {
    std::string command = "cd " + quoteForShell(work.string()) +
                          " && PYTHONPATH=" + quoteForShell(peer.string()) +
                          " python3 -m mymcplus -i card.ps2 " + arguments + " >> mymc.log 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string bytePattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
    return bytes;
  }
};

}  // namespace

TEST_F(PsuInterop, OurArchiveImportsIntoTheirCard) {
  const std::string icon = iconSys("\x82\x72\x82\x60\x82\x75\x82\x64", 964);
  const std::string data = bytePattern(5000, 7);
  writeHostFile("mc0/BESLES-00000SAVE/icon.sys", icon);
  writeHostFile("mc0/BESLES-00000SAVE/data.bin", data);
  writeHostFile("mc0/BESLES-00000SAVE/empty", "");
  std::snprintf(settings.export_dir, sizeof settings.export_dir, "mass:/");
  show("mass:/");
  show("mc0:/");
  point("BESLES-00000SAVE");
  script("press CIRCLE\n");
  choose(FILE_MENU_EXPORT_PSU);
  ASSERT_EQ(message(), "Export to mass:/");
  fs::copy_file(folder / "mass/BESLES-00000SAVE.psu", work / "ours.psu");
  ASSERT_EQ(mymc("import ours.psu"), 0) << readWholeFile(work / "mymc.log");
  for (const auto& [name, bytes] :
       {std::pair<std::string, std::string>{"icon.sys", icon}, {"data.bin", data}, {"empty", ""}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(mymc("extract -d BESLES-00000SAVE -o out." + name + " " + name), 0)
        << readWholeFile(work / "mymc.log");
    EXPECT_TRUE(readWholeFile(work / ("out." + name)) == bytes);
  }
}

TEST_F(PsuInterop, TheirArchiveImportsOntoOurCard) {
  const std::string data = bytePattern(70000, 3);
  const std::string icon = iconSys("Their save", 964);
  std::ofstream(work / "icon.sys", std::ios::binary) << icon;
  std::ofstream(work / "data.bin", std::ios::binary) << data;
  std::ofstream(work / "empty", std::ios::binary);
  ASSERT_EQ(mymc("mkdir BESLES-11111THEIRS"), 0);
  ASSERT_EQ(mymc("add -d BESLES-11111THEIRS icon.sys data.bin empty"), 0) << readWholeFile(work / "mymc.log");
  ASSERT_EQ(mymc("export -o theirs.psu BESLES-11111THEIRS"), 0) << readWholeFile(work / "mymc.log");
  const std::string archive = readWholeFile(work / "theirs.psu");
  // Their records carry times (which an import keeps: SaveTimes) and a cluster number (ignored).
  ASSERT_GE(archive.size(), 512u);
  EXPECT_NE(archive.substr(8, 8), std::string(8, '\0'));
  writeHostFile("mass/theirs.psu", archive);
  show("mass:/");
  point("theirs.psu");
  script("press CIRCLE\n");
  choose(FILE_MENU_IMPORT_PSU);
  ASSERT_EQ(message(), "Import to mc0:/");
  EXPECT_TRUE(readHostFile("mc0/BESLES-11111THEIRS/data.bin") == data);
  EXPECT_TRUE(readHostFile("mc0/BESLES-11111THEIRS/icon.sys") == icon);
  ASSERT_TRUE(hostFileExists("mc0/BESLES-11111THEIRS/empty"));
  EXPECT_EQ(fs::file_size(folder / "mc0/BESLES-11111THEIRS/empty"), 0u);
}
