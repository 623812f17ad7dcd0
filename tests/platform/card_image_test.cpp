// Memory-card images: the card file system read and written as mymcplus (the PC tool) reads and writes
// it, damaged images refused cleanly, and a card kept sound whatever write the host refuses.
#include "platform/cardimage/card_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cardimage/card_store.h"
#include "tests/common/mymcplus_run.h"
#include "tests/common/temp_folder.h"

namespace {

constexpr s64 TEST_TIME = 1700000000;  // 2023-11-15 07:13:20 Japan time

// The standard fixes the output of mt19937, so a seed gives the same bytes on any host. Each draw
// supplies its low byte.
std::string makeBytes(size_t size, u32 seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A failed listing comes back as the single name "<failed>", so that a comparison with the
// expected names fails visibly instead of matching an empty list.
std::vector<std::string> listNames(CardImage* image, const char* path) {
  std::vector<CardEntry> entries;
  std::vector<std::string> names;
  if (listImageFolder(image, path, &entries) < 0) return {"<failed>"};
  for (const CardEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// The whole of a file on the card; "<error N>" when it cannot be read.
std::string readCardFile(CardImage* image, const std::string& path) {
  int handle = openImageFile(image, path.c_str(), FIO_O_RDONLY);
  if (handle < 0) return "<error " + std::to_string(handle) + ">";
  std::string bytes;
  // 5000 is no multiple of the 1024-byte cluster, so reads of longer files start and end inside
  // clusters.
  char buffer[5000];
  int got = 0;
  // 0 is the end of the file and a negative result an error. After an error the bytes read so far
  // are dropped and the error text is returned, so a partly readable file does not pass for a
  // short one.
  while ((got = readImageFile(image, handle, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  closeImageFile(image, handle);
  return got < 0 ? "<error " + std::to_string(got) + ">" : bytes;
}

// Writes a whole file in pieces of chunk bytes; the first failure's result, or the bytes written.
int writeCardFile(CardImage* image, const std::string& path, const std::string& bytes, size_t chunk = 4096) {
  // Creates the file or empties an existing one, so it also serves to replace a file. For empty
  // bytes the loop below never runs and the result is 0, with the file made.
  int handle = openImageFile(image, path.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
  if (handle < 0) return handle;
  size_t done = 0;
  int result = 0;
  while (done < bytes.size()) {
    int count = static_cast<int>(std::min(chunk, bytes.size() - done));
    result = writeImageFile(image, handle, bytes.data() + done, count);
    // 0 means that the card is full. The loop ends and the bytes written so far are returned,
    // which is how a caller sees a file that fitted in part; a negative result is passed on as it
    // is.
    if (result <= 0) break;
    done += static_cast<size_t>(result);
  }
  closeImageFile(image, handle);
  return result < 0 ? result : static_cast<int>(done);
}

// Bytes compared without printing them whole.
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // Stops at the end of the shorter string when one is the start of the other, so the position
  // reported is then the shorter length.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes (" << got.substr(0, 12)
                                       << "...), want " << want.size() << ", first difference at byte " << at;
}

struct SaveFile {
  std::string name;
  std::string bytes;
};

// Each file has its own seed, seed + i, so that two files swapped or mixed up on the card would
// not compare equal.
std::vector<SaveFile> makeSave(u32 seed, std::vector<size_t> sizes) {
  std::vector<SaveFile> files;
  for (size_t i = 0; i < sizes.size(); ++i)
    files.push_back({"FILE" + std::to_string(i) + ".BIN", makeBytes(sizes[i], seed + static_cast<u32>(i))});
  return files;
}

}  // namespace

// Works on card images in a temporary folder, through the member image and, where it is found,
// through mymcplus on the same host file. The two take turns: close the image before mymcplus is
// to see its final state, and open it again to see what mymcplus or another writer left.
class CardImageTest : public TempFolderTest {
 protected:
  CardImageTest() : TempFolderTest("kelp-card-image") {}

  // Empty when mymcplus is not found. Tests that need it skip; the others leave out their checks
  // with it.
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);
  CardImage image;

  void TearDown() override {
    // Closed before the base class's TearDown, since the image's host file lies in that class's
    // folder.
    closeCardImage(&image);
    TempFolderTest::TearDown();
  }

  std::string hostPath(const std::string& name) { return (folder / name).string(); }

  // A card of the given clusters, written to the host and opened.
  void makeCard(const std::string& name, u32 clusters, bool ecc = true) {
    // The card is formatted in memory, which allows cards far smaller than formatCardImage makes
    // and so quick to fill or to copy many times.
    std::vector<u8> raw;
    formatCardClusters(ecc, TEST_TIME, clusters, &raw);
    writeHostFile(name, std::string(raw.begin(), raw.end()));
    // Set before the card is used, so that entries made later carry a known time.
    image.fixedTime = TEST_TIME;
    ASSERT_EQ(openCardImage(hostPath(name), &image), 0);
    ASSERT_EQ(image.state, CARD_STATE_READY) << image.problem;
  }

  void putSave(const std::string& folderName, const std::vector<SaveFile>& files, size_t chunk = 4096) {
    // The folder must not be there yet: an existing one gives FIO_ERR_EXIST and ends the helper. A
    // fatal failure here leaves the helper, not the test that called it.
    ASSERT_EQ(makeImageFolder(&image, ("/" + folderName).c_str()), 0);
    for (const SaveFile& file : files)
      ASSERT_EQ(writeCardFile(&image, "/" + folderName + "/" + file.name, file.bytes, chunk),
                static_cast<int>(file.bytes.size()));
  }

  void expectSave(const std::string& folderName, const std::vector<SaveFile>& files) {
    for (const SaveFile& file : files)
      EXPECT_TRUE(sameBytes(readCardFile(&image, "/" + folderName + "/" + file.name), file.bytes))
          << folderName << "/" << file.name;
  }

  ProgramRun mymc(const std::string& name, const std::vector<std::string>& args) {
    return runMymcplus(mymcplus, hostPath(name), args);
  }

  // Several mymcplus commands on one card in one run: what each printed.
  std::vector<std::string> mymcBatch(const std::string& name,
                                     const std::vector<std::vector<std::string>>& commands) {
    // Each command becomes one line that starts with the card's host path. The output of the
    // single run is cut apart again by the command's index, so outputs[i] belongs to commands[i].
    std::vector<std::vector<std::string>> lines;
    for (const std::vector<std::string>& command : commands) {
      lines.push_back({hostPath(name)});
      lines.back().insert(lines.back().end(), command.begin(), command.end());
    }
    ProgramRun run = runMymcplusBatch(mymcplus, lines);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> outputs;
    for (size_t i = 0; i < commands.size(); ++i) outputs.push_back(findBatchOutput(run.output, i));
    return outputs;
  }

  // The names and sizes of a mymcplus folder listing, "NAME SIZE" each.
  static std::vector<std::string> parseMymcList(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string mode, date, time, entryName;
    long size = 0;
    // Reads five fields separated by blanks, so it suits names without blanks. It stops at the
    // first text that does not fit the pattern.
    while (in >> mode >> size >> date >> time >> entryName)
      lines.push_back(entryName + " " + std::to_string(size));
    return lines;
  }

  // Gives "NAME SIZE" in the form of parseMymcList, so the two lists compare directly. For a
  // folder the length is its number of entries, not bytes.
  std::vector<std::string> ourList(const std::string& path) {
    std::vector<CardEntry> entries;
    EXPECT_EQ(listImageFolder(&image, path.c_str(), &entries), 0);
    std::vector<std::string> lines;
    for (const CardEntry& entry : entries)
      lines.push_back(std::string(entry.name) + " " + std::to_string(entry.length));
    return lines;
  }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would go on.
#define SKIP_WITHOUT_MYMCPLUS() \
  if (mymcplus.empty()) GTEST_SKIP() << "mymcplus is not in shared/peers/ beside the source tree"

TEST_F(CardImageTest, FormatMakesAnEmptyCardOfEitherSize) {
  for (bool ecc : {true, false}) {
    std::string name = ecc ? "ecc.ps2" : "plain.ps2";
    ASSERT_EQ(formatCardImage(hostPath(name), ecc), 0);
    EXPECT_EQ(std::filesystem::file_size(folder / name), ecc ? CARD_IMAGE_BYTES_ECC : CARD_IMAGE_BYTES_PLAIN);
    std::string before = readHostFile(name);
    EXPECT_EQ(formatCardImage(hostPath(name), ecc), FIO_ERR_EXIST);  // never over a card
    // Compared inside EXPECT_TRUE so that a failure does not print two whole card images.
    EXPECT_TRUE(readHostFile(name) == before);

    ASSERT_EQ(openCardImage(hostPath(name), &image), 0);
    EXPECT_EQ(image.state, CARD_STATE_READY) << image.problem;
    EXPECT_EQ(image.geometry.ecc, ecc);
    EXPECT_EQ(image.geometry.allocEnd, 8135u);
    std::vector<CardEntry> entries;
    ASSERT_EQ(listImageFolder(&image, "/", &entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].name, ".");
    EXPECT_EQ(entries[0].mode, CARD_MODE_NEW_FOLDER);
    EXPECT_STREQ(entries[1].name, "..");
    // One less than the 8135 allocatable clusters: the root folder's \".\" and \"..\" entries take
    // one.
    EXPECT_EQ(findImageFreeClusters(&image), 8134);
    closeCardImage(&image);

    // Goes on to the other card size instead of skipping, since the checks above count without
    // mymcplus too.
    if (mymcplus.empty()) continue;
    ProgramRun check = mymc(name, {"check"});
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.output.find("No errors found."), std::string::npos) << check.output;
    EXPECT_NE(mymc(name, {"df"}).output.find(std::to_string(8134 * 1024) + " bytes free"), std::string::npos);
  }
}

// Opening succeeds for a host file that can be read, whatever is in it; image.state then says what
// it is. A file that is missing gives an error from the open itself.
TEST_F(CardImageTest, UnformattedAndForeignFilesAreToldApart) {
  // Erased flash memory reads as 0xFF, so a file full of it stands for a card that was never
  // formatted.
  writeHostFile("blank.ps2", std::string(CARD_IMAGE_BYTES_ECC, '\xFF'));
  ASSERT_EQ(openCardImage(hostPath("blank.ps2"), &image), 0);
  EXPECT_EQ(image.state, CARD_STATE_UNFORMATTED);
  writeHostFile("notes.txt", "not a card");
  ASSERT_EQ(openCardImage(hostPath("notes.txt"), &image), 0);
  EXPECT_EQ(image.state, CARD_STATE_NOT_CARD);
  EXPECT_EQ(openCardImage(hostPath("missing.ps2"), &image), FIO_ERR_NOENT);
  std::vector<CardEntry> entries;
  // After the failed open there is no card to work on, so listing and creating both give
  // FIO_ERR_IO and not a missing-entry error.
  EXPECT_EQ(listImageFolder(&image, "/", &entries), FIO_ERR_IO);
  EXPECT_EQ(openImageFile(&image, "/X", FIO_O_WRONLY | FIO_O_CREAT), FIO_ERR_IO);
}

TEST_F(CardImageTest, ReadsACardMymcplusFilled) {
  SKIP_WITHOUT_MYMCPLUS();
  // The sizes cover an empty file, a single byte, exactly one cluster, a last cluster partly used
  // (3000 bytes in 3 clusters) and a long chain (70000 bytes in 69).
  std::vector<SaveFile> files = makeSave(1, {0, 1, 1024, 3000, 70000});
  std::vector<std::string> addArgs = {"add", "-d", "/BESLES-12345SAVE"};
  for (const SaveFile& file : files) {
    writeHostFile(file.name, file.bytes);
    addArgs.push_back(hostPath(file.name));
  }
  std::vector<std::string> fill =
      mymcBatch("card.ps2",
                {{"format"}, {"mkdir", "/BESLES-12345SAVE"}, {"mkdir", "/BESLES-12345SAVE/DEEPER"}, addArgs});
  // mymcplus prints nothing when the add succeeds, so any text here is its complaint.
  ASSERT_EQ(fill[3], "") << fill[3];

  ASSERT_EQ(openCardImage(hostPath("card.ps2"), &image), 0);
  EXPECT_EQ(image.state, CARD_STATE_READY) << image.problem;
  std::vector<std::string> shown = mymcBatch(
      "card.ps2", {{"ls", "/"}, {"ls", "/BESLES-12345SAVE"}, {"ls", "/BESLES-12345SAVE/DEEPER"}, {"df"}});
  EXPECT_EQ(ourList("/"), parseMymcList(shown[0]));
  EXPECT_EQ(ourList("/BESLES-12345SAVE"), parseMymcList(shown[1]));
  // The path has no leading slash and a trailing one, and must still lead to the same folder.
  EXPECT_EQ(ourList("BESLES-12345SAVE/DEEPER/"), parseMymcList(shown[2]));
  expectSave("BESLES-12345SAVE", files);
  CardEntry entry;
  ASSERT_EQ(statImagePath(&image, "/BESLES-12345SAVE/FILE4.BIN", &entry), 0);
  EXPECT_EQ(entry.length, 70000u);
  EXPECT_EQ(entry.mode & (CARD_MODE_FILE | CARD_MODE_EXISTS), CARD_MODE_FILE | CARD_MODE_EXISTS);
  // Both sides count the free space: our clusters times 1024 must be the byte count that mymcplus
  // prints.
  EXPECT_NE(shown[3].find(std::to_string(findImageFreeClusters(&image) * 1024) + " bytes free"),
            std::string::npos)
      << shown[3];
}

TEST_F(CardImageTest, MymcplusReadsWhatWeWrite) {
  SKIP_WITHOUT_MYMCPLUS();
  // A save that mymcplus wrote is on the card before our writes start, and is extracted at the end
  // to show that they left it whole.
  std::vector<SaveFile> earlier = makeSave(10, {500, 5000});
  std::vector<std::vector<std::string>> fill = {{"format"}, {"mkdir", "/EARLIER"}};
  for (const SaveFile& file : earlier) {
    writeHostFile(file.name, file.bytes);
    fill.push_back({"add", "-d", "/EARLIER", hostPath(file.name)});
  }
  mymcBatch("card.ps2", fill);
  image.fixedTime = TEST_TIME;
  ASSERT_EQ(openCardImage(hostPath("card.ps2"), &image), 0);
  ASSERT_EQ(image.state, CARD_STATE_READY) << image.problem;

  // A save of several files (the folder grows past its first cluster), written in odd pieces.
  std::vector<SaveFile> save = makeSave(20, {0, 5, 1024, 1025, 300000});
  // Pieces of 7000 bytes do not line up with clusters, so most writes of the long file begin and
  // end in the middle of one.
  putSave("BASLUS-99999", save, 7000);
  // Appending, writing over the middle, and writing past the end (the gap reads as zeroes).
  int handle = openImageFile(&image, "/BASLUS-99999/FILE1.BIN", FIO_O_RDWR | FIO_O_APPEND);
  ASSERT_GE(handle, 0);
  // FILE1.BIN has 5 bytes and the handle appends, so TAIL lands at offset 5 and the file grows to
  // 9. The seek back to 0 then serves the read through the same handle.
  EXPECT_EQ(writeImageFile(&image, handle, "TAIL", 4), 4);
  save[1].bytes += "TAIL";
  EXPECT_EQ(seekImageFile(&image, handle, 0, FIO_SEEK_SET), 0);
  char head[3];
  EXPECT_EQ(readImageFile(&image, handle, head, 3), 3);
  EXPECT_EQ(std::string(head, 3), save[1].bytes.substr(0, 3));
  EXPECT_EQ(closeImageFile(&image, handle), 0);
  handle = openImageFile(&image, "/BASLUS-99999/FILE3.BIN", FIO_O_WRONLY);
  ASSERT_GE(handle, 0);
  // FILE3.BIN has 1025 bytes, so these 6 bytes at 1000 replace old ones and leave the length
  // alone.
  EXPECT_EQ(seekImageFile(&image, handle, 1000, FIO_SEEK_SET), 1000);
  EXPECT_EQ(writeImageFile(&image, handle, "MIDDLE", 6), 6);
  save[3].bytes.replace(1000, 6, "MIDDLE");
  // The seek goes past the end without changing the file; the write then extends it to 3003 bytes,
  // and bytes 1025 to 2999 must read as zeroes. The expected copy is padded in the same way.
  EXPECT_EQ(seekImageFile(&image, handle, 3000, FIO_SEEK_SET), 3000);
  EXPECT_EQ(writeImageFile(&image, handle, "END", 3), 3);
  save[3].bytes.resize(3000, '\0');
  save[3].bytes += "END";
  EXPECT_EQ(closeImageFile(&image, handle), 0);
  // A file replaced by a shorter one, a file deleted, a folder made and deleted, one left empty.
  save[4].bytes = makeBytes(2000, 99);
  ASSERT_EQ(writeCardFile(&image, "/BASLUS-99999/FILE4.BIN", save[4].bytes), 2000);
  ASSERT_EQ(deleteImageEntry(&image, "/BASLUS-99999/FILE0.BIN"), 0);
  // Keeps the expected list in step with the card. From here on save[0] is FILE1.BIN, so the
  // indexes used above no longer apply.
  save.erase(save.begin());
  ASSERT_EQ(makeImageFolder(&image, "/GONE"), 0);
  ASSERT_EQ(deleteImageEntry(&image, "/GONE"), 0);
  ASSERT_EQ(makeImageFolder(&image, "/BASLUS-99999/EMPTY"), 0);
  // A restored archive's modes and times, the kind of entry kept.
  CardEntry info;
  // The file and exists bits are left out on purpose: the check below expects them in the result,
  // because the kind of an entry is kept from the card.
  info.mode = CARD_MODE_READ | CARD_MODE_WRITE | 0x0008;
  info.created = makeCardTime(TEST_TIME - 86400);
  info.modified = makeCardTime(TEST_TIME - 3600);
  ASSERT_EQ(setImageEntryInfo(&image, "/BASLUS-99999/FILE2.BIN", info), 0);
  CardEntry changed;
  ASSERT_EQ(statImagePath(&image, "/BASLUS-99999/FILE2.BIN", &changed), 0);
  EXPECT_EQ(changed.mode, CARD_MODE_EXISTS | CARD_MODE_FILE | CARD_MODE_READ | CARD_MODE_WRITE | 0x0008);
  // One hour before the test time is 06:13:20 on the 15th, and one day before is the 14th. The
  // hour and the day would thus still read 7 and 15 if the times had not been set.
  EXPECT_EQ(changed.modified.hour, info.modified.hour);
  EXPECT_EQ(changed.created.day, info.created.day);
  expectSave("BASLUS-99999", save);
  // Taken while the card is open, to be compared with what mymcplus counts in the closed file.
  int freeClusters = findImageFreeClusters(&image);
  closeCardImage(&image);

  std::vector<std::vector<std::string>> commands = {{"check"}, {"df"}, {"ls", "/BASLUS-99999"}, {"ls", "/"}};
  std::vector<std::pair<std::string, const SaveFile*>> extracted;
  // The pairs hold pointers into save and earlier, so neither vector may be changed from here on.
  for (const SaveFile& file : save) extracted.push_back({"/BASLUS-99999/" + file.name, &file});
  for (const SaveFile& file : earlier) extracted.push_back({"/EARLIER/" + file.name, &file});
  for (size_t i = 0; i < extracted.size(); ++i)
    commands.push_back({"extract", "-o", hostPath("out" + std::to_string(i)), extracted[i].first});
  std::vector<std::string> shown = mymcBatch("card.ps2", commands);
  EXPECT_EQ(shown[0], "No errors found.\n");
  EXPECT_NE(shown[1].find(std::to_string(freeClusters * 1024) + " bytes free"), std::string::npos)
      << shown[1];
  std::vector<std::string> names;
  // Drops the size from each line, as only the names and their order are compared.
  for (const std::string& line : parseMymcList(shown[2])) names.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "EMPTY", "FILE1.BIN", "FILE2.BIN", "FILE3.BIN",
                                             "FILE4.BIN"}));
  // Times are the card's (Japan time): mymcplus shows the entries we made at the time they were made.
  EXPECT_NE(shown[2].find("2023-11-14 22:13:20 EMPTY"), std::string::npos) << shown[2];
  EXPECT_EQ(shown[3].find("GONE"), std::string::npos);
  for (size_t i = 0; i < extracted.size(); ++i)
    EXPECT_TRUE(sameBytes(readHostFile("out" + std::to_string(i)), extracted[i].second->bytes))
        << extracted[i].first;
}

TEST_F(CardImageTest, RefusesWhatACardRefuses) {
  makeCard("card.ps2", 256);
  ASSERT_EQ(makeImageFolder(&image, "/SAVE"), 0);
  // A single byte, so that seeking to -2 from the end would land at -1, before the start.
  ASSERT_EQ(writeCardFile(&image, "/SAVE/DATA", "x"), 1);
  // Stays open through the whole test. It makes the deletion of the file fail as busy, serves the
  // refused write and seek, and takes one of the CARD_FILE_COUNT handles.
  int open = openImageFile(&image, "/SAVE/DATA", FIO_O_RDONLY);
  ASSERT_GE(open, 0);
  std::string longName(33, 'N');
  std::vector<CardEntry> listed;
  // The calls run while the table is being initialised, from top to bottom, on the same card. Each
  // refused call must therefore leave the card as it was, or later rows would see something else.
  struct Case {
    const char* what;
    int result;
    int expected;
  } cases[] = {
      {"folder exists", makeImageFolder(&image, "/SAVE"), FIO_ERR_EXIST},
      {"root exists", makeImageFolder(&image, "/"), FIO_ERR_EXIST},
      {"folder under a missing one", makeImageFolder(&image, "/NONE/SUB"), FIO_ERR_NOENT},
      {"name over 32 bytes", makeImageFolder(&image, ("/" + longName).c_str()), FIO_ERR_NAMETOOLONG},
      {"wildcard in a name", makeImageFolder(&image, "/A*B"), FIO_ERR_INVAL},
      {"climbing out", makeImageFolder(&image, "/SAVE/../X"), FIO_ERR_NOENT},
      {"folder not empty", deleteImageEntry(&image, "/SAVE"), FIO_ERR_NOTEMPTY},
      {"the root", deleteImageEntry(&image, "/"), FIO_ERR_ACCESS},
      {"an open file", deleteImageEntry(&image, "/SAVE/DATA"), FIO_ERR_BUSY},
      {"missing file", deleteImageEntry(&image, "/SAVE/NONE"), FIO_ERR_NOENT},
      {"opening a folder", openImageFile(&image, "/SAVE", FIO_O_RDONLY), FIO_ERR_ISDIR},
      {"opening without creating", openImageFile(&image, "/SAVE/NONE", FIO_O_RDONLY), FIO_ERR_NOENT},
      {"no access mode", openImageFile(&image, "/SAVE/DATA", 0), FIO_ERR_INVAL},
      {"writing a read-only handle", writeImageFile(&image, open, "y", 1), FIO_ERR_BADF},
      {"a closed handle", readImageFile(&image, 31, nullptr, 1), FIO_ERR_BADF},
      {"seeking before the start", seekImageFile(&image, open, -2, FIO_SEEK_END), FIO_ERR_INVAL},
      {"listing a file", listImageFolder(&image, "/SAVE/DATA", &listed), FIO_ERR_NOTDIR},
  };
  for (const Case& test : cases) EXPECT_EQ(test.result, test.expected) << test.what;
  std::vector<int> handles;
  // Starts at 1 because one handle is already taken. The last of these opens works only if none of
  // the refused opens above kept a handle; the one after it must find the table full.
  for (int i = 1; i < CARD_FILE_COUNT; ++i)
    handles.push_back(openImageFile(&image, "/SAVE/DATA", FIO_O_RDONLY));
  EXPECT_GE(handles.back(), 0);
  EXPECT_EQ(openImageFile(&image, "/SAVE/DATA", FIO_O_RDONLY), FIO_ERR_MFILE);
}

TEST_F(CardImageTest, AFullCardTakesWhatFitsAndGivesItBack) {
  makeCard("card.ps2", 128);
  int free = findImageFreeClusters(&image);
  ASSERT_EQ(makeImageFolder(&image, "/BIG"), 0);
  // The folder's cluster, and one more for the root's third entry.
  EXPECT_EQ(findImageFreeClusters(&image), free - 2);
  // As many bytes as the card had free before the folder was made, and so 3 clusters more than now
  // fit: the folder's first, the root's second, and the folder's second, since a folder cluster
  // holds two entries and \".\" and \"..\" fill the first.
  std::string bytes = makeBytes(static_cast<size_t>(free) * 1024, 3);
  int written = writeCardFile(&image, "/BIG/ALL", bytes);
  EXPECT_EQ(written, (free - 3) * 1024);  // the folder grew a cluster for the file's entry
  EXPECT_EQ(findImageFreeClusters(&image), 0);
  EXPECT_EQ(makeImageFolder(&image, "/MORE"), FIO_ERR_NOSPC);
  int handle = openImageFile(&image, "/BIG/ALL", FIO_O_WRONLY | FIO_O_APPEND);
  // A full card is reported as 0 bytes written, not as an error, and the file must keep its
  // content.
  EXPECT_EQ(writeImageFile(&image, handle, "z", 1), 0);
  closeImageFile(&image, handle);
  EXPECT_TRUE(sameBytes(readCardFile(&image, "/BIG/ALL"), bytes.substr(0, static_cast<size_t>(written))));
  // The file goes first, because a folder that is not empty is refused.
  ASSERT_EQ(deleteImageEntry(&image, "/BIG/ALL"), 0);
  ASSERT_EQ(deleteImageEntry(&image, "/BIG"), 0);
  EXPECT_EQ(findImageFreeClusters(&image), free - 1);  // a folder keeps the clusters of its entries
  closeCardImage(&image);
  // Opened again so that the state and the listing come from the host file and not from what was
  // held in memory.
  ASSERT_EQ(openCardImage(hostPath("card.ps2"), &image), 0);
  EXPECT_EQ(image.state, CARD_STATE_READY);
  EXPECT_EQ(image.problem, "");
  EXPECT_EQ(listNames(&image, "/"), (std::vector<std::string>{".", ".."}));
}

TEST_F(CardImageTest, AnImageAnotherProgramChangedIsNotWrittenOver) {
  makeCard("card.ps2", 128);
  EXPECT_FALSE(hasCardImageChanged(image));
  ASSERT_EQ(makeImageFolder(&image, "/OURS"), 0);
  EXPECT_FALSE(hasCardImageChanged(image));  // our own writes are ours
  // An emulator saves into the image behind our back.
  CardImage emulator;
  // A second CardImage on the same host file plays the emulator. The first one keeps its older
  // view of the card, in which THEIRS does not exist.
  ASSERT_EQ(openCardImage(hostPath("card.ps2"), &emulator), 0);
  ASSERT_EQ(makeImageFolder(&emulator, "/THEIRS"), 0);
  closeCardImage(&emulator);
  std::string theirs = readHostFile("card.ps2");
  EXPECT_TRUE(hasCardImageChanged(image));
  // Writing from that older view would lose THEIRS. The write is refused instead, the card turns
  // read-only, and the host file must stay as the emulator left it.
  EXPECT_EQ(makeImageFolder(&image, "/MORE"), FIO_ERR_IO);
  EXPECT_EQ(image.state, CARD_STATE_READ_ONLY);
  EXPECT_TRUE(readHostFile("card.ps2") == theirs);
  // Opening the card again takes in the new content, with the folders of both writers.
  ASSERT_EQ(openCardImage(hostPath("card.ps2"), &image), 0);
  EXPECT_EQ(listNames(&image, "/"), (std::vector<std::string>{".", "..", "OURS", "THEIRS"}));
}

TEST_F(CardImageTest, EccCorrectsOneBitAndRefusesMore) {
  std::vector<u8> raw;
  formatCardClusters(true, TEST_TIME, 128, &raw);
  // 512 bytes of data followed by 16 spare bytes, which hold the ECC.
  u8 page[528];
  for (int i = 0; i < 512; ++i) page[i] = static_cast<u8>(i * 7 + 3);
  writePageEcc(page, 512, 16);
  // 37 shares no factor with 8, so the steps reach every bit position within a byte. They also run
  // on into the spare bytes, where the ECC itself is hit: bit 4107, for example, is in byte 513.
  for (int bit = 0; bit < 528 * 8; bit += 37) {
    u8 damaged[528];
    std::memcpy(damaged, page, sizeof page);
    damaged[bit / 8] ^= static_cast<u8>(1 << (bit % 8));
    ASSERT_TRUE(checkPageEcc(damaged, 512)) << "bit " << bit;
    // The check mends the page in place, so the data must equal the original again and not merely
    // be accepted.
    EXPECT_EQ(std::memcmp(damaged, page, 512), 0) << "bit " << bit;
    damaged[(bit / 8 + 1) % 128] ^= 0x11;  // two more bits in the same chunk
    if (bit / 8 < 512) {
      EXPECT_FALSE(checkPageEcc(damaged, 512)) << "bit " << bit;
    }
  }
}

// A small card with a save, damaged one way at a time: what opens, lists and reads, and that nothing
// is ever written to it.
TEST_F(CardImageTest, DamagedImagesFailCleanlyAndAreNeverWritten) {
  makeCard("base.ps2", 256);
  // 3000 bytes take three clusters, which gives the damages below a second cluster in the chain to
  // work on.
  std::string data = makeBytes(3000, 5);
  putSave("SAVE", {{"A.BIN", data}});
  ASSERT_EQ(makeImageFolder(&image, "/SAVE/SUB"), 0);
  CardEntry file, save, sub;
  ASSERT_EQ(statImagePath(&image, "/SAVE/A.BIN", &file), 0);
  ASSERT_EQ(statImagePath(&image, "/SAVE", &save), 0);
  ASSERT_EQ(statImagePath(&image, "/SAVE/SUB", &sub), 0);
  // Copied while the image is open, with the writes above in it. Every damage starts from these
  // bytes.
  std::vector<u8> base = image.raw;
  closeCardImage(&image);

  // READS expects the whole file, READ_FAILS expects FIO_ERR_IO in place of its bytes. For REFUSED
  // the text read is not compared; the state and the refused writes are what count.
  enum Expect { READS, READ_FAILS, REFUSED };
  struct Damage {
    const char* what;
    CardState state;
    Expect read;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*apply)(CardImage* image, const CardEntry& file, const CardEntry& save, const CardEntry& sub);
  };
  auto setFat = [](CardImage* card, u32 cluster, u32 value) {
    ASSERT_TRUE(writeFatEntry(card, cluster, value, CARD_WRITE_FAT_TAKE));
  };
  // Lambdas without captures can still use static variables, so this static copy is how the
  // table's lambdas reach setFat; entryOf does the same for findEntry.
  static decltype(setFat) fat = setFat;
  auto findEntry = [](CardImage* card, const char* folderPath, const char* name) -> u8* {
    CardEntry folderEntry;
    statImagePath(card, folderPath, &folderEntry);
    std::vector<u32> chain;
    // Two entries fit in a cluster, so the count is rounded up: 4 entries need 2 clusters, and 5
    // would need 3.
    collectChain(card, folderEntry.cluster, (folderEntry.length + 1) / 2, &chain);
    for (u32 cluster : chain) {
      for (u32 k = 0; k < 2; ++k) {
        // Each of the cluster's two pages holds one entry, with the name at offset 0x40. The page
        // is asked for as one to be changed, because the caller writes through the returned
        // pointer.
        u8* bytes = changeCardPage(card, findClusterPage(*card, cluster) + k, CARD_WRITE_ENTRY);
        if (std::strcmp(reinterpret_cast<char*>(bytes + 0x40), name) == 0) return bytes;
      }
    }
    // The damages use the result without a check, so they may name only entries that the base card
    // holds.
    return nullptr;
  };
  static decltype(findEntry) entryOf = findEntry;
  const Damage damages[] = {
      {"a chain that loops", CARD_STATE_READ_ONLY, READ_FAILS,
       [](CardImage* card, const CardEntry& a, const CardEntry&, const CardEntry&) {
         u32 second = 0;
         findNextCluster(card, a.cluster, &second);
         // The second cluster's link leads back to the first instead of on to the third, so
         // following the chain would never end.
         fat(card, second, a.cluster | CARD_FAT_TAKEN);
       }},
      {"a chain pointing outside the card", CARD_STATE_READ_ONLY, READ_FAILS,
       [](CardImage* card, const CardEntry& a, const CardEntry&, const CardEntry&) {
         // The number lies far beyond the 256 clusters of this card, but the entry is marked as
         // taken, so the link looks like one to follow.
         fat(card, a.cluster, 0x00FFFFF0 | CARD_FAT_TAKEN);
       }},
      {"a free cluster in a chain", CARD_STATE_READ_ONLY, READ_FAILS,
       [](CardImage* card, const CardEntry& a, const CardEntry&, const CardEntry&) {
         u32 second = 0;
         findNextCluster(card, a.cluster, &second);
         // Written without CARD_FAT_TAKEN, so the second cluster counts as free although the
         // file's chain runs through it.
         fat(card, second, CARD_FAT_NEXT_MASK);
       }},
      {"a length past the chain", CARD_STATE_READ_ONLY, READ_FAILS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         u8* entry = entryOf(card, "/SAVE", "A.BIN");
         // The length is little-endian from offset 4. 3000 is 0x0BB8; with 0x40 in the second byte
         // it becomes 0x40B8, or 16568 bytes, while the three clusters of the chain hold 3072.
         entry[5] = 0x40;  // 16 KiB more
       }},
      {"a folder holding itself", CARD_STATE_READ_ONLY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry& folder, const CardEntry&) {
         u8* entry = entryOf(card, "/SAVE", "SUB");
         // The first cluster of an entry is stored at offset 0x10, lowest byte first. SUB now
         // starts where SAVE does, so going down into SUB leads back to SAVE.
         for (int i = 0; i < 4; ++i) entry[0x10 + i] = static_cast<u8>(folder.cluster >> (8 * i));
       }},
      {"a folder holding the root", CARD_STATE_READ_ONLY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         u8* entry = entryOf(card, "/SAVE", "SUB");
         // Cluster 0 is where the root starts, so SUB now leads to the top of the tree.
         std::memset(entry + 0x10, 0, 4);
         entry[4] = 200;  // and longer than the root
       }},
      {"an unreadable page of the file", CARD_STATE_READ_ONLY, READ_FAILS,
       [](CardImage* card, const CardEntry& a, const CardEntry&, const CardEntry&) {
         // Changed directly in the raw bytes, so the stored ECC still belongs to the old content.
         // 0x81 flips two bits, one more than the ECC can correct. A page takes 528 bytes here
         // because the card has spare areas.
         u8* page = card->raw.data() + static_cast<size_t>(findClusterPage(*card, a.cluster)) * 528;
         page[10] ^= 0x81;
       }},
      {"an unreadable FAT page", CARD_STATE_READ_ONLY, READ_FAILS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         // A cluster is two pages of 528 bytes, hence the factor. Again two bits flip, this time
         // in the page that holds the file's links.
         u8* page = card->raw.data() + static_cast<size_t>(card->fatClusters[0]) * 2 * 528;
         page[300] ^= 0x30;
       }},
      {"an unreadable superblock", CARD_STATE_DAMAGED, REFUSED,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         card->raw[0x40] ^= 0x06;
       }},
      {"a flipped bit in the superblock's geometry", CARD_STATE_READY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         // A single flipped bit, with the stored ECC left alone, is corrected on opening, so the
         // card counts as ready.
         card->raw[0x28] ^= 0x01;  // pages of 513 bytes, were it not corrected
       }},
      {"a flipped bit in the superblock's magic", CARD_STATE_READY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) { card->raw[2] ^= 0x40; }},
      // Names the console could not address: operations on them would hit another entry.
      {"an entry without a name", CARD_STATE_READ_ONLY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         std::memset(entryOf(card, "/SAVE", "SUB") + 0x40, 0, 32);
       }},
      {"a name holding a slash", CARD_STATE_READ_ONLY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         std::memcpy(entryOf(card, "/SAVE", "SUB") + 0x40, "S/B", 4);
       }},
      {"a name holding a backslash", CARD_STATE_READ_ONLY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         std::memcpy(entryOf(card, "/SAVE", "SUB") + 0x40, "S\\B", 4);
       }},
      {"a name twice in a folder", CARD_STATE_READ_ONLY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         // The 6 bytes include the closing NUL. The file must still read whole, so a lookup has to
         // find the real A.BIN and not the renamed folder.
         std::memcpy(entryOf(card, "/SAVE", "SUB") + 0x40, "A.BIN", 6);
       }},
      {"a \"..\" entry past the first two", CARD_STATE_READ_ONLY, READS,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         std::memcpy(entryOf(card, "/SAVE", "SUB") + 0x40, "..", 3);
       }},
      {"a superblock of another geometry", CARD_STATE_DAMAGED, REFUSED,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         card->raw[0x28] = 0x01;  // pages of 513 bytes
         // The ECC is made to match the changed page, unlike in the flipped-bit case. Nothing is
         // corrected then, and it is the check of the values themselves that has to refuse the
         // card.
         writePageEcc(card->raw.data(), 512, 16);
       }},
      {"allocatable clusters past the card", CARD_STATE_DAMAGED, REFUSED,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         // This is the third byte of a little-endian number, so 0x10 adds 1048576 clusters to a
         // card of 256.
         card->raw[0x3A] = 0x10;
         writePageEcc(card->raw.data(), 512, 16);
       }},
      {"a FAT index outside the card", CARD_STATE_DAMAGED, REFUSED,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) {
         card->raw[0x52] = 0x10;
         writePageEcc(card->raw.data(), 512, 16);
       }},
      {"no magic", CARD_STATE_NOT_CARD, REFUSED,
       [](CardImage* card, const CardEntry&, const CardEntry&, const CardEntry&) { card->raw[3] = 'X'; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    CardImage editor;
    // A new editor from the undamaged bytes for each case, so that damages do not add up.
    loadCardImage(base, &editor);
    damage.apply(&editor, file, save, sub);
    // Has to come before raw is saved, so that the pages changed through the FAT and entry helpers
    // are in it.
    ASSERT_EQ(commitCardChanges(&editor), 0);
    writeHostFile("damaged.ps2", std::string(editor.raw.begin(), editor.raw.end()));
    std::string before = readHostFile("damaged.ps2");

    ASSERT_EQ(openCardImage(hostPath("damaged.ps2"), &image), 0);
    EXPECT_EQ(image.state, damage.state) << image.problem;
    if (damage.state != CARD_STATE_READY) {
      EXPECT_NE(image.problem, "");
    }
    std::string read = readCardFile(&image, "/SAVE/A.BIN");
    if (damage.read == READS) {
      EXPECT_TRUE(sameBytes(read, data));
    }
    if (damage.read == READ_FAILS) {
      EXPECT_TRUE(sameBytes(read, "<error " + std::to_string(FIO_ERR_IO) + ">"));
    }
    std::vector<CardEntry> entries;
    // The results are not checked, since what matters is that the calls come back: with SUB
    // leading to SAVE or to the root, this path goes round in a circle.
    listImageFolder(&image, "/SAVE/SUB/SUB/SUB", &entries);
    listImageFolder(&image, "/SAVE", &entries);
    if (damage.state != CARD_STATE_READY) {
      EXPECT_LT(makeImageFolder(&image, "/NEW"), 0);
      EXPECT_LT(writeCardFile(&image, "/SAVE/A.BIN", "new"), 0);
      EXPECT_LT(deleteImageEntry(&image, "/SAVE/A.BIN"), 0);
      // A card that cannot be written offers no room, whatever its FAT says.
      EXPECT_EQ(findImageFreeClusters(&image), 0);
      // Closed before the comparison, so that anything a close might write would be noticed as
      // well.
      closeCardImage(&image);
      EXPECT_TRUE(readHostFile("damaged.ps2") == before) << "the damaged card was written to";
    }
    closeCardImage(&image);
  }
}

