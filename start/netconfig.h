// The network address file mc0:/SYS-CONF/IPCONFIG.DAT: the console's IP address, network mask and
// gateway, the Ethernet driver's argument block built from them and the launcher's address line.
#pragma once

constexpr int NET_ADDRESS_SIZE = 16;  // 15 characters and the terminator
constexpr int SMAP_ARGS_SIZE = 48;
constexpr int NET_CONFIG_TEXT_SIZE = 64;
constexpr const char* IPCONFIG_PATH = "mc0:/SYS-CONF/IPCONFIG.DAT";

// Defaults at program start: 192.168.0.10, 255.255.255.0, 192.168.0.1.
extern char ipAddressText[NET_ADDRESS_SIZE];
extern char netmaskText[NET_ADDRESS_SIZE];
extern char gatewayText[NET_ADDRESS_SIZE];
// The three addresses, each followed by a NUL, packed from byte 0; the rest is 0.
extern char smapArgs[SMAP_ARGS_SIZE];
// Bytes of smapArgs in use, the NULs included.
extern int smapArgsLength;
// "Net Config:  %-15s %-15s %-15s" with the three addresses.
extern char netConfigText[NET_CONFIG_TEXT_SIZE];

// Takes the three addresses from the file when it can be read (else they keep their values), then
// rebuilds smapArgs, smapArgsLength and netConfigText.
void readNetworkConfig();
// Whether text is an address of four dotted decimal numbers 0-255 ("192.168.0.10"), as the Ethernet
// driver takes them: no sign, no blank, no empty or fifth part, at most three digits a part.
bool isNetworkAddress(const char* text);
// Whether the IP address, the network mask and the gateway are all such addresses.
bool hasValidNetworkAddresses();
// Writes the three addresses as "%s %s %s" (one line, no line end) into the file on card 0, whole
// or not at all: a failed write keeps the old file, and addresses that are not all valid are not
// written at all. 0 saved; negative when the file was not written.
int saveNetworkConfig();
