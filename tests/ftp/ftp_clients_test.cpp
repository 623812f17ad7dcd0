// Real FTP clients from Debian (curl, Python's ftplib, lftp) against the running launcher's FTP
// server, and hostile ones: the files byte-identical, card images mymcplus-clean, refusals with the
// right replies and nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/ftp/ftp_launcher.h"

namespace {

std::string makeBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(seed >> 16);
  }
  return bytes;
}

bool hasProgram(const char* name) {
  return runShellCommand(std::string("command -v ") + name).status == 0;
}

}  // namespace

TEST_F(FtpLauncher, CurlUploadsDownloadsListsDeletesRenamesAndMakesFolders) {
  if (!hasProgram("curl")) GTEST_SKIP() << "curl is not installed";
  startLauncher();
  std::string body = makeBytes(300000, 1);
  writeHostFile("upload.bin", body);
  std::string local = (folder / "upload.bin").string();
  for (const char* place : {"/mc1/", "/mass/", "/hdd0/APPS/"}) {
    SCOPED_TRACE(place);
    ProgramRun up = curl("-T " + quoteForShell(local) + " " + quoteForShell(url(place)));
    ASSERT_EQ(up.status, 0) << up.output;
    ProgramRun down = curl(quoteForShell(url(std::string(place) + "upload.bin")) + " -o " +
                           quoteForShell((folder / "back.bin").string()));
    ASSERT_EQ(down.status, 0) << down.output;
    EXPECT_EQ(readHostFile("back.bin"), body);
    ProgramRun list = curl(quoteForShell(url(place)));
    EXPECT_NE(list.output.find("300000"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(" upload.bin"), std::string::npos) << list.output;
    // mkdir (made on the way by an upload, and by MKD), rename, delete.
    ProgramRun made = curl("--ftp-create-dirs -T " + quoteForShell(local) + " " +
                           quoteForShell(url(std::string(place) + "NEWDIR/inner.bin")));
    ASSERT_EQ(made.status, 0) << made.output;
    // Quoted commands run before curl changes folder: full paths.
    std::string at = place;
    std::string quoted;
    for (std::string command :
         {"MKD " + at + "OTHER", "RNFR " + at + "upload.bin", "RNTO " + at + "renamed.bin",
          "DELE " + at + "NEWDIR/inner.bin", "RMD " + at + "NEWDIR"})
      quoted += " -Q " + quoteForShell(command);
    ProgramRun changed = curl(quoteForShell(url(place)) + quoted);
    ASSERT_EQ(changed.status, 0) << changed.output;
    ProgramRun names = curl("-l " + quoteForShell(url(place)));
    EXPECT_NE(names.output.find("OTHER"), std::string::npos) << names.output;
    EXPECT_EQ(names.output.find("NEWDIR"), std::string::npos) << names.output;
    EXPECT_EQ(names.output.find("upload.bin"), std::string::npos) << names.output;
    ProgramRun moved = curl(quoteForShell(url(std::string(place) + "renamed.bin")) + " -o " +
                            quoteForShell((folder / "moved.bin").string()));
    ASSERT_EQ(moved.status, 0) << moved.output;
    EXPECT_EQ(readHostFile("moved.bin"), body);
  }
  EXPECT_EQ(readHostFile("console/mass/renamed.bin"), body);
  EXPECT_EQ(readHostFile("console/hdd0/APPS/renamed.bin"), body);
  expectCardChecksClean();
}

TEST_F(FtpLauncher, FtplibDrivesEveryCommand) {
  startLauncher();
  ProgramRun run = python("ftp_commands.py");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "ok\n");
  expectCardChecksClean();
}

TEST_F(FtpLauncher, LftpMirrorsASaveFolderOntoACardImageAndBack) {
  if (!hasProgram("lftp")) GTEST_SKIP() << "lftp is not installed";
  startLauncher();
  // A save folder as a PC keeps one: an icon, a title file and data of several sizes.
  const std::string save = "save/BASLUS-20001GAME";
  writeHostFile(save + "/icon.sys", makeBytes(964, 2));
  writeHostFile(save + "/view.ico", makeBytes(33688, 3));
  writeHostFile(save + "/DATA0", makeBytes(150000, 4));
  writeHostFile(save + "/EMPTY", "");
  std::string commands = "set net:max-retries 1; set net:timeout 20; set xfer:clobber on; open -u \"" +
                         std::string(FTP_TEST_USER) + "," + FTP_TEST_PASSWORD + "\" " + url("/") +
                         "; mirror -R " + (folder / save).string() +
                         " /mc1/BASLUS-20001GAME; mirror /mc1/BASLUS-20001GAME " + (folder / "back").string();
  ProgramRun run = runShellCommand("timeout 120 lftp -c " + quoteForShell(commands));
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* name : {"icon.sys", "view.ico", "DATA0", "EMPTY"}) {
    EXPECT_TRUE(hostFileExists(std::string("back/") + name)) << name;
    EXPECT_EQ(readHostFile(std::string("back/") + name), readHostFile(save + "/" + name)) << name;
  }
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  expectCardChecksClean();
  if (mymcplus.empty()) return;
  // What mymcplus reads off the card is the same save.
  ProgramRun listed =
      runMymcplus(mymcplus, (folder / "console/mc1.ps2").string(), {"ls", "BASLUS-20001GAME"});
  EXPECT_NE(listed.output.find("DATA0"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("150000"), std::string::npos) << listed.output;
}

TEST_F(FtpLauncher, HostileClientsAreRefusedAndNothingIsWritten) {
  writeHostFile("console/mc0/SYS-CONF/old.txt", "the old file\n");
  writeHostFile("console/mass/old.txt", "the old file\n");
  std::filesystem::create_symlink("/etc/passwd", folder / "console/mass/link-out");
  std::filesystem::create_symlink("/etc", folder / "console/mass/link-dir");
  startLauncher("ftp_port=0\nftp_idle_seconds=2\n");
  auto before = snapshotConsole();
  int streams = 1000;
  ProgramRun run = python("ftp_attacks.py", std::to_string(streams));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "ok\n");
  stopLauncher();
  auto after = snapshotConsole();
  // The card folder's work folder may be made for the refused upload's operation; nothing else.
  std::erase_if(after, [](const auto& entry) { return entry.first.find(".kelp-work") != std::string::npos; });
  std::erase_if(before,
                [](const auto& entry) { return entry.first.find(".kelp-work") != std::string::npos; });
  EXPECT_EQ(after, before);
}

// Fifty clients at once, uploading and downloading for KELP_FTP_LOAD_SECONDS (the suite runs it once,
// labelled "long", for 30 s; unset, the test is skipped).
TEST_F(FtpLauncher, FiftyClientsAtOnceLoseAndMixNothing) {
  const char* seconds = std::getenv("KELP_FTP_LOAD_SECONDS");
  if (seconds == nullptr) GTEST_SKIP() << "KELP_FTP_LOAD_SECONDS is not set";
  writeHostFile("console/mass/shared.bin", makeBytes(1500000, 5));
  startLauncher();
  ProgramRun run = python("ftp_load.py", std::string("50 ") + seconds);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.rfind("ok ", 0), 0u) << run.output;
  std::cout << run.output;
}
