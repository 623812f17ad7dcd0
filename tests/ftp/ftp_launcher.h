// The built launcher running on a console of its own with its FTP server started ("MISC/PS2Net" on
// circle, a login in console.ini, any free port), for real FTP clients to talk to over loopback.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/mymcplus_run.h"
#include "tests/common/program_run.h"
#include "tests/common/temp_folder.h"

namespace fs = std::filesystem;

constexpr const char* FTP_TEST_USER = "kelp";
constexpr const char* FTP_TEST_PASSWORD = "s3cret pass";

class FtpLauncher : public TempFolderTest {
 protected:
  FtpLauncher() : TempFolderTest("kelp-ftp") {}

  int port = 0;
  pid_t launcher = -1;

  void SetUp() override {
    TempFolderTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* part :
         {"console/rom0", "console/mc0/SYS-CONF", "console/mass", "console/hdd0/APPS", "console/cdrom"})
      fs::create_directories(folder / part);
    writeHostFile("console/rom0/ROMVER", "0170AC20030227");
    writeHostFile("console/mc0/SYS-CONF/KELP.CNF", "cnf_version=2\r\nCIRCLE=MISC/PS2Net\r\n");
    writeHostFile("console/cdrom/SYSTEM.CNF", "BOOT2 = cdrom0:\\X.ELF;1\r\n");
    // Card 1 is an image, as an emulator's card.
    ProgramRun made =
        runShellCommand(quoteForShell(std::string(KELP_BUILD_DIR) + "/kelp") + " --format-card " +
                        quoteForShell((folder / "console/mc1.ps2").string()));
    ASSERT_EQ(made.status, 0) << made.output;
  }

  void TearDown() override {
    stopLauncher();
    TempFolderTest::TearDown();
  }

  // Starts the launcher with these console.ini lines after the login; waits for the status line and
  // takes the port from it. extraIni may hold a port of its own.
  void startLauncher(const std::string& extraIni = "ftp_port=0\n") {
    writeHostFile("console/console.ini", std::string("ftp_user=") + FTP_TEST_USER +
                                             "\nftp_password=" + FTP_TEST_PASSWORD + "\n" + extraIni);
    writeHostFile("script.pad", "wait 2\npress CIRCLE\nwait 3\ntext status.txt\nwait 100000000\n");
    launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      FILE* log = std::freopen("run.log", "w", stdout);
      (void)log;
      dup2(STDOUT_FILENO, STDERR_FILENO);
      std::string program = std::string(KELP_BUILD_DIR) + "/kelp";
      execl(program.c_str(), program.c_str(), "--console", "console", "--headless", "--pad-script",
            "script.pad", "--", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 600 && status().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string line = status();
    size_t at = line.find(" port ");
    if (line.rfind("FTP: ", 0) == 0 && at != std::string::npos) port = std::stoi(line.substr(at + 6));
    ASSERT_GT(port, 0) << "status line: " << line << "\n" << readHostFile("run.log");
  }

  // The launcher's status line after "MISC/PS2Net" (the line at the header's place); empty before.
  std::string status() {
    std::string text = readHostFile("status.txt");
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      size_t found = line.find("FTP");
      if (found != std::string::npos) return line.substr(found);
    }
    return {};
  }

  void stopLauncher() {
    if (launcher <= 0) return;
    kill(launcher, SIGTERM);
    int status = 0;
    waitpid(launcher, &status, 0);
    launcher = -1;
  }

  std::string url(const std::string& path = "/") const {
    return "ftp://127.0.0.1:" + std::to_string(port) + path;
  }

  static std::string login() { return std::string(FTP_TEST_USER) + ":" + FTP_TEST_PASSWORD; }

  // curl with the login, quiet but showing errors.
  ProgramRun curl(const std::string& args) {
    return runShellCommand("curl -sS --max-time 60 --user " + quoteForShell(login()) + " " + args);
  }

  // A Python script of tests/ftp/ with the port, the login and the console folder.
  ProgramRun python(const std::string& script, const std::string& args = "") {
    return runShellCommand(
        "timeout 300 python3 " + quoteForShell(std::string(KELP_SOURCE_DIR) + "/tests/ftp/" + script) + " " +
        std::to_string(port) + " " + quoteForShell(FTP_TEST_USER) + " " + quoteForShell(FTP_TEST_PASSWORD) +
        " " + quoteForShell(folder.string()) + " " + args);
  }

  // mymcplus check of card 1's image (the launcher stopped first, so that the card is at rest).
  void expectCardChecksClean() {
    stopLauncher();
    std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
    if (mymcplus.empty()) GTEST_SKIP() << "mymcplus not found";
    ProgramRun check = runMymcplus(mymcplus, (folder / "console/mc1.ps2").string(), {"check"});
    EXPECT_EQ(check.output, "No errors found.\n");
  }

  // Every file below the console folder (the cards' images and folders), path and bytes: what a
  // refused request must leave as it was.
  std::vector<std::pair<std::string, std::string>> snapshotConsole() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "console")) {
      if (entry.is_regular_file() || entry.is_directory())
        files.emplace_back(entry.path().string(), entry.is_regular_file() ? readWholeFile(entry.path()) : "");
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};
