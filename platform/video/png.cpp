#include "platform/video/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// libpng reports errors by a longjmp back to the setjmp below. The jump passes over libpng's own
// frames only, and the writer is set up before the setjmp and left unchanged after it, so it is
// freed on either return.
bool encode(FILE* file, const u8* rgb, int width, int height) {
  PngWriter writer;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer.png == nullptr) return false;
  writer.info = png_create_info_struct(writer.png);
  if (writer.info == nullptr) return false;
  if (setjmp(png_jmpbuf(writer.png))) return false;
  png_init_io(writer.png, file);
  png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.png, writer.info);
  for (int y = 0; y < height; ++y) {
    png_write_row(writer.png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * width * 3));
  }
  png_write_end(writer.png, nullptr);
  return true;
}

}  // namespace

int writePngFile(const char* path, const u8* rgb, int width, int height) {
  if (width <= 0 || height <= 0) return -1;
  // Written beside the target and renamed over it, so a failed write leaves no broken file.
  std::string temporary = std::string(path) + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return -1;
  bool ok = encode(file, rgb, width, height);
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    return -1;
  }
  return 0;
}
