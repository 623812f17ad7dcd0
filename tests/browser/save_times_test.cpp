// What a save carries besides its bytes, its attribute words and times (of the folder and of each
// file), kept on every way a save travels: a .psu another tool wrote imported onto a card image, an
// archive we wrote imported by that tool, a paste from one card image to another, and as far as the
// host keeps them on a folder card; a change of them is part of the card operation and is taken
// back with it. mymcplus (shared/peers/) is the oracle: its `ls` and `ls -c` of the same save on its
// own card and on ours, side by side.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "browser/file_ops.h"
#include "browser/save_archive.h"
#include "browser/service_files.h"
#include "platform/cardimage/card_image.h"
#include "platform/fileio.h"
#include "platform/memcard.h"
#include "platform/storage/host_files.h"
#include "tests/browser/file_ops_fixture.h"
#include "tests/browser/psu_bytes.h"
#include "tests/common/mymcplus_run.h"

namespace fs = std::filesystem;

namespace {

// A save with an attribute word and times of its own on each entry: the copy-protected folder
// (0x842F), a file with other permission bits (0x8417), an ordinary one and an empty one.
struct TimedEntry {
  const char* name;
  u16 mode;
  ConsoleTime created, modified;  // the card's (Japan) time
  size_t size;
};

constexpr ConsoleTime cardTime(int year, int month, int day, int hour, int minute, int second) {
  return ConsoleTime{0,
                     static_cast<u8>(second),
                     static_cast<u8>(minute),
                     static_cast<u8>(hour),
                     static_cast<u8>(day),
                     static_cast<u8>(month),
                     static_cast<u16>(year)};
}

const TimedEntry SAVE_FOLDER = {"BESLES-12345TIME", 0x842F, cardTime(2003, 4, 5, 6, 7, 8),
                                cardTime(2011, 12, 13, 14, 15, 16), 0};
const TimedEntry SAVE_FILES[] = {
    {"icon.sys", 0x8497, cardTime(2004, 1, 2, 3, 4, 5), cardTime(2009, 6, 7, 20, 21, 22), 964},
    {"data.bin", 0x8417, cardTime(2005, 2, 3, 9, 10, 11), cardTime(2010, 7, 8, 23, 59, 58), 5000},
    {"empty", 0x849F, cardTime(2006, 3, 4, 0, 0, 1), cardTime(2008, 9, 10, 1, 2, 3), 0},
};

std::string bytePattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

void putTime(std::string* record, size_t at, const ConsoleTime& time) {
  const char bytes[8] = {0,
                         static_cast<char>(time.second),
                         static_cast<char>(time.minute),
                         static_cast<char>(time.hour),
                         static_cast<char>(time.day),
                         static_cast<char>(time.month),
                         static_cast<char>(time.year & 0xFF),
                         static_cast<char>(time.year >> 8)};
  std::memcpy(&(*record)[at], bytes, 8);
}

// The lines of an `ls` output but "." and "..", whose times are each card's own.
std::vector<std::string> findEntryLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    size_t name = line.rfind(' ');
    if (name == std::string::npos) continue;
    std::string last = line.substr(name + 1);
    if (last != "." && last != "..") lines.push_back(line);
  }
  return lines;
}

std::string findLineOf(const std::string& output, const std::string& name) {
  for (const std::string& line : findEntryLines(output))
    if (line.size() > name.size() &&
        line.compare(line.size() - name.size() - 1, std::string::npos, " " + name) == 0)
      return line;
  return {};
}

