#include "browser/save_formats.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "browser/lzari.h"
#include "browser/rc4.h"
#include "browser/service_files.h"
#include "platform/byte_order.h"
#include "platform/fileio.h"

namespace {

constexpr size_t TIME_SIZE = 8;  // every format keeps the card's 8-byte times
constexpr u8 MAX_MAGIC[] = {'P', 's', '2', 'P', 'o', 'w', 'e', 'r', 'S', 'a', 'v', 'e'};
constexpr u8 CBS_MAGIC[] = {'C', 'F', 'U', 0};
constexpr u8 SPS_MAGIC[] = {13, 0, 0, 0, 'S', 'h', 'a', 'r', 'k', 'P', 'o', 'r', 't', 'S', 'a', 'v', 'e'};
constexpr u8 PSV_MAGIC[] = {0, 'V', 'S', 'P'};

constexpr size_t MAX_HEADER_SIZE = 0x5C;
constexpr size_t MAX_CRC_OFFSET = 12;
constexpr size_t MAX_FOLDER_OFFSET = 16;
constexpr size_t MAX_PACKED_OFFSET = 80;
constexpr size_t MAX_COUNT_OFFSET = 84;
constexpr size_t MAX_UNPACKED_OFFSET = 88;
constexpr size_t MAX_FILE_HEADER = 36;  // u32 size, name
constexpr u32 MAX_FILE_ALIGN = 16;
constexpr u32 MAX_FILE_SKEW = 8;  // files start 8 bytes short of the alignment

constexpr size_t CBS_HEADER_MIN = 92 + 32;  // the fixed fields and at least a title's 32 bytes
constexpr size_t CBS_HEADER_LENGTH_OFFSET = 8;
constexpr size_t CBS_UNPACKED_OFFSET = 12;
constexpr size_t CBS_BODY_OFFSET = 16;
constexpr size_t CBS_FOLDER_OFFSET = 20;
constexpr size_t CBS_CREATED_OFFSET = 52;
constexpr size_t CBS_MODIFIED_OFFSET = 60;
constexpr size_t CBS_ATTRIBUTES_OFFSET = 76;
constexpr size_t CBS_FILE_HEADER = 64;

constexpr size_t CBS_FILE_SIZE_OFFSET = 16;
constexpr size_t CBS_FILE_ATTRIBUTES_OFFSET = 20;
constexpr size_t CBS_FILE_NAME_OFFSET = 32;

constexpr size_t SPS_RECORD_MIN = 98;
constexpr size_t SPS_NAME_SIZE = 64;
constexpr size_t SPS_SIZE_OFFSET = 66;
constexpr size_t SPS_ATTRIBUTES_OFFSET = 78;
constexpr size_t SPS_CREATED_OFFSET = 82;
constexpr size_t SPS_MODIFIED_OFFSET = 90;
constexpr u32 SPS_FOLDER_DOTS = 2;  // the folder's count takes in "." and ".."

constexpr size_t PSV_HEADER_SIZE = 64;
constexpr size_t PSV_VERSION_OFFSET = 4;
constexpr size_t PSV_KIND_OFFSET = 60;
constexpr u32 PSV_KIND_PS1 = 1;
constexpr u32 PSV_KIND_PS2 = 2;
constexpr size_t PSV_PS2_HEADER_SIZE = 40;
constexpr size_t PSV_PS2_COUNT_OFFSET = 36;
constexpr size_t PSV_ENTRY_SIZE = 56;
constexpr size_t PSV_ENTRY_SIZE_OFFSET = 16;
constexpr size_t PSV_ENTRY_ATTRIBUTES_OFFSET = 20;
constexpr size_t PSV_ENTRY_NAME_OFFSET = 24;
constexpr size_t PSV_OFFSET_SIZE = 4;

// A run of bytes read front to back; every read is checked against its end.
struct ByteCursor {
  const u8* bytes;
  size_t size;
  size_t at;
};

bool hasBytes(const ByteCursor& cursor, size_t count) {
  return count <= cursor.size - cursor.at;
}

bool startsWith(const u8* bytes, size_t size, const u8* magic, size_t magicSize) {
  return size >= magicSize && std::memcmp(bytes, magic, magicSize) == 0;
}

constexpr u16 ATTR_FILE = 0x0010;
constexpr u16 ATTR_FOLDER = 0x0020;
constexpr u16 ATTR_EXISTS = 0x8000;

bool isFileAttr(u16 attr) {
  return (attr & (ATTR_FILE | ATTR_FOLDER | ATTR_EXISTS)) == (ATTR_FILE | ATTR_EXISTS);
}

bool isFolderAttr(u16 attr) {
  return (attr & (ATTR_FILE | ATTR_FOLDER | ATTR_EXISTS)) == (ATTR_FOLDER | ATTR_EXISTS);
}

// A name field of fieldSize bytes as a card name: up to its first NUL, at most 32 bytes, and plain
// (isPlainCardName). False for anything else.
bool copyCardName(const u8* field, size_t fieldSize, char out[SAVE_NAME_SIZE + 1]) {
  size_t length = 0;
  while (length < fieldSize && field[length] != 0) ++length;
  if (length > SAVE_NAME_SIZE) return false;
  char padded[SAVE_NAME_SIZE] = {};
  std::memcpy(padded, field, length);
  if (!isPlainSaveName(padded)) return false;
  std::memcpy(out, padded, length);
  out[length] = '\0';
  return true;
}

// An empty record of the save to come: no folder, no files, unknown times, its bytes in data.
void startRecord(SaveRecord* record) {
  clearSaveRecord(record);
  record->attr = SAVE_ATTR_FOLDER;
  record->source = SAVE_SOURCE_BUFFER;
}

// Takes the next file of a save: its name checked, its bytes (at offset of record->data) known to
// lie inside it. The times are unknown until the format gives them.
int addFile(SaveRecord* record, const u8* nameField, size_t nameSize, u16 attr, u32 size, u32 offset) {
  if (record->count >= ARCHIVE_FILE_MAX) return IMPORT_BAD_ARCHIVE;
  if (!isFileAttr(attr)) return IMPORT_BAD_ARCHIVE;
  SaveEntry& entry = record->entries[record->count];
  if (!copyCardName(nameField, nameSize, entry.name)) return IMPORT_BAD_ARCHIVE;
  entry.attr = attr;
  entry.size = size;
  entry.created = {};
  entry.modified = {};
  entry.dataOffset = offset;
  ++record->count;
  return 0;
}

// The title of the save's icon.sys, once every file is read.
void findRecordTitle(SaveRecord* record) {
  for (int i = 0; i < record->count; ++i) {
    const SaveEntry& entry = record->entries[i];
    if (std::strcmp(entry.name, "icon.sys") != 0) continue;
    readSaveRecordTitle(record->data.data() + entry.dataOffset, entry.size, record);
    return;
  }
}

// Ends a reading: a record that failed keeps nothing the writer could take.
int finishRecord(int result, SaveRecord* record) {
  if (result < 0) {
    record->count = 0;
    record->data.clear();
    return result;
  }
  findRecordTitle(record);
  return 0;
}

// --- .max ---------------------------------------------------------------------------------------

int readMax(const u8* file, size_t size, SaveRecord* record) {
  if (size < MAX_HEADER_SIZE) return IMPORT_TOO_SHORT;
  if (!copyCardName(file + MAX_FOLDER_OFFSET, SAVE_NAME_SIZE, record->folder)) return IMPORT_BAD_ARCHIVE;
  u32 packedField = readLe32(file + MAX_PACKED_OFFSET);
  u32 count = readLe32(file + MAX_COUNT_OFFSET);
  u32 unpacked = readLe32(file + MAX_UNPACKED_OFFSET);
  if (count > ARCHIVE_FILE_MAX) return IMPORT_BAD_ARCHIVE;
  if (unpacked > ARCHIVE_SIZE_MAX) return IMPORT_TOO_BIG;
  // The field counts 4 bytes more than the stream; some writers put the unpacked length there
  // instead, and then the stream is the rest of the file.
  size_t packed = size - MAX_HEADER_SIZE;
  if (packedField != unpacked) {
    if (packedField < 4) return IMPORT_BAD_ARCHIVE;
    if (packedField - 4 > packed) return IMPORT_DATA_PAST_END;
    packed = packedField - 4;
  }
  // The CRC covers the header (its own field as zeros) and the stream: a damaged stream is refused
  // before it is decoded, as LZARI decodes nearly any bits into something.
  const u8* stream = file + MAX_HEADER_SIZE;
  u8 header[MAX_HEADER_SIZE];
  std::memcpy(header, file, MAX_HEADER_SIZE);
  std::memset(header + MAX_CRC_OFFSET, 0, 4);
  uLong crc = crc32(0, header, MAX_HEADER_SIZE);
  crc = crc32(crc, stream, static_cast<uInt>(packed));
  if (static_cast<u32>(crc) != readLe32(file + MAX_CRC_OFFSET)) return IMPORT_BAD_COMPRESSION;

  record->data.resize(unpacked);
  if (decodeLzari(stream, packed, record->data.data(), unpacked) < 0) return IMPORT_BAD_COMPRESSION;
  ByteCursor body{record->data.data(), unpacked, 0};
  for (u32 i = 0; i < count; ++i) {
    if (!hasBytes(body, MAX_FILE_HEADER)) return IMPORT_RECORD_PAST_END;
    const u8* fileHeader = body.bytes + body.at;
    u32 fileSize = readLe32(fileHeader);
    body.at += MAX_FILE_HEADER;
    if (!hasBytes(body, fileSize)) return IMPORT_DATA_PAST_END;
    int added =
        addFile(record, fileHeader + 4, SAVE_NAME_SIZE, MAX_FILE_ATTR, fileSize, static_cast<u32>(body.at));
    if (added < 0) return added;
    body.at += fileSize;
    size_t aligned =
        (body.at + MAX_FILE_SKEW + MAX_FILE_ALIGN - 1) / MAX_FILE_ALIGN * MAX_FILE_ALIGN - MAX_FILE_SKEW;
    body.at = aligned < body.size ? aligned : body.size;
  }
  return 0;
}

// --- .cbs ---------------------------------------------------------------------------------------

// Inflates the whole zlib stream of packed into out, which must come out at exactly its size.
// Deciphers and inflates the body into exactly out's size, a piece at a time, so that the
// deciphered bytes are still in the cache when zlib reads them and no deciphered copy of the whole
// body is made.
int inflateCipheredBody(const u8* ciphered, size_t cipheredSize, std::vector<u8>* out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return IMPORT_NO_MEMORY;
  Rc4Cipher cipher;
  startRc4(&cipher, CBS_RC4_STATE);
  u8 piece[16384];
  size_t deciphered = 0;
  // zlib wants somewhere to write even for an empty body.
  u8 none = 0;
  stream.next_out = out->empty() ? &none : out->data();
  stream.avail_out = static_cast<uInt>(out->size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.avail_in == 0 && deciphered < cipheredSize) {
      size_t count = std::min(sizeof piece, cipheredSize - deciphered);
      runRc4(&cipher, ciphered + deciphered, piece, count);
      deciphered += count;
      stream.next_in = piece;
      stream.avail_in = static_cast<uInt>(count);
    }
    // Without more input or room, zlib answers Z_BUF_ERROR: the stream is cut short or runs on.
    status = inflate(&stream, deciphered == cipheredSize ? Z_FINISH : Z_NO_FLUSH);
  }
  size_t produced = out->size() - stream.avail_out;
  inflateEnd(&stream);
  // A stream that ends early, runs on past the length given or holds a damaged block is refused.
  if (status != Z_STREAM_END || produced != out->size()) return IMPORT_BAD_COMPRESSION;
  return 0;
}