// A copy onto a card with a save on it, with the host refusing one page write after another: the
// card stays sound (mymcplus finds no error) and the save already there stays whole.
TEST_F(CardImageTest, AWriteRefusedAnywhereLeavesTheCardSound) {
  makeCard("base.ps2", 128);
  std::vector<SaveFile> earlier = makeSave(30, {700, 2500});
  putSave("EARLIER", earlier);
  std::vector<SaveFile> copy = makeSave(40, {0, 1500, 2600, 100});
  // Enough entries that the new folder grows a cluster.
  auto runCopy = [&]() {
    // Stops at the first failure, as a copy would. A short count, from a card without room, ends
    // it in the same way as an error.
    if (makeImageFolder(&image, "/COPY") < 0) return;
    for (const SaveFile& file : copy) {
      if (writeCardFile(&image, "/COPY/" + file.name, file.bytes, 1000) !=
          static_cast<int>(file.bytes.size()))
        return;
    }
  };
  closeCardImage(&image);
  std::string base = readHostFile("base.ps2");
  // A run without faults comes first and counts the pages that the copy writes. That count sets
  // how many positions the loops below have to try.
  writeHostFile("dry.ps2", base);
  ASSERT_EQ(openCardImage(hostPath("dry.ps2"), &image), 0);
  runCopy();
  u64 pages = image.fault.pagesWritten;
  expectSave("COPY", copy);
  closeCardImage(&image);
  // Guards the loops: with hardly any pages counted they would pass without testing much.
  ASSERT_GT(pages, 20u);

  std::vector<std::string> mymcChecks;
  // First a single refused page, after which the host writes again, then a card that stays gone
  // from that page on. Both are tried at every page of the copy, each time on a fresh card.
  for (bool persistent : {false, true}) {
    for (u64 page = 1; page <= pages; ++page) {
      SCOPED_TRACE((persistent ? "card pulled at page " : "page refused: ") + std::to_string(page));
      std::string name = (persistent ? "pulled" : "refused") + std::to_string(page) + ".ps2";
      writeHostFile(name, base);
      image.fault = CardFault{page, persistent, 0};
      ASSERT_EQ(openCardImage(hostPath(name), &image), 0);
      runCopy();
      // Cleared before the close and the new open, so that the checks that follow run without a
      // fault.
      image.fault = CardFault();
      closeCardImage(&image);

      // Judged from the host file alone, as the next program to use the card would see it.
      ASSERT_EQ(openCardImage(hostPath(name), &image), 0);
      // A refused write is undone whole; a card pulled out can at most leave clusters that are taken
      // but part of no file, or a chain longer than its file, which lose nothing.
      EXPECT_EQ(image.state, CARD_STATE_READY) << image.problem;
      if (!persistent) {
        EXPECT_EQ(image.problem, "");
      }
      expectSave("EARLIER", earlier);
      for (const SaveFile& file : copy) {
        // A copied file may be missing or end early, for example after 1000 of its 1500 bytes, but
        // the bytes that are there must be the right ones from the start.
        std::string read = readCardFile(&image, "/COPY/" + file.name);
        if (read.rfind("<error", 0) != 0) {
          EXPECT_TRUE(sameBytes(read, file.bytes.substr(0, read.size()))) << file.name;
        }
      }
      closeCardImage(&image);
      mymcChecks.push_back(name);
    }
  }
  // Skips this late so that the checks made without mymcplus have already run for every page.
  if (mymcplus.empty())
    GTEST_SKIP() << "mymcplus is not in shared/peers/ beside the source tree; not checked with it";
  std::vector<std::vector<std::string>> commands;
  for (const std::string& name : mymcChecks) commands.push_back({hostPath(name), "check"});
  std::string output = runMymcplusBatch(mymcplus, commands).output;
  for (size_t i = 0; i < mymcChecks.size(); ++i) {
    std::string check = findBatchOutput(output, i);
    // The file's name tells the mode. After a single refused page mymcplus must find nothing at
    // all; the allowances below are for pulled cards.
    if (mymcChecks[i].rfind("pulled", 0) != 0) {
      EXPECT_EQ(check, "No errors found.\n") << mymcChecks[i];
      continue;
    }
    // What a pulled card may show: lost clusters or a chain running on past its file.
    std::istringstream lines(check);
    std::string line;
    while (std::getline(lines, line)) {
      // The last condition lets through lines of nothing but digits and blanks, and empty lines
      // with them.
      bool allowed = line == "No errors found." || line.find("lost clusters") != std::string::npos ||
                     line.find("chain continues after end of file") != std::string::npos ||
                     line.find_first_not_of("0123456789 ") == std::string::npos;
      EXPECT_TRUE(allowed) << mymcChecks[i] << ": " << line;
    }
  }
}