// How mymcplus `ls` shows an entry's time (TZ=UTC): the card's Japan time nine hours back.
std::string showTime(const ConsoleTime& time) {
  std::tm fields{};
  fields.tm_year = time.year - 1900;
  fields.tm_mon = time.month - 1;
  fields.tm_mday = time.day;
  fields.tm_hour = time.hour;
  fields.tm_min = time.minute;
  fields.tm_sec = time.second;
  std::time_t seconds = ::timegm(&fields) - 9 * 3600;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

s64 findCardEpoch(const ConsoleTime& time) {
  std::tm fields{};
  fields.tm_year = time.year - 1900;
  fields.tm_mon = time.month - 1;
  fields.tm_mday = time.day;
  fields.tm_hour = time.hour;
  fields.tm_min = time.minute;
  fields.tm_sec = time.second;
  return static_cast<s64>(::timegm(&fields)) - 9 * 3600;
}

class SaveTimes : public FileOpsConsole {
 protected:
  std::string mymcplus = findMymcplus(KELP_SOURCE_DIR);

  void SetUp() override {
    FileOpsConsole::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(formatCardImage((folder / "mc0.ps2").string(), true), 0);
    fs::remove_all(folder / "mc0");  // the image alone serves slot 0; mc1 stays a folder card
  }

  std::string path(const char* name) const { return (folder / name).string(); }

  // The timed save as a .psu another tool wrote: mymcplus makes the save and exports it, then each
  // record gets the save's times (mymcplus stamps its own clock).
  std::string makeTheirArchive() {
    writeHostFile("src/icon.sys", iconSys("Timed save"));
    writeHostFile("src/data.bin", bytePattern(5000, 7));
    writeHostFile("src/empty", "");
    const std::string source = path("source.ps2");
    ProgramRun run = runMymcplusBatch(
        mymcplus, {{source, "format"},
                   {source, "mkdir", SAVE_FOLDER.name},
                   {source, "add", "-d", SAVE_FOLDER.name, path("src/icon.sys"), path("src/data.bin"),
                    path("src/empty")},
                   {source, "set", "-X", "842F", SAVE_FOLDER.name},
                   {source, "set", "-X", "8417", std::string(SAVE_FOLDER.name) + "/data.bin"},
                   {source, "set", "-X", "849F", std::string(SAVE_FOLDER.name) + "/empty"},
                   {source, "export", "-f", "-o", path("theirs.psu"), SAVE_FOLDER.name}});
    std::string archive = readHostFile("theirs.psu");
    EXPECT_GE(archive.size(), 6u * 512) << run.output;
    if (archive.size() < 6u * 512) return {};
    putTime(&archive, 8, SAVE_FOLDER.created);
    putTime(&archive, 24, SAVE_FOLDER.modified);
    // The entry records follow "." and "..", each with its data padded to 1024.
    size_t at = 3 * 512;
    for (const TimedEntry& file : SAVE_FILES) {
      EXPECT_EQ(std::string(&archive[at + 64]), file.name);
      putTime(&archive, at + 8, file.created);
      putTime(&archive, at + 24, file.modified);
      at += 512 + (file.size + 1023) / 1024 * 1024;
    }
    return archive;
  }

  int importOnto(int card, const std::string& archiveName) {
    show("mass:/");
    script(card == 0 ? "press CIRCLE\n" : "press RIGHT\npress CIRCLE\n");
    FileEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", archiveName.c_str());
    entry.attributes = ATTR_FILE;
    return importSave("mass:/", entry);
  }

  FileEntry entryOf(const char* cardPath) {
    show(cardPath);
    return state.list[indexOf(SAVE_FOLDER.name)];
  }

  int exportToUsb(const char* cardPath) {
    std::snprintf(settings.export_dir, sizeof settings.export_dir, "mass:/");
    show("mass:/");
    FileEntry entry = entryOf(cardPath);
    script("press CIRCLE\n");
    return exportSave(cardPath, entry);
  }
};

}  // namespace

