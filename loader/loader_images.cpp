// The loader stage's stored images: the power-off module and the host redirection driver.
#include "loader/loader_images.h"

namespace {

constexpr auto POWEROFF_BYTES = makeModuleStandIn<2925>("Poweroff_Handler");
constexpr auto FAKEHOST_BYTES = makeModuleStandIn<3317>("fakehost");

}  // namespace

ModuleImage findPowerOffImage() {
  return ModuleImage{POWEROFF_BYTES.data(), static_cast<int>(POWEROFF_BYTES.size())};
}

ModuleImage findFakehostImage() {
  return ModuleImage{FAKEHOST_BYTES.data(), static_cast<int>(FAKEHOST_BYTES.size())};
}
