// RETR and STOR of a 256 MiB file over loopback, the console's FTP server beside vsftpd (Debian's,
// started here as a plain process on a temporary configuration, anonymous) serving the same folder,
// with the same client (curl) for both. The console's server runs inside a program that idles as the
// launcher's menu does: it lends the console at every vertical blank (60 a second).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/console_lock.h"
#include "platform/ftp/ftp_server.h"
#include "platform/iop.h"
#include "platform/session/console.h"
#include "platform/usbmass.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t FILE_BYTES = 256u << 20;

struct Servers {
  bool ready = false;
  std::string error;
  fs::path folder;
  int kelpPort = 0;
  int vsftpdPort = 0;
  pid_t vsftpd = -1;
};

int findFreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void stopVsftpd(Servers* servers) {
  if (servers->vsftpd <= 0) return;
  kill(servers->vsftpd, SIGTERM);
  waitpid(servers->vsftpd, nullptr, 0);
  servers->vsftpd = -1;
}

Servers& startServers() {
  static Servers servers;
  static bool tried = false;
  if (tried) return servers;
  tried = true;
  if (std::system("command -v vsftpd >/dev/null && command -v curl >/dev/null") != 0) {
    servers.error = "vsftpd or curl is not installed";
    return servers;
  }
  std::string pattern = (fs::temp_directory_path() / "kelp-bench-ftp-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return servers;
  servers.folder = pattern;
  fs::path console = servers.folder / "console";
  fs::create_directories(console / "rom0");
  fs::create_directories(console / "mass/up");
  fs::permissions(console / "mass/up", fs::perms::all);
  writeText(console / "rom0/ROMVER", "0170AC20030227");
  {
    std::vector<char> bytes(1 << 20);
    std::ofstream out(console / "mass/big.bin", std::ios::binary);
    unsigned seed = 7;
    for (size_t done = 0; done < FILE_BYTES; done += bytes.size()) {
      for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
      }
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  // The console's server, as the launcher's "MISC/PS2Net" starts it, on a free port.
  writeText(console / "console.ini", "ftp_user=bench\nftp_password=bench-pass\nftp_port=0\n");
  hostOptions.headless = true;
  if (openConsole(console.string()) != 0) {
    servers.error = "the console does not open";
    return servers;
  }
  int result = 0;
  for (const char* name : {"usbd", "usb_mass"}) {
    std::string image = std::string("KELPIRX", 8) + name + std::string(8, '\0');
    loadModuleImage(image.data(), static_cast<int>(image.size()), 0, nullptr, &result);
  }
  if (bindUsbMassService() != 0) {
    servers.error = "the USB service does not answer";
    return servers;
  }
  const char ftpImage[] = "KELPIRX\0ps2ftpd\0\0\0";
  const char login[] = "-user\0bench\0-pass\0bench-pass\0";
  loadModuleImage(ftpImage, sizeof ftpImage, sizeof login - 1, login, &result);
  servers.kelpPort = findFtpServerPort();
  // vsftpd on the same folder, anonymous, as a plain process of this user.
  servers.vsftpdPort = findFreePort();
  fs::path config = servers.folder / "vsftpd.conf";
  writeText(config, "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                        std::to_string(servers.vsftpdPort) +
                        "\nanonymous_enable=YES\nlocal_enable=NO\nanon_root=" + (console / "mass").string() +
                        "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                        "no_anon_password=YES\nbackground=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
                        "xferlog_enable=NO\n");
  servers.vsftpd = fork();
  if (servers.vsftpd == 0) {
    execlp("vsftpd", "vsftpd", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  servers.ready = servers.kelpPort > 0 && servers.vsftpd > 0;
  if (!servers.ready) servers.error = "a server did not start";
  std::atexit([] {
    stopVsftpd(&servers);
    stopFtpServer();
    std::error_code ignored;
    fs::remove_all(servers.folder, ignored);
  });
  return servers;
}

// Runs the curl command while this thread idles as a program at its menu: the console lent at every
// vertical blank. The seconds the command took; negative when it failed.
double runClient(const std::string& command) {
  std::atomic<bool> done{false};
  int status = -1;
  auto started = std::chrono::steady_clock::now();
  std::thread client([&] {
    status = std::system(command.c_str());
    done = true;
  });
  while (!done) sleepLendingConsole(std::chrono::steady_clock::now() + std::chrono::microseconds(16667));
  client.join();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  return status == 0 ? took.count() : -1.0;
}

void runTransfer(benchmark::State& state, bool kelp, bool store) {
  Servers& servers = startServers();
  if (!servers.ready) {
    state.SkipWithError(servers.error.c_str());
    return;
  }
  std::string base = kelp ? "ftp://bench:bench-pass@127.0.0.1:" + std::to_string(servers.kelpPort) + "/mass/"
                          : "ftp://127.0.0.1:" + std::to_string(servers.vsftpdPort) + "/";
  std::string big = (servers.folder / "console/mass/big.bin").string();
  std::string command = store ? "curl -sS -T " + big + " " + base + "up/" + (kelp ? "kelp.bin" : "vsftpd.bin")
                              : "curl -sS -o /dev/null " + base + "big.bin";
  for (auto _ : state) {
    double seconds = runClient(command);
    if (seconds < 0) {
      state.SkipWithError("the transfer failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["MiB_per_s"] =
      benchmark::Counter(static_cast<double>(FILE_BYTES >> 20) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void kelpRetrieve(benchmark::State& state) {
  runTransfer(state, true, false);
}
void vsftpdRetrieve(benchmark::State& state) {
  runTransfer(state, false, false);
}
void kelpStore(benchmark::State& state) {
  runTransfer(state, true, true);
}
void vsftpdStore(benchmark::State& state) {
  runTransfer(state, false, true);
}

}  // namespace

BENCHMARK(kelpRetrieve)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(vsftpdRetrieve)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(kelpStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(vsftpdStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