// Every way a save travels between image cards and archives, each side by side with mymcplus's
// own: the folder's and every file's line of `ls` and `ls -c` (attribute bits, size, time, name)
// the same on both cards, each the save's own times, files byte for byte, and `check` clean.
TEST_F(SaveTimes, EveryWayBetweenImagesKeepsTimesAndAttributes) {
  if (mymcplus.empty()) GTEST_SKIP() << "mymcplus is not in shared/peers/ beside the source tree";
  const std::string archive = makeTheirArchive();
  ASSERT_FALSE(archive.empty());
  writeHostFile("mass/theirs.psu", archive);
  const std::string ours = path("mc0.ps2"), pasted = path("mc1.ps2");
  const std::string theirImport = path("their-import.ps2"), theirImportOfOurs = path("their-import-ours.ps2");

  // Their archive imported by us and by them.
  ASSERT_EQ(importOnto(0, "theirs.psu"), 0);
  // Ours exported, imported by them.
  ASSERT_EQ(exportToUsb("mc0:/"), 0);
  fs::copy_file(folder / "mass" / (std::string(SAVE_FOLDER.name) + ".psu"), folder / "ours.psu");
  // Pasted from one image onto another.
  ASSERT_EQ(formatCardImage(pasted, true), 0);
  fs::remove_all(folder / "mc1");
  ASSERT_EQ(pasteEntry("mc1:/", "mc0:/", entryOf("mc0:/"), 0), 0);
  ProgramRun made = runMymcplusBatch(mymcplus, {{theirImport, "format"},
                                                {theirImport, "import", path("mass/theirs.psu")},
                                                {theirImportOfOurs, "format"},
                                                {theirImportOfOurs, "import", path("ours.psu")}});
  ASSERT_EQ(made.status, 0) << made.output;

  const struct {
    const char* what;
    std::string card, reference;
  } cases[] = {
      {"their archive: our import beside theirs", ours, theirImport},
      {"our archive: their import beside our card", theirImportOfOurs, ours},
      {"a paste between images beside its source", pasted, ours},
  };
  std::vector<std::vector<std::string>> commands;
  for (const auto& c : cases) {
    for (const std::string& card : {c.card, c.reference}) {
      commands.push_back({card, "ls"});
      commands.push_back({card, "ls", "-c"});
      commands.push_back({card, "ls", SAVE_FOLDER.name});
      commands.push_back({card, "ls", "-c", SAVE_FOLDER.name});
      commands.push_back({card, "check"});
    }
    for (const TimedEntry& file : SAVE_FILES)
      commands.push_back({c.card, "extract", "-d", SAVE_FOLDER.name, "-o",
                          (folder / (std::to_string(commands.size()) + ".out")).string(), file.name});
  }
  ProgramRun run = runMymcplusBatch(mymcplus, commands);
  size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string shown[2][5];
    for (auto& side : shown)
      for (std::string& output : side) output = findBatchOutput(run.output, index++);
    const std::string folderName = SAVE_FOLDER.name;
    // The folder in the root listing (modification, then creation time), then its files.
    EXPECT_EQ(findLineOf(shown[0][0], folderName), findLineOf(shown[1][0], folderName));
    EXPECT_EQ(findLineOf(shown[0][1], folderName), findLineOf(shown[1][1], folderName));
    EXPECT_EQ(findEntryLines(shown[0][2]), findEntryLines(shown[1][2])) << shown[0][2] << shown[1][2];
    EXPECT_EQ(findEntryLines(shown[0][3]), findEntryLines(shown[1][3])) << shown[0][3] << shown[1][3];
    EXPECT_EQ(shown[0][4], "No errors found.\n");
    EXPECT_EQ(shown[1][4], "No errors found.\n");
    // Each the save's own: copy-protected ("p", bit 3), its times.
    const std::string folderLine = findLineOf(shown[0][0], folderName);
    EXPECT_EQ(folderLine.substr(0, 15), "rwxp-d----+----") << folderLine;
    EXPECT_NE(folderLine.find(showTime(SAVE_FOLDER.modified)), std::string::npos) << folderLine;
    EXPECT_NE(findLineOf(shown[0][1], folderName).find(showTime(SAVE_FOLDER.created)), std::string::npos);
    for (const TimedEntry& file : SAVE_FILES) {
      SCOPED_TRACE(file.name);
      EXPECT_NE(findLineOf(shown[0][2], file.name).find(showTime(file.modified)), std::string::npos)
          << shown[0][2];
      EXPECT_NE(findLineOf(shown[0][3], file.name).find(showTime(file.created)), std::string::npos);
      EXPECT_EQ(readHostFile(std::to_string(index++) + ".out"),
                readHostFile(std::string("src/") + file.name));
    }
  }
}

// Our .psu records carry the card's times and attribute words where other tools read them.
TEST_F(SaveTimes, ExportWritesTheCardsTimesIntoTheRecords) {
  writeHostFile("mass/timed.psu", psuArchive(SAVE_FOLDER.name, {{0x8417, "data.bin", "abc"}}));
  std::string archive = readHostFile("mass/timed.psu");
  archive[0] = 0x2F;  // 0x842F
  putTime(&archive, 8, SAVE_FOLDER.created);
  putTime(&archive, 24, SAVE_FOLDER.modified);
  putTime(&archive, 3 * 512 + 8, SAVE_FILES[1].created);
  putTime(&archive, 3 * 512 + 24, SAVE_FILES[1].modified);
  writeHostFile("mass/timed.psu", archive);
  ASSERT_EQ(importOnto(0, "timed.psu"), 0);
  fs::remove(folder / "mass/timed.psu");
  ASSERT_EQ(exportToUsb("mc0:/"), 0);
  const std::string exported = readHostFile("mass/" + std::string(SAVE_FOLDER.name) + ".psu");
  ASSERT_EQ(exported.size(), 4u * 512 + 1024);
  // Mode and times of the folder's record and of the file's; "." and ".." carry the folder's times.
  for (size_t at : {0u, 512u, 1024u, 1536u}) {
    SCOPED_TRACE(at);
    const size_t from = at == 1536 ? 1536 : 0;
    EXPECT_EQ(exported.substr(at + 8, 8), archive.substr(from + 8, 8));
    EXPECT_EQ(exported.substr(at + 24, 8), archive.substr(from + 24, 8));
  }
  EXPECT_EQ(exported.substr(0, 2), archive.substr(0, 2));
  EXPECT_EQ(exported.substr(1536, 2), archive.substr(1536, 2));
}

