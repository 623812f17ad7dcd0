// libFuzzer target: a memory-card image built from the input (patches over a small card holding a
// save, with the ECC made right again or left as patched), opened, listed, read through and, when it
// checked out, written to; a card that checked out must check out again after the writes.
#include "platform/cardimage/card_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cardimage/card_store.h"

namespace {

constexpr u32 FUZZ_CLUSTERS = 64;
constexpr int FUZZ_DEPTH = 6;

std::vector<u8> makeBaseCard() {
  CardImage image;
  std::vector<u8> raw;
  formatCardClusters(true, 1700000000, FUZZ_CLUSTERS, &raw);
  loadCardImage(std::move(raw), &image);
  makeImageFolder(&image, "/SAVE");
  makeImageFolder(&image, "/SAVE/SUB");
  std::string bytes(2500, 'd');
  for (const char* path : {"/SAVE/A.BIN", "/SAVE/SUB/B.BIN", "/TOP"}) {
    int handle = openImageFile(&image, path, FIO_O_WRONLY | FIO_O_CREAT);
    writeImageFile(&image, handle, bytes.data(), static_cast<int>(bytes.size()));
    closeImageFile(&image, handle);
  }
  return image.raw;
}

void walkFolder(CardImage* image, const std::string& path, int depth) {
  std::vector<CardEntry> entries;
  if (depth > FUZZ_DEPTH || listImageFolder(image, path.c_str(), &entries) < 0) return;
  for (const CardEntry& entry : entries) {
    std::string name(entry.name);
    if (name == "." || name == "..") continue;
    std::string child = path + "/" + name;
    CardEntry found;
    statImagePath(image, child.c_str(), &found);
    if (entry.mode & CARD_MODE_FOLDER) {
      walkFolder(image, child, depth + 1);
      continue;
    }
    int handle = openImageFile(image, child.c_str(), FIO_O_RDONLY);
    if (handle < 0) continue;
    char buffer[1500];
    while (readImageFile(image, handle, buffer, sizeof buffer) > 0) {
    }
    seekImageFile(image, handle, 0, FIO_SEEK_END);
    closeImageFile(image, handle);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  static const std::vector<u8> base = makeBaseCard();
  if (size < 1) return 0;
  std::vector<u8> raw = base;
  bool fixEcc = (data[0] & 1) != 0;
  // Patches: a 3-byte offset, a length byte, then that many bytes.
  for (size_t at = 1; at + 4 <= size;) {
    size_t offset = (data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) % raw.size();
    size_t length = data[at + 3];
    at += 4;
    for (size_t i = 0; i < length && at < size; ++i, ++at) raw[(offset + i) % raw.size()] = data[at];
  }
  if (fixEcc) {
    for (size_t page = 0; page + 528 <= raw.size(); page += 528) writePageEcc(raw.data() + page, 512, 16);
  }

  CardImage image;
  loadCardImage(raw, &image);
  walkFolder(&image, "", 0);
  findImageFreeClusters(&image);
  if (image.state != CARD_STATE_READY) return 0;

  std::string bytes(3000, 'w');
  makeImageFolder(&image, "/NEW");
  int handle = openImageFile(&image, "/NEW/FILE", FIO_O_RDWR | FIO_O_CREAT);
  writeImageFile(&image, handle, bytes.data(), static_cast<int>(bytes.size()));
  seekImageFile(&image, handle, 5000, FIO_SEEK_SET);
  writeImageFile(&image, handle, bytes.data(), 10);
  closeImageFile(&image, handle);
  handle = openImageFile(&image, "/SAVE/A.BIN", FIO_O_WRONLY | FIO_O_TRUNC);
  writeImageFile(&image, handle, bytes.data(), 1500);
  closeImageFile(&image, handle);
  deleteImageEntry(&image, "/TOP");
  deleteImageEntry(&image, "/SAVE/SUB/B.BIN");
  deleteImageEntry(&image, "/SAVE/SUB");

  // What was sound stays sound.
  CardImage again;
  loadCardImage(image.raw, &again);
  if (image.state == CARD_STATE_READY && again.state != CARD_STATE_READY) {
    std::fprintf(stderr, "writes damaged a sound card: %s\n", again.problem.c_str());
    std::abort();
  }
  return 0;
}
