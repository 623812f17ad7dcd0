// The readers of other tools' save archives (.max, .cbs, .sps/.xps, .psv), the LZARI decoder and RC4,
// against mymcplus (a peer checkout beside the tree): its test data holds one real save in every
// format, and its LZARI encoder and .max writer make the rest. Damaged archives of each format are
// refused with nothing left in the record. Skipped where the peer is absent.
#include "browser/save_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "browser/lzari.h"
#include "browser/rc4.h"
#include "tests/common/cbs_archive.h"
#include "tests/common/mymcplus_run.h"
#include "tests/common/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const char* const ARCHIVES[] = {"BESCES-50501REZ.max", "BESCES-50501REZ.cbs", "BESCES-50501REZ.sps",
                                "BESCES-50501REZ.xps", "BESCES-5050152455A.PSV"};

std::vector<u8> toBytes(const std::string& text) {
  return std::vector<u8>(text.begin(), text.end());
}

int readArchive(const std::vector<u8>& bytes, SaveRecord* record) {
  SaveBytesReader reader = findSaveBytesReader(findSaveFormat(bytes.data(), bytes.size()));
  if (reader == nullptr) return IMPORT_UNKNOWN_FORMAT;
  return reader(bytes.data(), static_cast<u32>(bytes.size()), record);
}

