// The disc image in the tray: cdrom.iso (or --cdrom FILE) served as cdfs: and cdrom0: with the disc's
// path rules, the disc-type query through insertion, replacement and removal, and damaged images
// read as far as they are sound.
#include "platform/discimage/disc_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/disc.h"
#include "platform/storage/disc_tray.h"
#include "platform/fileio.h"
#include "tests/common/disc_images.h"
#include "tests/platform/console_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* GENISOIMAGE_PLAIN = "genisoimage -quiet -o IMAGE TREE";
constexpr const char* XORRISO_ROCK_RIDGE = "xorriso -as mkisofs -quiet -R -J -o IMAGE TREE";

class DiscImageTest : public ConsoleFixture {
 protected:
  // A tree under tree/NAME/ made into an image at the given path.
  void makeImage(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                 const fs::path& image, const char* command = GENISOIMAGE_PLAIN) {
    fs::path tree = folder / "trees" / name;
    fs::remove_all(tree);
    fs::create_directories(tree);
    for (const auto& [path, bytes] : files) writeHostFile("trees/" + name + "/" + path, bytes);
    ASSERT_TRUE(makeDiscImage(command, tree, image)) << name;
  }

  // Puts an image in the tray's place whole (a rename), as a user replacing the file would.
  void putInTray(const fs::path& image, const fs::path& tray) { fs::rename(image, tray); }