// A folder card keeps what its host can: each file's and the folder's modification time (as the
// host file's), and neither creation times nor attribute words (it lists the console's own).
TEST_F(SaveTimes, AFolderCardKeepsModificationTimes) {
  std::string archive = psuArchive(SAVE_FOLDER.name, {{0x8417, "data.bin", "abc"}, {0x8497, "empty", ""}});
  archive[0] = 0x2F;
  putTime(&archive, 8, SAVE_FOLDER.created);
  putTime(&archive, 24, SAVE_FOLDER.modified);
  putTime(&archive, 3 * 512 + 24, SAVE_FILES[1].modified);
  putTime(&archive, 6 * 512 + 24, SAVE_FILES[2].modified);
  writeHostFile("mass/timed.psu", archive);
  ASSERT_EQ(importOnto(1, "timed.psu"), 1);
  const std::string saveFolder = std::string("mc1/") + SAVE_FOLDER.name;
  const struct {
    std::string host;
    ConsoleTime modified;
  } cases[] = {
      {saveFolder, SAVE_FOLDER.modified},
      {saveFolder + "/data.bin", SAVE_FILES[1].modified},
      {saveFolder + "/empty", SAVE_FILES[2].modified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    struct stat info;
    ASSERT_EQ(::stat((folder / c.host).c_str(), &info), 0);
    EXPECT_EQ(static_cast<s64>(info.st_mtime), findCardEpoch(c.modified));
  }
  // Pasted onto the image the modification times come along; the attribute words are the console's.
  ASSERT_EQ(pasteEntry("mc0:/", "mc1:/", entryOf("mc1:/"), 0), 0);
  McDirEntry entry;
  ASSERT_EQ(readCardEntryInfo((std::string("mc0:/") + SAVE_FOLDER.name).c_str(), &entry), 0);
  EXPECT_EQ(entry.attrFile, MC_ATTR_WORD_FOLDER);
  ConsoleTime want = convertCardTimeToConsole(SAVE_FOLDER.modified);
  EXPECT_EQ(std::memcmp(&entry.modified, &want, sizeof want), 0);
  ASSERT_EQ(readCardEntryInfo((std::string("mc0:/") + SAVE_FOLDER.name + "/data.bin").c_str(), &entry), 0);
  want = convertCardTimeToConsole(SAVE_FILES[1].modified);
  EXPECT_EQ(std::memcmp(&entry.modified, &want, sizeof want), 0);
  EXPECT_EQ(entry.attrFile, MC_ATTR_WORD_FILE);
}

// A change of times and attribute word is a change like any other: an operation taken back takes it
// back, one kept keeps it, on both kinds of card.
TEST_F(SaveTimes, SettingInfoIsPartOfTheCardOperation) {
  for (const char* card : {"mc0:/", "mc1:/"}) {
    SCOPED_TRACE(card);
    const std::string file = std::string(card) + "F";
    ASSERT_EQ(makeFolder(card, "D"), 0);
    const std::string folderPath = std::string(card) + "D";
    int fd = openFile(file.c_str(), FIO_O_WRONLY | FIO_O_CREAT);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(closeFile(fd), 0);
    for (const std::string& target : {file, folderPath}) {
      SCOPED_TRACE(target);
      McDirEntry before, after, wanted{};
      ASSERT_EQ(readCardEntryInfo(target.c_str(), &before), 0);
      wanted.modified = convertCardTimeToConsole(SAVE_FOLDER.modified);
      wanted.created = convertCardTimeToConsole(SAVE_FOLDER.created);
      wanted.attrFile = static_cast<u16>(before.attrFile | 0x0008);
      const unsigned all = MC_SET_CREATED | MC_SET_MODIFIED | MC_SET_ATTR;
      beginCardOperation();
      ASSERT_EQ(writeCardEntryInfo(target.c_str(), wanted, all), 0);
      ASSERT_EQ(endCardOperation(false), 0);
      ASSERT_EQ(readCardEntryInfo(target.c_str(), &after), 0);
      EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0) << "taken back";
      beginCardOperation();
      ASSERT_EQ(writeCardEntryInfo(target.c_str(), wanted, all), 0);
      ASSERT_EQ(endCardOperation(true), 0);
      ASSERT_EQ(readCardEntryInfo(target.c_str(), &after), 0);
      EXPECT_EQ(std::memcmp(&after.modified, &wanted.modified, sizeof wanted.modified), 0) << "kept";
      const bool image = card[2] == '0';
      EXPECT_EQ(after.attrFile, image ? wanted.attrFile : before.attrFile);
      EXPECT_EQ(std::memcmp(&after.created, image ? &wanted.created : &after.modified, sizeof after.created),
                0);
    }
  }
  // Nothing to set on the card's root or on what is not there.
  McDirEntry entry{};
  EXPECT_LT(writeCardEntryInfo("mc0:/", entry, MC_SET_ATTR), 0);
  EXPECT_LT(writeCardEntryInfo("mc0:/GONE", entry, MC_SET_ATTR), 0);
  EXPECT_LT(writeCardEntryInfo("mc1:/GONE", entry, MC_SET_MODIFIED), 0);
}