int readCbs(const u8* file, size_t size, SaveRecord* record) {
  if (size < CBS_HEADER_LENGTH_OFFSET + 4) return IMPORT_TOO_SHORT;
  u32 headerLength = readLe32(file + CBS_HEADER_LENGTH_OFFSET);
  if (headerLength < CBS_HEADER_MIN) return IMPORT_BAD_ARCHIVE;
  if (headerLength > size) return IMPORT_RECORD_PAST_END;
  u32 unpacked = readLe32(file + CBS_UNPACKED_OFFSET);
  u32 bodyField = readLe32(file + CBS_BODY_OFFSET);
  if (!copyCardName(file + CBS_FOLDER_OFFSET, SAVE_NAME_SIZE, record->folder)) return IMPORT_BAD_ARCHIVE;
  record->created = readCardTime(file + CBS_CREATED_OFFSET);
  record->modified = readCardTime(file + CBS_MODIFIED_OFFSET);
  // Writers do not always set the folder's word: one that is no folder's gives the usual one.
  u32 attr = readLe32(file + CBS_ATTRIBUTES_OFFSET);
  record->attr =
      attr <= 0xFFFF && isFolderAttr(static_cast<u16>(attr)) ? static_cast<u16>(attr) : SAVE_ATTR_FOLDER;
  if (unpacked > ARCHIVE_SIZE_MAX) return IMPORT_TOO_BIG;
  // The body length is the body's, or the whole file's.
  size_t available = size - headerLength;
  size_t body = bodyField;
  if (available < bodyField) {
    if (bodyField < headerLength || available != bodyField - headerLength) return IMPORT_DATA_PAST_END;
    body = available;
  }

  record->data.resize(unpacked);
  int inflated = inflateCipheredBody(file + headerLength, body, &record->data);
  if (inflated < 0) return inflated;
  ByteCursor cursor{record->data.data(), record->data.size(), 0};
  while (cursor.at < cursor.size) {
    if (!hasBytes(cursor, CBS_FILE_HEADER)) return IMPORT_RECORD_PAST_END;
    const u8* fileHeader = cursor.bytes + cursor.at;
    u32 fileSize = readLe32(fileHeader + CBS_FILE_SIZE_OFFSET);
    cursor.at += CBS_FILE_HEADER;
    if (!hasBytes(cursor, fileSize)) return IMPORT_DATA_PAST_END;
    int added =
        addFile(record, fileHeader + CBS_FILE_NAME_OFFSET, SAVE_NAME_SIZE,
                readLe16(fileHeader + CBS_FILE_ATTRIBUTES_OFFSET), fileSize, static_cast<u32>(cursor.at));
    if (added < 0) return added;
    record->entries[record->count - 1].created = readCardTime(fileHeader);
    record->entries[record->count - 1].modified = readCardTime(fileHeader + TIME_SIZE);
    cursor.at += fileSize;
  }
  return 0;
}