std::string formatTime(const ConsoleTime& time) {
  char text[40];
  std::snprintf(text, sizeof text, "%d-%d-%d-%d-%d-%d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

u32 findCrc32(const u8* bytes, u32 size) {
  u32 crc = 0xFFFFFFFF;
  for (u32 i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void writeLe32(std::vector<u8>* bytes, size_t at, u32 value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<u8>(value >> (8 * i));
}

// A .max whose header was changed: its CRC made right again, so that the change itself is judged.
void fixMaxCrc(std::vector<u8>* bytes) {
  writeLe32(bytes, 12, 0);
  writeLe32(bytes, 12, findCrc32(bytes->data(), static_cast<u32>(bytes->size())));
}

class SaveFormats : public TempFolderTest {
 protected:
  SaveFormats() : TempFolderTest("kelp-save-formats") {}
  std::string mymcplus;
  SaveRecord record;  // large: one per test

  void SetUp() override {
    TempFolderTest::SetUp();
    if (HasFatalFailure()) return;
    mymcplus = findMymcplus(KELP_SOURCE_DIR);
    if (mymcplus.empty()) GTEST_SKIP() << "mymcplus not found: archives not checked against it";
    std::string unpack =
        "tar -xzf " + quoteForShell(mymcplus + "/test/data.tar.gz") + " -C " + quoteForShell(folder.string());
    ASSERT_EQ(runShellCommand(unpack).status, 0);
  }

  ProgramRun runOracle(const std::string& arguments) {
    return runShellCommand(
        "cd " + quoteForShell(folder.string()) + " && PYTHONPATH=" + quoteForShell(mymcplus) + " python3 " +
        quoteForShell(std::string(KELP_SOURCE_DIR) + "/tests/browser/save_formats_oracle.py") + " " +
        arguments + " 2>/dev/null");
  }

  std::vector<u8> readArchiveFile(const std::string& name) { return toBytes(readWholeFile(folder / name)); }

  // The record as the oracle prints mymcplus's load: times it fills with the present (where the
  // archive has none) are left out on both sides.
  std::string describeRecord(const SaveRecord& save, const std::string& oracle) {
    std::istringstream lines(oracle);
    std::ostringstream out;
    std::string line;
    std::getline(lines, line);
    std::istringstream folderLine(line);
    std::string word, name, attr, created, modified;
    folderLine >> word >> name >> attr >> created >> modified;
    char text[200];
    std::snprintf(text, sizeof text, "folder %s %s %s %d\n", save.folder,
                  isSaveTimeKnown(save.created) ? formatTime(save.created).c_str() : created.c_str(),
                  isSaveTimeKnown(save.modified) ? formatTime(save.modified).c_str() : modified.c_str(),
                  save.count);
    out << text;
    for (int i = 0; i < save.count; ++i) {
      const SaveEntry& entry = save.entries[i];
      std::getline(lines, line);
      std::istringstream fileLine(line);
      std::string size, crc;
      fileLine >> word >> name >> attr >> size >> crc >> created >> modified;
      std::snprintf(text, sizeof text, "file %s %04x %u %08x %s %s\n", entry.name, entry.attr, entry.size,
                    findCrc32(save.data.data() + entry.dataOffset, entry.size),
                    isSaveTimeKnown(entry.created) ? formatTime(entry.created).c_str() : created.c_str(),
                    isSaveTimeKnown(entry.modified) ? formatTime(entry.modified).c_str() : modified.c_str());
      out << text;
    }
    return out.str();
  }

  // The oracle's lines without the folder's attribute word (compared apart).
  static std::string dropFolderAttr(const std::string& oracle) {
    std::istringstream lines(oracle);
    std::ostringstream out;
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("folder ", 0) == 0) {
        std::istringstream words(line);
        std::string word, name, attr, created, modified, count;
        words >> word >> name >> attr >> created >> modified >> count;
        line = word + " " + name + " " + created + " " + modified + " " + count;
      }
      out << line << "\n";
    }
    return out.str();
  }
};

TEST_F(SaveFormats, EveryArchiveOfTheTestDataReadsAsMymcplusLoadsIt) {
  for (const char* name : ARCHIVES) {
    SCOPED_TRACE(name);
    ProgramRun oracle = runOracle(std::string("dump ") + name);
    ASSERT_EQ(oracle.status, 0) << oracle.output;
    std::vector<u8> bytes = readArchiveFile(name);
    ASSERT_EQ(readArchive(bytes, &record), 0);
    EXPECT_EQ(record.source, SAVE_SOURCE_BUFFER);
    EXPECT_EQ(describeRecord(record, oracle.output), dropFolderAttr(oracle.output));
    EXPECT_STREQ(record.title, "Rez");
    // A folder's word is the archive's when it is a folder's; .max and .cbs (whose word is not one)
    // give the card's usual folder word, with the bit that marks an entry in use.
    EXPECT_TRUE(record.attr == 0x8427 || record.attr == 0x84A7) << std::hex << record.attr;
  }
}

TEST_F(SaveFormats, FormatsAreToldByTheirFirstBytes) {
  const std::map<std::string, SaveFormat> expected = {
      {"BESCES-50501REZ.max", SAVE_FORMAT_MAX},    {"BESCES-50501REZ.cbs", SAVE_FORMAT_CBS},
      {"BESCES-50501REZ.sps", SAVE_FORMAT_SPS},    {"BESCES-50501REZ.xps", SAVE_FORMAT_SPS},
      {"BESCES-5050152455A.PSV", SAVE_FORMAT_PSV}, {"BASLUS-006623030303030303041.PSV", SAVE_FORMAT_PSV},
      {"BESCES-50501REZ.psu", SAVE_FORMAT_PSU}};
  for (const auto& [name, format] : expected) {
    std::vector<u8> bytes = readArchiveFile(name);
    EXPECT_EQ(findSaveFormat(bytes.data(), bytes.size()), format) << name;
  }
  EXPECT_EQ(findSaveFormat(nullptr, 0), SAVE_FORMAT_PSU);
  // Without a magic, a first record that is no folder's is no .psu; shorter than a record, the .psu
  // reader refuses it as too short.
  std::vector<u8> text(PSU_RECORD_SIZE, 'A');
  EXPECT_EQ(findSaveFormat(text.data(), text.size()), SAVE_FORMAT_UNKNOWN);
  EXPECT_EQ(findSaveFormat(text.data(), text.size() - 1), SAVE_FORMAT_PSU);
}

TEST_F(SaveFormats, AFirstConsoleSaveInAPsvIsRefusedAsSuch) {
  std::vector<u8> bytes = readArchiveFile("BASLUS-006623030303030303041.PSV");
  EXPECT_EQ(readArchive(bytes, &record), IMPORT_PS1_SAVE);
  EXPECT_EQ(record.count, 0);
  bytes[60] = 7;  // a kind that is neither
  EXPECT_EQ(readArchive(bytes, &record), IMPORT_UNKNOWN_FORMAT);
}

TEST_F(SaveFormats, LzariDecodesWhatMymcplusEncodes) {
  fs::create_directories(folder / "lzari");
  ProgramRun oracle = runOracle("lzari lzari");
  ASSERT_EQ(oracle.status, 0) << oracle.output;
  int samples = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(folder / "lzari")) {
    if (file.path().extension() != ".in") continue;
    ++samples;
    SCOPED_TRACE(file.path().filename().string());
    std::vector<u8> plain = toBytes(readWholeFile(file.path()));
    fs::path encodedPath = file.path();
    std::vector<u8> encoded = toBytes(readWholeFile(encodedPath.replace_extension(".lz")));
    std::vector<u8> decoded(plain.size());
    ASSERT_EQ(decodeLzari(encoded.data(), encoded.size(), decoded.data(), decoded.size()), 0);
    EXPECT_TRUE(decoded == plain);
    // Cut to half, the stream runs out long before the output is whole.
    if (encoded.size() >= 64) {
      EXPECT_EQ(decodeLzari(encoded.data(), encoded.size() / 2, decoded.data(), decoded.size()), -1);
    }
  }
  EXPECT_EQ(samples, 6);
}

TEST(Rc4, KnownKeyStreamsAndTheCodeBreakerStart) {
  // The permutation a key schedules, then the cipher from it: the published test vectors.
  struct Case {
    const char* key;
    const char* plain;
    std::vector<u8> cipher;
  };
  const Case cases[] = {
      {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
      {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
      {"Secret",
       "Attack at dawn",
       {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
  };
  for (const Case& c : cases) {
    u8 state[RC4_STATE_SIZE];
    for (int i = 0; i < RC4_STATE_SIZE; ++i) state[i] = static_cast<u8>(i);
    size_t keyLength = std::strlen(c.key);
    u8 j = 0;
    for (int i = 0; i < RC4_STATE_SIZE; ++i) {
      j = static_cast<u8>(j + state[i] + static_cast<u8>(c.key[i % keyLength]));
      std::swap(state[i], state[j]);
    }
    std::vector<u8> data(c.plain, c.plain + std::strlen(c.plain));
    applyRc4(state, data.data(), data.size());
    EXPECT_EQ(data, c.cipher) << c.key;
    applyRc4(state, data.data(), data.size());
    EXPECT_EQ(data, std::vector<u8>(c.plain, c.plain + std::strlen(c.plain)));
  }
  // CodeBreaker's start is a permutation: every byte once.
  std::vector<int> seen(RC4_STATE_SIZE);
  for (int i = 0; i < RC4_STATE_SIZE; ++i) ++seen[CBS_RC4_STATE[i]];
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), RC4_STATE_SIZE);
}

// Every archive cut short anywhere before its last file's bytes end is refused, the record left
// empty. (.sps and .xps end in a 4-byte checksum that is not read.)
// A body far longer than the piece the reader deciphers and inflates at a time (the peer's sample is
// a few KiB): whole, and with one byte changed past the first piece.
TEST(CbsBodies, ALongBodyReadsWholeAndADamagedPieceIsRefused) {
  std::string noise(200000, '\0');
  u32 state = 12345;
  for (char& byte : noise) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  std::string archive = makeCbsArchive("BESLES-55555LONG", {{"SYS.DAT", "kelp"}, {"DATA.BIN", noise}});
  std::vector<u8> bytes = toBytes(archive);
  ASSERT_GT(bytes.size(), 150000u);
  SaveRecord record;
  ASSERT_EQ(readArchive(bytes, &record), 0);
  ASSERT_EQ(record.count, 2);
  const SaveEntry& data = record.entries[1];
  EXPECT_STREQ(data.name, "DATA.BIN");
  ASSERT_EQ(data.size, noise.size());
  EXPECT_EQ(std::memcmp(record.data.data() + data.dataOffset, noise.data(), noise.size()), 0);
  EXPECT_EQ(formatTime(data.modified), "2026-5-4-3-2-1");
  for (size_t at : {bytes.size() / 2, bytes.size() - 3}) {
    std::vector<u8> damaged = bytes;
    damaged[at] ^= 0x40;
    EXPECT_EQ(readArchive(damaged, &record), IMPORT_BAD_COMPRESSION) << at;
    EXPECT_EQ(record.count, 0);
  }
}

TEST_F(SaveFormats, ArchivesCutShortAreRefused) {
  for (const char* name : ARCHIVES) {
    SCOPED_TRACE(name);
    std::vector<u8> whole = readArchiveFile(name);
    size_t unread = findSaveFormat(whole.data(), whole.size()) == SAVE_FORMAT_SPS ? 4 : 0;
    for (size_t cut = 0; cut + unread < whole.size(); cut += (cut < 512 ? 1 : 61)) {
      std::vector<u8> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
      SaveBytesReader reader = findSaveBytesReader(findSaveFormat(whole.data(), whole.size()));
      int result = reader(bytes.data(), static_cast<u32>(bytes.size()), &record);
      ASSERT_LT(result, 0) << "cut at " << cut;
      ASSERT_EQ(record.count, 0);
      ASSERT_TRUE(record.data.empty());
    }
  }
}

// One change to an archive and the code it is refused with.
struct Damage {
  const char* archive;
  const char* what;
  void (*change)(std::vector<u8>*);
  int result;
};

void writeName(std::vector<u8>* bytes, size_t at, const char* name) {
  std::memcpy(bytes->data() + at, name, std::strlen(name) + 1);
}

// Offsets in the test data's archives: .sps records start at 0x43 (the folder's) and 0x13D (the
// first file's); the .psv's folder entry is at 104 and its first file entry at 160.
const Damage DAMAGES[] = {
    {"BESCES-50501REZ.max", "a byte of the stream changed", [](std::vector<u8>* b) { (*b)[200] ^= 0x10; },
     IMPORT_BAD_COMPRESSION},
    {"BESCES-50501REZ.max", "the CRC changed", [](std::vector<u8>* b) { (*b)[12] ^= 1; },
     IMPORT_BAD_COMPRESSION},
    {"BESCES-50501REZ.max", "the stream cut, the CRC made right",
     [](std::vector<u8>* b) {
       b->resize(b->size() / 2);
       writeLe32(b, 80, static_cast<u32>(b->size() - 0x5C + 4));
       fixMaxCrc(b);
     },
     IMPORT_BAD_COMPRESSION},
    {"BESCES-50501REZ.max", "one file more than it holds",
     [](std::vector<u8>* b) {
       writeLe32(b, 84, 4);
       fixMaxCrc(b);
     },
     IMPORT_RECORD_PAST_END},
    {"BESCES-50501REZ.max", "a stream length past the end",
     [](std::vector<u8>* b) {
       writeLe32(b, 80, 100000);
       fixMaxCrc(b);
     },
     IMPORT_DATA_PAST_END},
    {"BESCES-50501REZ.max", "a folder name with a separator",
     [](std::vector<u8>* b) {
       writeName(b, 16, "BESCES/50501REZ");
       fixMaxCrc(b);
     },
     IMPORT_BAD_ARCHIVE},
    {"BESCES-50501REZ.max", "an unpacked length past a card",
     [](std::vector<u8>* b) {
       writeLe32(b, 88, 0x7FFFFFFF);
       fixMaxCrc(b);
     },
     IMPORT_TOO_BIG},
    {"BESCES-50501REZ.cbs", "a byte of the body changed",
     [](std::vector<u8>* b) { (*b)[b->size() / 2] ^= 0x10; }, IMPORT_BAD_COMPRESSION},
    {"BESCES-50501REZ.cbs", "an unpacked length one short", [](std::vector<u8>* b) { (*b)[12] -= 1; },
     IMPORT_BAD_COMPRESSION},
    {"BESCES-50501REZ.cbs", "an unpacked length one long", [](std::vector<u8>* b) { (*b)[12] += 1; },
     IMPORT_BAD_COMPRESSION},
    {"BESCES-50501REZ.cbs", "a body length past the end", [](std::vector<u8>* b) { writeLe32(b, 16, 90000); },
     IMPORT_DATA_PAST_END},
    {"BESCES-50501REZ.cbs", "a header length past the end",
     [](std::vector<u8>* b) { writeLe32(b, 8, 90000); }, IMPORT_RECORD_PAST_END},
    {"BESCES-50501REZ.cbs", "a header length too short", [](std::vector<u8>* b) { writeLe32(b, 8, 100); },
     IMPORT_BAD_ARCHIVE},
    {"BESCES-50501REZ.cbs", "a folder name with a separator",
     [](std::vector<u8>* b) { writeName(b, 20, "A\\B"); }, IMPORT_BAD_ARCHIVE},
    {"BESCES-50501REZ.sps", "a folder name with a separator",
     [](std::vector<u8>* b) { writeName(b, 0x45, "A/B"); }, IMPORT_BAD_ARCHIVE},
    {"BESCES-50501REZ.sps", "a file named ..", [](std::vector<u8>* b) { writeName(b, 0x13F, ".."); },
     IMPORT_BAD_ARCHIVE},
    {"BESCES-50501REZ.sps", "a file size past the end",
     [](std::vector<u8>* b) { writeLe32(b, 0x13D + 66, 0x10000000); }, IMPORT_DATA_PAST_END},
    {"BESCES-50501REZ.sps", "a record length under its fields", [](std::vector<u8>* b) { (*b)[0x13D] = 20; },
     IMPORT_BAD_ARCHIVE},
    {"BESCES-50501REZ.sps", "a file that is a folder", [](std::vector<u8>* b) { (*b)[0x13D + 79] = 0x27; },
     IMPORT_BAD_ARCHIVE},
    {"BESCES-50501REZ.xps", "more entries than records",
     [](std::vector<u8>* b) { writeLe32(b, 0x43 + 66, 40); }, IMPORT_RECORD_PAST_END},
    {"BESCES-5050152455A.PSV", "a file name with a separator",
     [](std::vector<u8>* b) { writeName(b, 184, "a/b"); }, IMPORT_BAD_ARCHIVE},
    {"BESCES-5050152455A.PSV", "a file offset past the end",
     [](std::vector<u8>* b) { writeLe32(b, 216, 0xFFFFFFF0); }, IMPORT_DATA_PAST_END},
    {"BESCES-5050152455A.PSV", "a file size past the end",
     [](std::vector<u8>* b) { writeLe32(b, 176, 0x7FFFFFFF); }, IMPORT_DATA_PAST_END},
    {"BESCES-5050152455A.PSV", "a file count past the entries (the bytes after them read as entries)",
     [](std::vector<u8>* b) { writeLe32(b, 100, 1000); }, IMPORT_BAD_ARCHIVE},
    {"BESCES-5050152455A.PSV", "a folder that is a file",
     [](std::vector<u8>* b) { writeLe32(b, 124, 0x8497); }, IMPORT_BAD_ARCHIVE},
    {"BESCES-5050152455A.PSV", "another version", [](std::vector<u8>* b) { (*b)[4] = 1; },
     IMPORT_UNKNOWN_FORMAT},
};

TEST_F(SaveFormats, DamagedArchivesAreRefusedWithTheirCode) {
  for (const Damage& damage : DAMAGES) {
    SCOPED_TRACE(std::string(damage.archive) + ": " + damage.what);
    std::vector<u8> bytes = readArchiveFile(damage.archive);
    ASSERT_EQ(readArchive(bytes, &record), 0);
    damage.change(&bytes);
    EXPECT_EQ(readArchive(bytes, &record), damage.result);
    EXPECT_EQ(record.count, 0);
    EXPECT_TRUE(record.data.empty());
  }
}

// Names inside the packed body of a .max: written by mymcplus's own .max writer.
TEST_F(SaveFormats, MaxFileNamesThatLeaveTheFolderAreRefused) {
  for (const char* name : {"../icon.sys", "a/b", "x\\\\y", "..", "c:d"}) {
    SCOPED_TRACE(name);
    ProgramRun made =
        runOracle(std::string("max-rename BESCES-50501REZ.psu bad.max 1 ") + quoteForShell(name));
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<u8> bytes = readArchiveFile("bad.max");
    EXPECT_EQ(readArchive(bytes, &record), IMPORT_BAD_ARCHIVE);
  }
  ProgramRun made = runOracle("max-rename BESCES-50501REZ.psu good.max 1 rez2.ico");
  ASSERT_EQ(made.status, 0) << made.output;
  std::vector<u8> bytes = readArchiveFile("good.max");
  ASSERT_EQ(readArchive(bytes, &record), 0);
  EXPECT_STREQ(record.entries[1].name, "rez2.ico");
}

}  // namespace
