// The hand-over as a user meets it: the built programs run in a console folder of their own, the
// launcher's stand-in hands over to the loader stage, and the stage starts the target.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/common/program_run.h"
#include "tests/config/temp_console.h"
#include "tests/loader/elf_fixture.h"

namespace {

const std::string BUILD = KELP_BUILD_DIR;
const std::string LOADER = BUILD + "/loader/kelp_loader";
const std::string PROBE = BUILD + "/loader/kelp_handover_probe";
const std::string LAUNCHER = BUILD + "/kelp";

class Handover : public TempConsole {
 protected:
  // Runs a program on this console, headless, with the console's start arguments after "--".
  // Runs in the console folder, so that a pad script's files land there.
  ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& options = {}) {
    std::vector<std::string> hostOptions{"--console", folder.string(), "--headless"};
    hostOptions.insert(hostOptions.end(), options.begin(), options.end());
    return runProgram(folder.string(), program, hostOptions, args);
  }

  // Hands over as the launcher does, with the memory-card and hard-disk modules it leaves resident.
  ProgramRun start(const std::string& target, const std::string& partition) {
    return run(PROBE, {"start", target, partition});
  }

  void copyProgram(const std::string& program, const std::string& relative) {
    makeHostFolder(std::filesystem::path(relative).parent_path().string());
    std::filesystem::copy_file(program, folder / relative, std::filesystem::copy_options::overwrite_existing);
  }
};

// A console-processor (MIPS) program: one segment of code at 0x100000.
std::string makeConsoleProgram() {
  return makeElfFile(0x100008, {{1, 0x100000, std::string(64, '\x01'), 256}});
}

TEST_F(Handover, NativeProgramFromAMemoryCardGetsItsPathAsOnlyArgument) {
  copyProgram(PROBE, "mc0/BOOT/PROBE.ELF");
  ProgramRun result = start("mc0:/BOOT/PROBE.ELF", "");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(
      result.output,
      "Loading mc0:/BOOT/PROBE.ELF\n"
      "probe argc=1 argv0=mc0:/BOOT/PROBE.ELF bootDevice=2 bootFolder=mc0:/BOOT/ fakehost= hostself=0\n");
}

// Started from a partition the program finds host: redirected into its folder, so it boots as
// HDD_BOOT (6) and reaches its own file through host:.
TEST_F(Handover, NativeProgramFromAPartitionSeesHostRedirected) {
  copyProgram(PROBE, "hdd0/APPS/apps/tool/PROBE.ELF");
  ProgramRun result = start("pfs0:/apps/tool/PROBE.ELF", "hdd0:APPS");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("Loading pfs0:/apps/tool/PROBE.ELF\n"
                               "probe argc=1 argv0=host:PROBE.ELF bootDevice=6 bootFolder=host: "
                               "fakehost=pfs0:/apps/tool/ hostself=1\n"),
            std::string::npos)
      << result.output;
}

