// Makes a new card image holding a copy of a folder card: fill_card_image IMAGE FOLDER. The demo
// console's memory card 1 is made this way, so that one slot is served from an image. The image
// must not exist yet; nothing is left behind when a step fails.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cardimage/card_image.h"
#include "platform/fileio.h"

namespace fs = std::filesystem;

namespace {

bool copyFile(CardImage* image, const fs::path& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return false;
  int handle = openImageFile(image, to.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  if (handle < 0) return false;
  int written =
      bytes.empty() ? 0 : writeImageFile(image, handle, bytes.data(), static_cast<int>(bytes.size()));
  return closeImageFile(image, handle) >= 0 && written == static_cast<int>(bytes.size());
}

// The folder's entries in name order, so that the card's order does not depend on the host's.
bool copyFolder(CardImage* image, const fs::path& from, const std::string& to) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) entries.push_back(entry);
  if (error) return false;
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const fs::directory_entry& entry : entries) {
    std::string path = to + "/" + entry.path().filename().string();
    if (entry.is_directory()) {
      if (makeImageFolder(image, path.c_str()) < 0 || !copyFolder(image, entry.path(), path)) return false;
    } else if (entry.is_regular_file()) {
      if (!copyFile(image, entry.path(), path)) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IMAGE FOLDER\n", argv[0]);
    return 2;
  }
  const std::string imagePath = argv[1];
  if (formatCardImage(imagePath, true) < 0) {
    std::fprintf(stderr, "%s: cannot make a new card image %s\n", argv[0], argv[1]);
    return 1;
  }
  CardImage image;
  bool copied = openCardImage(imagePath, &image) == 0 && image.state == CARD_STATE_READY &&
                copyFolder(&image, argv[2], "");
  closeCardImage(&image);
  if (!copied) {
    std::fprintf(stderr, "%s: %s did not fit on the card or could not be read\n", argv[0], argv[2]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