// --- .sps, .xps ---------------------------------------------------------------------------------

bool skipLongString(ByteCursor* cursor) {
  if (!hasBytes(*cursor, 4)) return false;
  u32 length = readLe32(cursor->bytes + cursor->at);
  cursor->at += 4;
  if (!hasBytes(*cursor, length)) return false;
  cursor->at += length;
  return true;
}

u16 readSwapped16(const u8* bytes) {
  return static_cast<u16>((bytes[0] << 8) | bytes[1]);
}

// One record: its fields at fields, the cursor past it.
int readSpsRecord(ByteCursor* cursor, const u8** fields) {
  if (!hasBytes(*cursor, SPS_RECORD_MIN)) return IMPORT_RECORD_PAST_END;
  *fields = cursor->bytes + cursor->at;
  u16 length = readLe16(*fields);
  if (length < SPS_RECORD_MIN) return IMPORT_BAD_ARCHIVE;
  if (!hasBytes(*cursor, length)) return IMPORT_RECORD_PAST_END;
  cursor->at += length;
  return 0;
}

int readSps(const u8* file, size_t size, SaveRecord* record) {
  if (size < sizeof SPS_MAGIC + 4) return IMPORT_TOO_SHORT;
  ByteCursor cursor{file, size, sizeof SPS_MAGIC + 4};
  for (int i = 0; i < 3; ++i)
    if (!skipLongString(&cursor)) return IMPORT_RECORD_PAST_END;
  if (!hasBytes(cursor, 4)) return IMPORT_RECORD_PAST_END;
  cursor.at += 4;
  const u8* fields;
  int read = readSpsRecord(&cursor, &fields);
  if (read < 0) return read;
  if (!copyCardName(fields + 2, SPS_NAME_SIZE, record->folder)) return IMPORT_BAD_ARCHIVE;
  u32 entries = readLe32(fields + SPS_SIZE_OFFSET);
  record->attr = readSwapped16(fields + SPS_ATTRIBUTES_OFFSET);
  if (!isFolderAttr(record->attr) || entries < SPS_FOLDER_DOTS) return IMPORT_BAD_ARCHIVE;
  if (entries - SPS_FOLDER_DOTS > static_cast<u32>(ARCHIVE_FILE_MAX)) return IMPORT_BAD_ARCHIVE;
  record->created = readCardTime(fields + SPS_CREATED_OFFSET);
  record->modified = readCardTime(fields + SPS_MODIFIED_OFFSET);
  for (u32 i = 0; i < entries - SPS_FOLDER_DOTS; ++i) {
    read = readSpsRecord(&cursor, &fields);
    if (read < 0) return read;
    u32 fileSize = readLe32(fields + SPS_SIZE_OFFSET);
    if (!hasBytes(cursor, fileSize)) return IMPORT_DATA_PAST_END;
    int added = addFile(record, fields + 2, SPS_NAME_SIZE, readSwapped16(fields + SPS_ATTRIBUTES_OFFSET),
                        fileSize, static_cast<u32>(cursor.at));
    if (added < 0) return added;
    record->entries[record->count - 1].created = readCardTime(fields + SPS_CREATED_OFFSET);
    record->entries[record->count - 1].modified = readCardTime(fields + SPS_MODIFIED_OFFSET);
    cursor.at += fileSize;
  }
  record->data.assign(file, file + size);
  return 0;
}

