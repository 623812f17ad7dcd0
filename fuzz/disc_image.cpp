// libFuzzer target: a disc image (the input, whole: descriptors, path tables and folders of a small
// ISO 9660 image as the seeds hold them) opened through libiso9660, every entry looked up by its
// path and every file read through to its end.
#include "platform/discimage/disc_image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

void readEverything(const DiscImage& image, int node, const std::string& path, int depth) {
  if (depth > 80) return;
  for (int child : image.nodes[node].children) {
    const DiscNode& entry = image.nodes[child];
    std::string childPath = path.empty() ? entry.name : path + "/" + entry.name;
    findDiscNode(image, childPath);
    if (entry.folder) {
      readEverything(image, child, childPath, depth + 1);
      continue;
    }
    char buffer[4096];
    u64 offset = 0;
    long count;
    while ((count = readDiscNode(image, entry, offset, buffer, sizeof buffer)) > 0) offset += count;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static const int fd = ::memfd_create("kelp-fuzz-disc", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    return 0;
  std::unique_ptr<DiscImage> image = openDiscImage("/proc/self/fd/" + std::to_string(fd));
  if (image == nullptr || image->root < 0) return 0;
  readEverything(*image, image->root, "", 0);
  if (image->isoRoot >= 0) readEverything(*image, image->isoRoot, "", 0);
  return 0;
}