// The launcher on a partition started from the launcher's menu as a user starts it: the pad script
// goes on in the new launcher, which finds host: redirected at start and boots as HDD_BOOT. (The
// launcher tests show the same from a memory card.)
TEST_F(Handover, LauncherOnAPartitionBootsAsHddBoot) {
  copyProgram(LAUNCHER, "hdd0/APPS/apps/BOOT.ELF");
  std::filesystem::path krom = std::filesystem::path(BUILD) / "fonts" / "KROM";
  if (std::filesystem::exists(krom)) copyProgram(krom.string(), "rom0/KROM");
  writeHostFile("mc0/SYS-CONF/KELP.CNF",
                "cnf_version=2\r\nCROSS=MISC/INFO\r\nR1=hdd0:/APPS/apps/BOOT.ELF\r\n");
  writeHostFile("script.pad", "wait 1\npress R1\nwait 1\npress CROSS\ntext info.txt\n");
  // The first launcher starts from host: (HOST_BOOT), so the boot device shown is the new one's.
  ProgramRun result = run(LAUNCHER, {}, {"--pad-script", "script.pad"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("Loading pfs0:/apps/BOOT.ELF\n"), std::string::npos) << result.output;
  std::string info = readHostFile("info.txt");
  EXPECT_NE(info.find("ELF DIR     : host:"), std::string::npos) << info;
  EXPECT_NE(info.find("BOOT        : HDD_BOOT"), std::string::npos) << info;
}

TEST_F(Handover, TextFileOnAPartitionFails) {
  writeHostFile("hdd0/APPS/README.ELF", "This is a text file with a name that looks like a program.\n");
  ProgramRun result = start("pfs0:/README.ELF", "hdd0:APPS");
  EXPECT_EQ(result.status, 255);
  EXPECT_NE(result.output.find("Loading pfs0:/README.ELF\nfailed\n"), std::string::npos) << result.output;
}

TEST_F(Handover, ConsoleProgramNeedsAnEmulatorNamedInConsoleIni) {
  writeHostFile("mc0/BOOT/MIPS.ELF", makeConsoleProgram());
  ProgramRun result = start("mc0:/BOOT/MIPS.ELF", "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output.rfind("Loading mc0:/BOOT/MIPS.ELF\n", 0), 0u) << result.output;
  EXPECT_NE(result.output.find("console-processor (MIPS) program"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("failed"), std::string::npos) << result.output;

  // The command gets the memory image, the entry point, the global pointer and the arguments, as
  // separate words that no shell reads.
  writeHostFile("console.ini", "run_mips=/bin/echo ee\n");
  result = start("mc0:/BOOT/MIPS.ELF", "");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find(" 0x00100008 0x00000000 mc0:/BOOT/MIPS.ELF\n"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("ee /dev/fd/"), std::string::npos) << result.output;

  // The emulator is handed no IOP state: the FTP server's login stays with our own program images.
  writeHostFile("console.ini", "run_mips=/bin/sh -c printenv\nftp_user=u\nftp_password=secret-word\n");
  result = start("mc0:/BOOT/MIPS.ELF", "");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find("KELP_HANDOVER"), std::string::npos) << result.output;

  // A program for neither processor goes nowhere.
  writeHostFile("mc0/BOOT/ARM.ELF", makeElfFile(0x100008, {{1, 0x100000, "code"}}, 2, 40));
  result = start("mc0:/BOOT/ARM.ELF", "");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("neither for the console's processor nor for this host"), std::string::npos)
      << result.output;
}

// The stage says "failed" as the console's does; the host says why on standard error (and, in a
// windowed run, in a window). PS2Browser's target is the console's browser in its ROM.
TEST_F(Handover, MissingTargetFailsAndTheHostSaysWhy) {
  ProgramRun result = start("mc0:/BOOT/NONE.ELF", "");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output, "Loading mc0:/BOOT/NONE.ELF\nfailed\nkelp: mc0:/BOOT/NONE.ELF cannot be opened\n");
  result = start("rom0:OSDSYS", "");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output,
            "Loading rom0:OSDSYS\nfailed\nkelp: rom0:OSDSYS (PS2Browser) is the console's own browser in its "
            "ROM, which this host does not have\n");
}

TEST_F(Handover, ControlBytesReachTheTerminalEscaped) {
  // A BOOT2 line or a card entry holding terminal commands is shown, not obeyed.
  ProgramRun result = start("mc0:/BOOT/\x1b[2J\x7f.ELF", "");
  EXPECT_EQ(
      result.output,
      "Loading mc0:/BOOT/\\x1B[2J\\x7F.ELF\nfailed\nkelp: mc0:/BOOT/\\x1B[2J\\x7F.ELF cannot be opened\n");

  writeHostFile("console.ini", "\x1b]0;title\x07\n");
  result = start("mc0:/BOOT/NONE.ELF", "");
  EXPECT_NE(result.output.find("not a key=value line: \\x1B]0;title\\x07\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << result.output;
}

TEST_F(Handover, BadArgumentsAreRefusedBeforeAnythingIsLoaded) {
  copyProgram(PROBE, "mc0/BOOT/PROBE.ELF");
  const std::vector<std::string> cases[] = {
      {},
      {"mc0:/BOOT/PROBE.ELF"},
      {"mc0:/BOOT/PROBE.ELF", "", "more"},
      {"mc0:/BOOT/PROBE.ELF" + std::string(240, '/'), ""},
      {"pfs0:/" + std::string(122, 'A'), "hdd0:APPS"},
      {"mc0:/BOOT/PROBE.ELF", std::string(128, 'P')},
  };
  for (const std::vector<std::string>& args : cases) {
    ProgramRun result = run(LOADER, args);
    EXPECT_EQ(result.status, 255) << args.size();
    EXPECT_EQ(result.output.find("Loading"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("probe"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("loader: "), std::string::npos) << result.output;
  }
}

}  // namespace