// How an import writes each file: into a scratch file that then takes the file's name, over an
// older file of that name or not.
TEST_F(CardImageTest, RenameGivesTheNewNameOverAnOldFileOrNot) {
  makeCard("a.ps2", 8192);
  ASSERT_EQ(makeImageFolder(&image, "/NEW"), 0);
  // The second content is much shorter than the first, so bytes or a length left over from the old
  // file would show in the comparison.
  std::string first = makeBytes(9000, 3), second = makeBytes(700, 4);
  ASSERT_EQ(writeCardFile(&image, "/NEW/_import.tmp", first), 9000);
  ASSERT_EQ(renameImageEntry(&image, "/NEW/_import.tmp", "/NEW/data.bin"), 0);
  ASSERT_EQ(writeCardFile(&image, "/NEW/_import.tmp", second), 700);
  // This time data.bin exists. The rename must replace it and succeed, not fail with
  // FIO_ERR_EXIST, and the listing must show the name once and the scratch file gone.
  ASSERT_EQ(renameImageEntry(&image, "/NEW/_import.tmp", "/NEW/data.bin"), 0);
  EXPECT_EQ(listNames(&image, "/NEW"), (std::vector<std::string>{".", "..", "data.bin"}));
  EXPECT_TRUE(sameBytes(readCardFile(&image, "/NEW/data.bin"), second));
  closeCardImage(&image);
  // Opened again to show that the replacement reached the host file and not just the image in
  // memory.
  ASSERT_EQ(openCardImage(hostPath("a.ps2"), &image), 0);
  EXPECT_TRUE(sameBytes(readCardFile(&image, "/NEW/data.bin"), second));
}
