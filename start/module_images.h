// The IOP module images stored in the programs' data. On the host each is a stand-in of the real
// module's size: the tag IOP_STANDIN_MAGIC ("KELPIRX" and a NUL), the name the module registers under with
// its NUL, then filler bytes. Loading one registers that name with the arguments it was given.
#pragma once

#include <array>
#include <cstddef>

#include "platform/iop.h"
#include "platform/types.h"

struct ModuleImage {
  const u8* bytes;
  int size;
};

enum ModuleImageId {
  IMAGE_POWEROFF,
  IMAGE_FILE_MANAGER,
  IMAGE_FILE_MANAGER_RPC,
  IMAGE_ATAD,
  IMAGE_DEV9,
  IMAGE_HDD,
  IMAGE_PFS,
  IMAGE_TCP_FILE_DRIVER,
  IMAGE_USBD,
  IMAGE_USB_MASS,
  IMAGE_CDVD,
  IMAGE_TCPIP,
  IMAGE_SMAP,
  IMAGE_FTP,
  IMAGE_COUNT
};

// The launcher's stored images.
ModuleImage findModuleImage(ModuleImageId id);

template <std::size_t N>
constexpr std::array<u8, N> makeModuleStandIn(const char* name) {
  std::array<u8, N> image{};
  std::size_t at = 0;
  for (char c : IOP_STANDIN_MAGIC) image[at++] = static_cast<u8>(c);
  for (std::size_t i = 0; name[i] != '\0' && at < N - 1; ++i) image[at++] = static_cast<u8>(name[i]);
  image[at++] = 0;
  for (; at < N; ++at) image[at] = static_cast<u8>((at * 131u) >> 3);
  return image;
}