  // The whole of a file through the file service, or the failure of its open or first read.
  static std::string readThroughService(const char* path, int* result) {
    int fd = openFile(path, FIO_O_RDONLY);
    *result = fd;
    if (fd < 0) return {};
    std::string bytes;
    char buffer[3000];
    int count;
    while ((count = readFile(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, count);
    if (count < 0) *result = count;
    closeFile(fd);
    return bytes;
  }

  static std::vector<u8> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }

  static void writeBytes(const fs::path& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The directory record of an ISO 9660 name: the offset of its first byte (a record, not the path
  // table's entry of the same name: its extent is written both ways round).
  static size_t findRecord(const std::vector<u8>& image, const std::string& isoName) {
    std::string key = std::string(1, static_cast<char>(isoName.size())) + isoName;
    for (size_t at = 32; at + key.size() <= image.size(); ++at) {
      if (std::memcmp(&image[at], key.data(), key.size()) != 0) continue;
      size_t start = at - 32;
      bool bothWays = true;
      for (int i = 0; i < 4; ++i) bothWays = bothWays && image[start + 2 + i] == image[start + 9 - i];
      if (bothWays && image[start] >= 34) return start;
    }
    ADD_FAILURE() << "no record " << isoName;
    return 0;
  }

  static void setExtent(std::vector<u8>* image, size_t record, u32 lsn) {
    for (int i = 0; i < 4; ++i) {
      (*image)[record + 2 + i] = static_cast<u8>(lsn >> (8 * i));
      (*image)[record + 9 - i] = static_cast<u8>(lsn >> (8 * i));
    }
  }
};

}  // namespace

TEST_F(DiscImageTest, TheImageWinsOverTheFolderAndFollowsTheDiscsPathRules) {
  writeHostFile("cdrom/FOLDER.TXT", "in the folder");
  makeImage("disc",
            {{"SYSTEM.CNF", "BOOT2 = cdrom0:\\PROG.ELF;1\r\n"},
             {"PROG.ELF", "program"},
             {"my-long-file-name.text", "long"},
             {"Sub/Deeper/lower.elf", std::string(5000, 'x')}},
            folder / "cdrom.iso", XORRISO_ROCK_RIDGE);
  openTestConsole();
  loadStandIns({"cdfs_driver"});
  ASSERT_EQ(bindDiscService(), 0);
  int result = 0;
  EXPECT_EQ(readThroughService("cdrom0:\\SYSTEM.CNF;1", &result), "BOOT2 = cdrom0:\\PROG.ELF;1\r\n");
  const struct {
    const char* path;
    std::string bytes;
  } reads[] = {
      {"cdfs:/PROG.ELF", "program"},
      {"cdfs:prog.elf;1", "program"},
      {"cdfs:/my-long-file-name.text", "long"},
      {"cdrom0:\\MY_LONG_.TEX;1", "long"},  // the ISO 9660 name of a Rock Ridge name
      {"cdfs:/SUB/DEEPER/LOWER.ELF", std::string(5000, 'x')},
      {"cdrom0:\\Sub\\Deeper\\lower.elf;1", std::string(5000, 'x')},
  };
  for (const auto& read : reads) {
    EXPECT_EQ(readThroughService(read.path, &result), read.bytes) << read.path;
    EXPECT_GE(result, 0) << read.path;
  }
  for (const char* missing : {"cdfs:/FOLDER.TXT", "cdfs:/NONE", "cdfs:/PROG.ELF/X", "cdfs:/../cdrom.iso"}) {
    readThroughService(missing, &result);
    EXPECT_LT(result, 0) << missing;
  }
  // Read-only always.
  EXPECT_LT(openFile("cdfs:/PROG.ELF", FIO_O_WRONLY), 0);
  EXPECT_LT(openFile("cdfs:/NEW", FIO_O_WRONLY | FIO_O_CREAT), 0);
  EXPECT_LT(removeFile("cdfs:/PROG.ELF"), 0);
  EXPECT_LT(makeFolder("cdfs:/NEW"), 0);
  // Positions through the service.
  int fd = openFile("cdfs:/SUB/DEEPER/LOWER.ELF", FIO_O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(seekFile(fd, 0, FIO_SEEK_END), 5000);
  EXPECT_EQ(seekFile(fd, 4998, FIO_SEEK_SET), 4998);
  char tail[8];
  EXPECT_EQ(readFile(fd, tail, sizeof tail), 2);
  EXPECT_LT(seekFile(fd, -1, FIO_SEEK_SET), 0);
  closeFile(fd);

  DiscDirRecord records[8];
  ASSERT_EQ(readDiscFolder("/", nullptr, 3, 8, records), 6);
  EXPECT_STREQ(records[0].name, ".");
  EXPECT_STREQ(records[1].name, "..");
  std::vector<std::string> names;
  for (int i = 2; i < 6; ++i) names.push_back(records[i].name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"PROG.ELF", "SYSTEM.CNF", "Sub", "my-long-file-name.text"}));
  ASSERT_EQ(readDiscFolder("/sub/deeper/", nullptr, 3, 8, records), 3);
  EXPECT_STREQ(records[2].name, "lower.elf");
  EXPECT_EQ(records[2].fileSize, 5000u);
  EXPECT_EQ(readDiscFolder("/", ".ELF", 3, 8, records), 4);  // ".", "..", the folder and PROG.ELF
  EXPECT_LT(readDiscFolder("/NONE/", nullptr, 3, 8, records), 0);
  char problem[64];
  readDiscProblem(problem, sizeof problem);
  EXPECT_STREQ(problem, "");
}

TEST_F(DiscImageTest, TheDiscTypeFollowsTheImageInTheTray) {
  writeHostFile("console.ini", "disc.detect_reads=2\n");
  const struct {
    const char* name;
    std::string systemCnf;
    const char* command;
    int type;
  } discs[] = {
      {"ps2", "BOOT2 = cdrom0:\\PROG.ELF;1\r\nVER = 1.00\r\n", GENISOIMAGE_PLAIN, DISC_TYPE_PS2_CD},
      {"ps1", "BOOT = cdrom:\\SLUS_000.01;1\r\n", GENISOIMAGE_PLAIN, DISC_TYPE_PS1_CD},
      {"other", "", GENISOIMAGE_PLAIN, DISC_TYPE_UNKNOWN},
      // A UDF bridge is a DVD's layout.
      {"dvd", "BOOT2 = cdrom0:\\PROG.ELF;1\n", "genisoimage -quiet -udf -o IMAGE TREE", DISC_TYPE_PS2_DVD},
  };
  openTestConsole();
  EXPECT_EQ(queryDiscType(), DISC_TYPE_NONE);
  for (const auto& disc : discs) {
    SCOPED_TRACE(disc.name);
    std::vector<std::pair<std::string, std::string>> files = {{"PROG.ELF", "p"}};
    if (!disc.systemCnf.empty()) files.push_back({"SYSTEM.CNF", disc.systemCnf});
    makeImage(disc.name, files, folder / "next.iso", disc.command);
    // Put in place of the disc before it (or into the empty tray): a disc change.
    putInTray(folder / "next.iso", folder / "cdrom.iso");
    EXPECT_EQ(queryDiscType(), DISC_TYPE_DETECT);
    EXPECT_EQ(queryDiscType(), DISC_TYPE_DETECT);
    EXPECT_EQ(queryDiscType(), disc.type);
    EXPECT_EQ(queryDiscType(), disc.type);
  }
  // Taken out: the tray is open.
  fs::remove(folder / "cdrom.iso");
  EXPECT_EQ(queryDiscType(), DISC_TYPE_NONE);

  // --cdrom FILE: a file that is not there yet is an empty tray until it appears.
  hostOptions.discImage = (folder / "elsewhere.iso").string();
  openTestConsole();
  EXPECT_EQ(queryDiscType(), DISC_TYPE_NONE);
  makeImage("late", {{"SYSTEM.CNF", "BOOT2 = cdrom0:\\A.ELF;1"}}, folder / "elsewhere.iso");
  EXPECT_EQ(queryDiscType(), DISC_TYPE_DETECT);
  EXPECT_EQ(queryDiscType(), DISC_TYPE_DETECT);
  EXPECT_EQ(queryDiscType(), DISC_TYPE_PS2_CD);
  // An image in the tray when the console opens is known at once.
  openTestConsole();
  EXPECT_EQ(queryDiscType(), DISC_TYPE_PS2_CD);
}

TEST_F(DiscImageTest, DamagedImagesReadAsFarAsTheyAreSound) {
  makeImage("base",
            {{"SYSTEM.CNF", "BOOT2 = cdrom0:\\PROG.ELF;1\r\n"},
             {"FILE.BIN", std::string(10000, 'f')},
             {"SUB/INNER/X.TXT", "x"},
             {"ZZZ/PAD.BIN", std::string(600000, 'p')}},
            folder / "base.iso");
  const std::vector<u8> base = readBytes(folder / "base.iso");
  const size_t pvd = 16 * DISC_IMAGE_SECTOR_BYTES;
  const u32 rootLsn = base[pvd + 158] | base[pvd + 159] << 8 | base[pvd + 160] << 16 | base[pvd + 161] << 24;
  const u32 subLsn = [&] {
    size_t record = findRecord(base, "SUB");
    return static_cast<u32>(base[record + 2] | base[record + 3] << 8 | base[record + 4] << 16);
  }();
  const struct {
    const char* name;
    void (*damage)(std::vector<u8>*, const DiscImageTest&, u32, u32);
    const char* problem;
    bool fileReads;  // FILE.BIN reads whole
  } cases[] = {
      {"cut short",
       [](std::vector<u8>* image, const DiscImageTest&, u32, u32) { image->resize(image->size() / 2); },
       "cut short", true},
      {"path table past the end",
       [](std::vector<u8>* image, const DiscImageTest&, u32, u32) {
         for (int i = 0; i < 4; ++i) (*image)[16 * 2048 + 140 + i] = 0x7F;
       },
       "path table lies past the end", true},
      {"folder past the end",
       [](std::vector<u8>* image, const DiscImageTest&, u32, u32) {
         setExtent(image, findRecord(*image, "SUB"), 0x00FFFFFF);
       },
       "a folder lies past the end (/SUB/)", true},
      {"folder looping back to the root",
       [](std::vector<u8>* image, const DiscImageTest&, u32 root, u32) {
         setExtent(image, findRecord(*image, "INNER"), root);
       },
       "a folder loops back (/SUB/INNER/)", true},
      {"folder looping back to itself",
       [](std::vector<u8>* image, const DiscImageTest&, u32, u32 sub) {
         setExtent(image, findRecord(*image, "INNER"), sub);
       },
       "a folder loops back (/SUB/INNER/)", true},
      {"file past the end",
       [](std::vector<u8>* image, const DiscImageTest&, u32, u32) {
         setExtent(image, findRecord(*image, "FILE.BIN;1"), 0x00FFFFF0);
       },
       "a file lies past the end (/FILE.BIN)", false},
  };
  openTestConsole();
  loadStandIns({"cdfs_driver"});
  ASSERT_EQ(bindDiscService(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image = base;
    c.damage(&image, *this, rootLsn, subLsn);
    writeBytes(folder / "next.iso", image);
    putInTray(folder / "next.iso", folder / "cdrom.iso");
    char problem[128];
    readDiscProblem(problem, sizeof problem);
    EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << problem;
    int result = 0;
    EXPECT_EQ(readThroughService("cdrom0:\\SYSTEM.CNF;1", &result), "BOOT2 = cdrom0:\\PROG.ELF;1\r\n");
    std::string file = readThroughService("cdfs:/FILE.BIN", &result);
    if (c.fileReads) {
      EXPECT_EQ(file, std::string(10000, 'f'));
    } else {
      EXPECT_LT(result, 0);
    }
    DiscDirRecord records[16];
    EXPECT_EQ(readDiscFolder("/", nullptr, 3, 16, records), 2 + 4);  // the root is whole in every case
    EXPECT_EQ(queryDiscType(), DISC_TYPE_DETECT);                    // another disc
  }
  // No file system at all: a disc of no kind, with nothing on it.
  writeBytes(folder / "next.iso", std::vector<u8>(100000, 0xAB));
  putInTray(folder / "next.iso", folder / "cdrom.iso");
  char problem[128];
  readDiscProblem(problem, sizeof problem);
  EXPECT_STREQ(problem, "no ISO 9660 file system");
  DiscDirRecord records[4];
  EXPECT_LT(readDiscFolder("/", nullptr, 3, 4, records), 0);
  EXPECT_EQ(waitDiscReady(0), DISC_READY);
  EXPECT_EQ(queryDiscType(), DISC_TYPE_UNKNOWN);
}

// ISO 9660 level 3 writes a file past 4 GiB as several records of one name, each but the last marked
// "more extents follow"; made here from two small files by renaming the second after the first.
TEST_F(DiscImageTest, AFileOfSeveralExtentsIsOneFile) {
  makeImage("extents", {{"A.BIN", std::string(2048, 'a')}, {"B.BIN", std::string(3000, 'b')}},
            folder / "base.iso");
  std::vector<u8> image = readBytes(folder / "base.iso");
  size_t first = findRecord(image, "A.BIN;1");
  size_t second = findRecord(image, "B.BIN;1");
  image[first + 25] |= 0x80;
  image[second + 33] = 'A';
  writeBytes(folder / "cdrom.iso", image);
  openTestConsole();
  loadStandIns({"cdfs_driver"});
  ASSERT_EQ(bindDiscService(), 0);
  int result = 0;
  EXPECT_EQ(readThroughService("cdfs:/A.BIN", &result), std::string(2048, 'a') + std::string(3000, 'b'));
  DiscDirRecord records[4];
  ASSERT_EQ(readDiscFolder("/", nullptr, 3, 4, records), 3);
  EXPECT_STREQ(records[2].name, "A.BIN");
  EXPECT_EQ(records[2].fileSize, 5048u);
  int fd = openFile("cdfs:/A.BIN", FIO_O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(seekFile(fd, 2040, FIO_SEEK_SET), 2040);
  char across[16];
  EXPECT_EQ(readFile(fd, across, sizeof across), 16);
  EXPECT_EQ(std::string(across, 16), std::string(8, 'a') + std::string(8, 'b'));
  closeFile(fd);
}
