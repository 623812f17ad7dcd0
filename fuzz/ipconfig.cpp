// libFuzzer target: any bytes as mc0:/SYS-CONF/IPCONFIG.DAT, read into the three addresses, the
// Ethernet driver's argument block and the address line.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_console.h"
#include "platform/session/console.h"
#include "start/iop_modules.h"
#include "start/netconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  openFuzzConsoleWithCards();
  writeFuzzFile("mc0/SYS-CONF/IPCONFIG.DAT", data, size);
  readNetworkConfig();
  for (const char* address : {ipAddressText, netmaskText, gatewayText}) {
    if (strnlen(address, NET_ADDRESS_SIZE) == NET_ADDRESS_SIZE) __builtin_trap();
  }
  if (smapArgsLength < 3 || smapArgsLength > SMAP_ARGS_SIZE) __builtin_trap();
  if (strnlen(netConfigText, NET_CONFIG_TEXT_SIZE) == NET_CONFIG_TEXT_SIZE) __builtin_trap();
  return 0;
}