// --- .psv ---------------------------------------------------------------------------------------

int readPsv(const u8* file, size_t size, SaveRecord* record) {
  if (size < PSV_HEADER_SIZE) return IMPORT_TOO_SHORT;
  if (readLe32(file + PSV_VERSION_OFFSET) != 0) return IMPORT_UNKNOWN_FORMAT;
  u32 kind = readLe32(file + PSV_KIND_OFFSET);
  if (kind == PSV_KIND_PS1) return IMPORT_PS1_SAVE;
  if (kind != PSV_KIND_PS2) return IMPORT_UNKNOWN_FORMAT;
  ByteCursor cursor{file, size, PSV_HEADER_SIZE};
  if (!hasBytes(cursor, PSV_PS2_HEADER_SIZE + PSV_ENTRY_SIZE)) return IMPORT_RECORD_PAST_END;
  u32 count = readLe32(file + cursor.at + PSV_PS2_COUNT_OFFSET);
  cursor.at += PSV_PS2_HEADER_SIZE;
  const u8* folder = file + cursor.at;
  cursor.at += PSV_ENTRY_SIZE;
  if (!copyCardName(folder + PSV_ENTRY_NAME_OFFSET, SAVE_NAME_SIZE, record->folder))
    return IMPORT_BAD_ARCHIVE;
  u32 attr = readLe32(folder + PSV_ENTRY_ATTRIBUTES_OFFSET);
  if (attr > 0xFFFF || !isFolderAttr(static_cast<u16>(attr))) return IMPORT_BAD_ARCHIVE;
  record->attr = static_cast<u16>(attr);
  record->created = readCardTime(folder);
  record->modified = readCardTime(folder + TIME_SIZE);
  if (count > static_cast<u32>(ARCHIVE_FILE_MAX)) return IMPORT_BAD_ARCHIVE;
  for (u32 i = 0; i < count; ++i) {
    if (!hasBytes(cursor, PSV_ENTRY_SIZE + PSV_OFFSET_SIZE)) return IMPORT_RECORD_PAST_END;
    const u8* entry = file + cursor.at;
    cursor.at += PSV_ENTRY_SIZE + PSV_OFFSET_SIZE;
    u32 fileSize = readLe32(entry + PSV_ENTRY_SIZE_OFFSET);
    u32 offset = readLe32(entry + PSV_ENTRY_SIZE);
    u32 fileAttr = readLe32(entry + PSV_ENTRY_ATTRIBUTES_OFFSET);
    if (fileAttr > 0xFFFF) return IMPORT_BAD_ARCHIVE;
    if (offset > size || fileSize > size - offset) return IMPORT_DATA_PAST_END;
    int added = addFile(record, entry + PSV_ENTRY_NAME_OFFSET, SAVE_NAME_SIZE, static_cast<u16>(fileAttr),
                        fileSize, offset);
    if (added < 0) return added;
    record->entries[record->count - 1].created = readCardTime(entry);
    record->entries[record->count - 1].modified = readCardTime(entry + TIME_SIZE);
  }
  record->data.assign(file, file + size);
  return 0;
}

}  // namespace

