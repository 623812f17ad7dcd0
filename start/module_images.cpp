// The launcher's stored IOP module images, at the sizes of the console's drivers.
#include "start/module_images.h"

namespace {

// Builds the module images at compile time as constant arrays and pairs each with its size in one
// table, which findModuleImage indexes by identifier. The arrays last for the whole run, so the
// pointers handed out stay valid and callers release nothing.
constexpr auto POWEROFF_BYTES = makeModuleStandIn<2925>("Poweroff_Handler");
constexpr auto FILE_MANAGER_BYTES = makeModuleStandIn<7605>("IOX/File_Manager");
constexpr auto FILE_MANAGER_RPC_BYTES = makeModuleStandIn<8089>("IOX/File_Manager_Rpc");
// The presence test compares prefixes, so the loader's "atad" finds this "atad_driver"; a name
// that began differently would be loaded again.
constexpr auto ATAD_BYTES = makeModuleStandIn<11821>("atad_driver");
constexpr auto DEV9_BYTES = makeModuleStandIn<9905>("dev9_driver");
constexpr auto HDD_BYTES = makeModuleStandIn<26273>("hdd_driver");
constexpr auto PFS_BYTES = makeModuleStandIn<54785>("pfs_driver");
constexpr auto TCP_FILE_DRIVER_BYTES = makeModuleStandIn<19541>("PS2_TcpFileDriver");
constexpr auto USBD_BYTES = makeModuleStandIn<26065>("usbd");
constexpr auto USB_MASS_BYTES = makeModuleStandIn<55389>("usb_mass");
constexpr auto CDVD_BYTES = makeModuleStandIn<31863>("cdfs_driver");
constexpr auto TCPIP_BYTES = makeModuleStandIn<77313>("TCP/IP Stack");
constexpr auto SMAP_BYTES = makeModuleStandIn<12961>("INET_SMAP_driver");
constexpr auto FTP_BYTES = makeModuleStandIn<30809>("ps2ftpd");

// N is deduced from the array, so the recorded size follows the array's when that changes.
template <std::size_t N>
constexpr ModuleImage describe(const std::array<u8, N>& bytes) {
  return ModuleImage{bytes.data(), static_cast<int>(N)};
}

// Entries stand in the order of ModuleImageId. A swapped pair would compile and load the wrong
// module; a missing last one would leave a null pointer and size 0.
constexpr ModuleImage MODULE_IMAGES[IMAGE_COUNT] = {
    describe(POWEROFF_BYTES),
    describe(FILE_MANAGER_BYTES),
    describe(FILE_MANAGER_RPC_BYTES),
    describe(ATAD_BYTES),
    describe(DEV9_BYTES),
    describe(HDD_BYTES),
    describe(PFS_BYTES),
    describe(TCP_FILE_DRIVER_BYTES),
    describe(USBD_BYTES),
    describe(USB_MASS_BYTES),
    describe(CDVD_BYTES),
    describe(TCPIP_BYTES),
    describe(SMAP_BYTES),
    describe(FTP_BYTES),
};

}  // namespace

// The identifier is not range-checked: it must be below IMAGE_COUNT.
ModuleImage findModuleImage(ModuleImageId id) {
  return MODULE_IMAGES[id];
}
