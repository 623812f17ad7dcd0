// The network address file.
#include "start/netconfig.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/fileio.h"
#include "start/device_files.h"

char ipAddressText[NET_ADDRESS_SIZE] = "192.168.0.10";
char netmaskText[NET_ADDRESS_SIZE] = "255.255.255.0";
char gatewayText[NET_ADDRESS_SIZE] = "192.168.0.1";
char smapArgs[SMAP_ARGS_SIZE] = {};
int smapArgsLength = 0;
char netConfigText[NET_CONFIG_TEXT_SIZE] = "";

namespace {

// Only the first 47 bytes of the file count.
constexpr int IPCONFIG_READ_SIZE = 47;

// A field of up to 15 characters; the rest of the 16 bytes is zero.
void copyAddress(char* address, const char* field) {
  std::memset(address, 0, NET_ADDRESS_SIZE);
  for (int i = 0; i < NET_ADDRESS_SIZE - 1 && field[i] != '\0'; ++i) address[i] = field[i];
}

// The file as the network settings screen writes it is "%s %s %s"; space, CR and LF all separate.
// Each next field is found from the length of the address just stored, so a field over 15
// characters runs on into the next address, and two separators in a row give an empty one.
//
// A CR LF pair counts as one separator: a file whose addresses stand on lines of their own (as a
// text editor saves them) reads the same as one with single spaces, where taking CR and LF as two
// separators would empty the network mask and take the mask for the gateway.
void foldLineEnds(char* buffer, int length) {
  int kept = 0;
  char previous = '\0';
  for (int i = 0; i < length; ++i) {
    char c = buffer[i];
    if (!(c == '\n' && previous == '\r')) buffer[kept++] = c;
    previous = c;
  }
  std::memset(buffer + kept, 0, static_cast<size_t>(length - kept));
}

void takeAddresses(char* buffer) {
  for (char* c = buffer; *c != '\0'; ++c) {
    if (*c == ' ' || *c == '\r' || *c == '\n') *c = '\0';
  }
  copyAddress(ipAddressText, buffer);
  size_t next = std::strlen(ipAddressText) + 1;
  copyAddress(netmaskText, buffer + next);
  next += std::strlen(netmaskText) + 1;
  copyAddress(gatewayText, buffer + next);
}

void buildSmapArgs() {
  std::memset(smapArgs, 0, sizeof smapArgs);
  int length = 0;
  for (const char* address : {ipAddressText, netmaskText, gatewayText}) {
    size_t size = std::strlen(address) + 1;
    std::memcpy(smapArgs + length, address, size);
    length += static_cast<int>(size);
  }
  smapArgsLength = length;
}

}  // namespace

void readNetworkConfig() {
  int fd = openFile(IPCONFIG_PATH, FIO_O_RDONLY);
  if (fd >= 0) {
    // 48 bytes: the 47 read and a terminator, so every field search ends inside the buffer.
    char buffer[IPCONFIG_READ_SIZE + 1] = {};
    int got = readFile(fd, buffer, IPCONFIG_READ_SIZE);
    closeFile(fd);
    if (got > 0) {
      buffer[got] = '\0';
      foldLineEnds(buffer, got);
      takeAddresses(buffer);
    }
  }
  buildSmapArgs();
  std::snprintf(netConfigText, sizeof netConfigText, "Net Config:  %-15s %-15s %-15s", ipAddressText,
                netmaskText, gatewayText);
}

bool isNetworkAddress(const char* text) {
  const char* c = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *c++ != '.') return false;
    int value = 0;
    int digits = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
      if (++digits > 3) return false;
      value = value * 10 + (*c - '0');
    }
    if (digits == 0 || value > 255) return false;
  }
  return *c == '\0';
}

bool hasValidNetworkAddresses() {
  return isNetworkAddress(ipAddressText) && isNetworkAddress(netmaskText) && isNetworkAddress(gatewayText);
}

int saveNetworkConfig() {
  if (!hasValidNetworkAddresses()) return -1;
  char content[3 * NET_ADDRESS_SIZE];
  int length = std::snprintf(content, sizeof content, "%s %s %s", ipAddressText, netmaskText, gatewayText);
  if (length < 0 || length >= static_cast<int>(sizeof content)) return -1;
  return writeDeviceFile(IPCONFIG_PATH, content, length);
}
