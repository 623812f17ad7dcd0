// The network address file: the three addresses, the Ethernet driver's argument block and the
// address line, with the file's quirks kept.
#include "start/netconfig.h"

#include <cstring>
#include <string>

#include "tests/config/temp_console.h"

namespace {

// The addresses and the driver's argument block are globals that outlive a test, so each test
// starts from known addresses and a folder without an address file.
class NetConfigTest : public TempConsole {
 protected:
  void SetUp() override {
    TempConsole::SetUp();
    makeHostFolder("mc0/SYS-CONF");
    setAddresses("192.168.0.10", "255.255.255.0", "192.168.0.1");
  }

  // Fills the globals directly, as if the addresses had been entered; text too long for its array
  // is cut by snprintf.
  static void setAddresses(const char* ip, const char* mask, const char* gateway) {
    std::snprintf(ipAddressText, sizeof ipAddressText, "%s", ip);
    std::snprintf(netmaskText, sizeof netmaskText, "%s", mask);
    std::snprintf(gatewayText, sizeof gatewayText, "%s", gateway);
  }

  // The block holds NUL bytes between its addresses, so the string is built from the length, not
  // up to the first NUL.
  static std::string smapBlock() { return std::string(smapArgs, static_cast<size_t>(smapArgsLength)); }
};

// A field keeps at most 15 characters. When one is longer, its sixteenth is lost and the next
// field starts at the seventeenth: "1234567890123456789 m g" gives "123456789012345", "789" and
// "m", and the "g" is dropped. The length counts one NUL per address, here 16 + 4 + 2 = 22.
TEST_F(NetConfigTest, AddressesFromTheFile) {
  const std::string a47 = std::string(47, 'A');
  struct Case {
    const char* name;
    std::string file;
    const char* ip;
    const char* mask;
    const char* gateway;
    int length;
  } cases[] = {
      {"single spaces", "10.0.0.2 255.0.0.0 10.0.0.1", "10.0.0.2", "255.0.0.0", "10.0.0.1", 28},
      {"CR LF separators", "10.0.0.2\r\n255.0.0.0\r\n10.0.0.1\r\n", "10.0.0.2", "255.0.0.0", "10.0.0.1", 28},
      {"CR LF at the end", "10.0.0.2 255.0.0.0 10.0.0.1\r\n", "10.0.0.2", "255.0.0.0", "10.0.0.1", 28},
      {"a lone LF or CR separates", "10.0.0.2\n255.0.0.0\r10.0.0.1", "10.0.0.2", "255.0.0.0", "10.0.0.1", 28},
      {"two spaces give an empty mask", "10.0.0.2  255.0.0.0 10.0.0.1", "10.0.0.2", "", "255.0.0.0", 20},
      {"only the first 47 bytes", "111.111.111.111 222.222.222.222 333.333.333.3334", "111.111.111.111",
       "222.222.222.222", "333.333.333.333", 48},
      {"fewer than three fields", "10.0.0.2", "10.0.0.2", "", "", 11},
      {"long fields run on into the next", a47, "AAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAA", 48},
      {"a long first field shifts the others", "1234567890123456789 m g", "123456789012345", "789", "m", 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Markers no case expects, so an address that the read leaves untouched fails the comparison,
    // also where an empty one is expected.
    setAddresses("x", "y", "z");
    writeHostFile("mc0/SYS-CONF/IPCONFIG.DAT", c.file);
    readNetworkConfig();
    EXPECT_STREQ(ipAddressText, c.ip);
    EXPECT_STREQ(netmaskText, c.mask);
    EXPECT_STREQ(gatewayText, c.gateway);
    EXPECT_EQ(smapArgsLength, c.length);
    EXPECT_EQ(smapBlock(), std::string(c.ip) + '\0' + c.mask + '\0' + c.gateway + '\0');
    // The cases go from long blocks to shorter ones (48 bytes, then 11), so bytes left over from
    // the previous block would show here.
    for (int i = smapArgsLength; i < SMAP_ARGS_SIZE; ++i) EXPECT_EQ(smapArgs[i], 0);
  }
}

TEST_F(NetConfigTest, AddressLinePadsEachAddress) {
  writeHostFile("mc0/SYS-CONF/IPCONFIG.DAT", "10.0.0.2 255.0.0.0 10.0.0.1");
  readNetworkConfig();
  EXPECT_STREQ(netConfigText, "Net Config:  10.0.0.2        255.0.0.0       10.0.0.1       ");
}

// Without a file the argument block is still built, from the addresses already set.
TEST_F(NetConfigTest, MissingOrEmptyFileKeepsTheAddresses) {
  readNetworkConfig();
  // The explicit length 39 (13 + 14 + 12) keeps the inner NULs. The literal is split after each \0
  // because "\0255" in one piece would be read as the octal escape \025 and a 5.
  EXPECT_EQ(smapBlock(), std::string("192.168.0.10\0"
                                     "255.255.255.0\0"
                                     "192.168.0.1\0",
                                     39));
  // An empty file counts as no file, unlike one with a single field, which empties the other two
  // addresses.
  writeHostFile("mc0/SYS-CONF/IPCONFIG.DAT", "");
  setAddresses("10.1.1.1", "255.0.0.0", "10.1.1.254");
  readNetworkConfig();
  EXPECT_STREQ(ipAddressText, "10.1.1.1");
  EXPECT_EQ(smapArgsLength, 30);
}

}  // namespace

TEST_F(NetConfigTest, SavingWritesTheThreeAddressesOnOneLine) {
  ASSERT_EQ(saveNetworkConfig(), 0);
  EXPECT_EQ(readHostFile("mc0/SYS-CONF/IPCONFIG.DAT"), "192.168.0.10 255.255.255.0 192.168.0.1");  // 38 bytes
  // The second text is shorter, 27 bytes after 38, so a tail of the old file would show.
  setAddresses("10.1.2.3", "255.0.0.0", "10.0.0.1");
  ASSERT_EQ(saveNetworkConfig(), 0);
  EXPECT_EQ(readHostFile("mc0/SYS-CONF/IPCONFIG.DAT"), "10.1.2.3 255.0.0.0 10.0.0.1");
  readNetworkConfig();
  EXPECT_STREQ(netmaskText, "255.0.0.0");
}

TEST_F(NetConfigTest, OnlyFourNumbersUpTo255AreAnAddress) {
  for (const char* good : {"192.168.0.10", "0.0.0.0", "255.255.255.255", "10.01.0.1"}) {
    EXPECT_TRUE(isNetworkAddress(good)) << good;
  }
  // A leading zero is accepted above in "01", but the four digits of "0001" are refused even
  // though their value is 1.
  for (const char* bad :
       {"A192.168.0.10", "192.168.0.10A", "192.168.0", "192.168.0.1.2", "256.0.0.1", "1..2.3", ".1.2.3",
        "1.2.3.", "1.2.3.4 ", "-1.2.3.4", "+1.2.3.4", "0001.2.3.4", ""}) {
    EXPECT_FALSE(isNetworkAddress(bad)) << bad;
  }
}

// An address, mask or gateway that is no address is refused whole: nothing is written.
TEST_F(NetConfigTest, SaveRefusesAnythingButAddresses) {
  const std::string old = "10.0.0.2 255.0.0.0 10.0.0.1";
  // One field is bad per pass and the other two are good, so each field's own check has to cause
  // the refusal.
  for (int field = 0; field < 3; ++field) {
    SCOPED_TRACE(field);
    writeHostFile("mc0/SYS-CONF/IPCONFIG.DAT", old);
    setAddresses(field == 0 ? "A192.168.0.10" : "192.168.0.10",
                 field == 1 ? "255.255.255.256" : "255.255.255.0", field == 2 ? "192.168.0" : "192.168.0.1");
    EXPECT_LT(saveNetworkConfig(), 0);
    EXPECT_EQ(readHostFile("mc0/SYS-CONF/IPCONFIG.DAT"), old);
  }
}

// A card that takes only part of the file, or none of it, or no folder to write into: the save
// fails and the file that was there stays whole.
TEST_F(NetConfigTest, FailedSaveKeepsTheOldFile) {
  const std::string old = "10.0.0.2 255.0.0.0 10.0.0.1";
  // SetUp's addresses make a text of 38 bytes, more than the limit of 20.
  for (const char* ini : {"fault.mc0.write_limit=20\n", "fault.mc0.full=1\n"}) {
    SCOPED_TRACE(ini);
    writeHostFile("mc0/SYS-CONF/IPCONFIG.DAT", old);
    writeHostFile("console.ini", ini);
    reopen();
    EXPECT_LT(saveNetworkConfig(), 0);
    EXPECT_EQ(readHostFile("mc0/SYS-CONF/IPCONFIG.DAT"), old);
    EXPECT_FALSE(hostFileExists("mc0/SYS-CONF/IPCONFIG.DAT.NEW"));
  }
  // The fault is cleared first, so that only the missing folder can make the last save fail.
  writeHostFile("console.ini", "");
  reopen();
  std::filesystem::remove_all(folder / "mc0/SYS-CONF");
  EXPECT_LT(saveNetworkConfig(), 0);
}
