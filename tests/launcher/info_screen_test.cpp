/*
 * Builds the info screen's text from hand-made SystemFacts and compares the lines as strings. The
 * tests go from the four lines given without a USB driver source, through the six with one, to a
 * folder too long for its line.
 */
#include "launcher/info_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Copies just the first count entries, so comparing whole vectors also checks how many lines were
// built.
std::vector<std::string> linesOf(const SystemFacts& facts) {
  auto lines = std::make_unique<InfoLines>();
  buildInfoLines(facts, lines.get());
  return {lines->line, lines->line + lines->count};
}

}  // namespace

TEST(InfoScreen, FourLinesBeforeTheUsbDriversAreLoaded) {
  EXPECT_EQ(linesOf({"0170EC20030227", "mc0:/BOOT/", 2, 1, 0, 0}),
            (std::vector<std::string>{"ROM VERSION : 0170EC20030227", "ELF DIR     : mc0:/BOOT/",
                                      "BOOT        : MC_BOOT", "RESET IOP   : YES"}));
  EXPECT_EQ(linesOf({"", "host:", 3, 0, 0, 0})[2], "BOOT        : HOST_BOOT");
  EXPECT_EQ(linesOf({"", "host:", 3, 0, 0, 0})[3], "RESET IOP   : NO");
  EXPECT_EQ(linesOf({"", "host:", 6, 0, 0, 0})[2], "BOOT        : HDD_BOOT");
}

TEST(InfoScreen, UsbDriverLinesNameEverySource) {
  struct Case {
    int source;
    const char* usbd;
    const char* usbMass;
  };
  // Source 1 takes the drivers from the boot folder in the facts, here mc1:/APPS/, while 2 and 3
  // name SYS-CONF on mc0 and mc1 instead.
  const Case cases[] = {
      {-1, "USBD.IRX    : DEFAULT USBD.IRX", "USB_MASS.IRX: DEFAULT USB_MASS.IRX"},
      {1, "USBD.IRX    : mc1:/APPS/USBD.IRX", "USB_MASS.IRX: mc1:/APPS/USB_MASS.IRX"},
      {2, "USBD.IRX    : mc0:/SYS-CONF/USBD.IRX", "USB_MASS.IRX: loaded mc0:/SYS-CONF/USB_MASS.IRX"},
      {3, "USBD.IRX    : mc1:/SYS-CONF/USBD.IRX", "USB_MASS.IRX: loaded mc1:/SYS-CONF/USB_MASS.IRX"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = linesOf({"0170EC20030227", "mc1:/APPS/", 2, 1, c.source, c.source});
    ASSERT_EQ(lines.size(), 6u) << c.source;
    EXPECT_EQ(lines[4], c.usbd);
    EXPECT_EQ(lines[5], c.usbMass);
  }
}

TEST(InfoScreen, LongBootFoldersAreCutToTheLine) {
  std::string folder(1024, 'F');
  std::vector<std::string> lines = linesOf({"", folder.c_str(), 99, 0, 1, 1});
  EXPECT_EQ(lines[1].size(), static_cast<size_t>(INFO_LINE_SIZE - 1));
  EXPECT_EQ(lines[2], "BOOT        : UNK_BOOT");
  EXPECT_EQ(lines[4].size(), static_cast<size_t>(INFO_LINE_SIZE - 1));
}
