// The FTP module's server inside the program: started by the module load with a login only, where
// console.ini says, stopped with the console, the IOP and the program, leaving no thread behind.
#include "platform/ftp/ftp_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host_only.h"
#include "platform/iop.h"
#include "platform/session/console.h"
#include "tests/common/temp_folder.h"

namespace {

int countThreads() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The server's greeting on a fresh connection; empty when none answers.
std::string readGreeting(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string greeting;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    char buffer[256];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) greeting.assign(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return greeting;
}

std::string readStatus() {
  char text[256];
  int length = readFtpServerStatus(text, sizeof text);
  return std::string(text, static_cast<size_t>(length));
}

const char FTP_IMAGE[] = "KELPIRX\0ps2ftpd\0\0\0";
const char LOGIN[] = "-user\0kelp\0-pass\0secret\0";

class FtpServer : public TempFolderTest {
 protected:
  FtpServer() : TempFolderTest("kelp-ftp-server") {}

  void TearDown() override {
    stopFtpServer();
    TempFolderTest::TearDown();
  }

  void openWith(const std::string& ini) {
    writeHostFile("console.ini", ini);
    ASSERT_EQ(openConsole(folder.string()), 0);
  }

  static void loadServer(const char* args, int length) {
    int result = 0;
    ASSERT_GE(loadModuleImage(FTP_IMAGE, sizeof FTP_IMAGE, length, args, &result), 0);
  }
};

}  // namespace

TEST_F(FtpServer, ListensOnlyWithALoginAndStopsWithTheConsoleAndTheIop) {
  int threads = countThreads();
  // No login in the block: nothing listens, and the status line has nothing of its own to say.
  openWith("ftp_port=0\n");
  loadServer("-user\0kelp\0", 11);
  EXPECT_EQ(findFtpServerPort(), 0);
  EXPECT_EQ(readStatus(), "");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    openWith("ftp_port=0\n");
    loadServer(LOGIN, sizeof LOGIN - 1);
    int port = findFtpServerPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(readStatus(), "FTP: 127.0.0.1 port " + std::to_string(port));
    EXPECT_EQ(readGreeting(port).rfind("220 ", 0), 0u);
    EXPECT_EQ(countThreads(), threads + 1);
    // Every other round ends with an IOP reboot, the others with the console opened again.
    if (round % 2 == 0) {
      ASSERT_EQ(rebootIop("rom0:UDNL rom0:EELOADCNF"), 0);
    } else {
      openWith("");
    }
    EXPECT_EQ(findFtpServerPort(), 0);
    EXPECT_EQ(readGreeting(port), "");
    EXPECT_EQ(countThreads(), threads);
  }
}

TEST_F(FtpServer, StatusSaysWhyItCannotListen) {
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t size = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size);
  int taken = ntohs(address.sin_port);
  openWith("ftp_port=" + std::to_string(taken) + "\n");
  loadServer(LOGIN, sizeof LOGIN - 1);
  EXPECT_EQ(findFtpServerPort(), 0);
  EXPECT_EQ(readStatus().rfind("FTP cannot listen on 127.0.0.1 port " + std::to_string(taken) + ": ", 0), 0u)
      << readStatus();
  close(holder);
  for (const char* ini : {"ftp_address=not-an-address\n", "ftp_port=70000\n"}) {
    openWith(ini);
    loadServer(LOGIN, sizeof LOGIN - 1);
    EXPECT_EQ(findFtpServerPort(), 0) << ini;
    EXPECT_EQ(readStatus().rfind("FTP cannot listen on ", 0), 0u) << ini << readStatus();
  }
  // IPv6 loopback, where the host has it.
  openWith("ftp_address=::1\nftp_port=0\n");
  loadServer(LOGIN, sizeof LOGIN - 1);
  if (findFtpServerPort() > 0) {
    EXPECT_EQ(readStatus().rfind("FTP: ::1 port ", 0), 0u) << readStatus();
  }
}