namespace {

// Reads one format whole: its magic checked again (a reader may be called alone), then its size.
int readWholeArchive(const u8* magic, size_t magicSize, int (*read)(const u8*, size_t, SaveRecord*),
                     const u8* bytes, u32 length, SaveRecord* record) {
  startRecord(record);
  if (!startsWith(bytes, length, magic, magicSize)) return finishRecord(IMPORT_UNKNOWN_FORMAT, record);
  return finishRecord(length > ARCHIVE_SIZE_MAX ? IMPORT_TOO_BIG : read(bytes, length, record), record);
}

}  // namespace

int readMaxSave(const u8* bytes, u32 length, SaveRecord* record) {
  return readWholeArchive(MAX_MAGIC, sizeof MAX_MAGIC, readMax, bytes, length, record);
}

int readCbsSave(const u8* bytes, u32 length, SaveRecord* record) {
  return readWholeArchive(CBS_MAGIC, sizeof CBS_MAGIC, readCbs, bytes, length, record);
}

int readSpsSave(const u8* bytes, u32 length, SaveRecord* record) {
  return readWholeArchive(SPS_MAGIC, sizeof SPS_MAGIC, readSps, bytes, length, record);
}

int readPsvSave(const u8* bytes, u32 length, SaveRecord* record) {
  return readWholeArchive(PSV_MAGIC, sizeof PSV_MAGIC, readPsv, bytes, length, record);
}

namespace {

// The formats known by their first bytes, each with its reader. A .psu has no magic: it is what
// is left (see findSaveFormat).
struct SaveFormatRow {
  SaveFormat format;
  const u8* magic;
  size_t magicSize;
  SaveBytesReader read;
};

constexpr SaveFormatRow SAVE_FORMAT_ROWS[] = {
    {SAVE_FORMAT_MAX, MAX_MAGIC, sizeof MAX_MAGIC, readMaxSave},
    {SAVE_FORMAT_CBS, CBS_MAGIC, sizeof CBS_MAGIC, readCbsSave},
    {SAVE_FORMAT_SPS, SPS_MAGIC, sizeof SPS_MAGIC, readSpsSave},
    {SAVE_FORMAT_PSV, PSV_MAGIC, sizeof PSV_MAGIC, readPsvSave},
};

}  // namespace

SaveFormat findSaveFormat(const u8* head, size_t size) {
  for (const SaveFormatRow& row : SAVE_FORMAT_ROWS)
    if (startsWith(head, size, row.magic, row.magicSize)) return row.format;
  // A .psu starts with its folder's record; shorter than one record, the .psu reader refuses it.
  if (size >= PSU_RECORD_SIZE && (readLe16(head) & PSU_MODE_FOLDER_BIT) == 0) return SAVE_FORMAT_UNKNOWN;
  return SAVE_FORMAT_PSU;
}

SaveBytesReader findSaveBytesReader(SaveFormat format) {
  for (const SaveFormatRow& row : SAVE_FORMAT_ROWS)
    if (row.format == format) return row.read;
  return nullptr;
}

int readSaveFile(const ServiceFile& file, SaveRecord* record) {
  clearSaveRecord(record);
  int length = readServiceFileSize(file);
  if (length < 0) return IMPORT_OPEN;
  u8 head[PSU_RECORD_SIZE];
  int headSize = length < PSU_RECORD_SIZE ? length : PSU_RECORD_SIZE;
  if (seekServiceFile(file, 0, FIO_SEEK_SET) != 0 || readServiceFile(file, head, headSize) != headSize)
    return IMPORT_OPEN;
  SaveFormat format = findSaveFormat(head, static_cast<size_t>(headSize));
  if (format == SAVE_FORMAT_PSU) return readPsuSave(file, record);
  if (format == SAVE_FORMAT_UNKNOWN) return IMPORT_UNKNOWN_FORMAT;
  if (static_cast<u32>(length) > ARCHIVE_SIZE_MAX) return IMPORT_TOO_BIG;
  std::vector<u8> bytes(static_cast<size_t>(length));
  if (seekServiceFile(file, 0, FIO_SEEK_SET) != 0 || readServiceFile(file, bytes.data(), length) != length)
    return IMPORT_OPEN;
  return findSaveBytesReader(format)(bytes.data(), static_cast<u32>(length), record);
}
