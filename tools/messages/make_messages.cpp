// Build-time generator of the message table: reads config/messages.def (UTF-8), converts every text
// to Shift-JIS and writes a C++ source that holds both languages as fixed 64-byte slots, one slot a
// row (the rows' count is the message count, MSG_COUNT).
//   make_messages messages.def output.cpp
// Fails (exit 1, message on standard error) when a row is malformed, out of order, does not
// convert or does not fit its slot.
#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A text may take at most 63 of these bytes, because its string literal also needs a terminating
// zero. The generated array is sized by MSG_SLOT_SIZE from config/messages.h instead, so the two
// values have to agree.
constexpr int SLOT_SIZE = 64;

struct MessageRow {
  int lineNumber;
  int number;
  std::string identifier;
  // Index 0 is English and 1 is Japanese, the order of the texts in a row and of the blocks in the
  // output.
  std::string text[2];  // Shift-JIS
};

// Set by main before the first call of fail, which puts it in front of each message.
std::string sourcePath;

[[noreturn]] void fail(int lineNumber, const std::string& what) {
  std::fprintf(stderr, "%s:%d: %s\n", sourcePath.c_str(), lineNumber, what.c_str());
  std::exit(1);
}

// ASCII passes through unchanged (Shift-JIS's JIS-Roman half would turn "\" and "~" into the yen
// sign and overline); every other character goes through iconv.
bool convertToShiftJis(const std::string& utf8, std::string* out) {
  // The target encoding comes first, then the source. The loop leaves by break, not return, so
  // that the descriptor is closed on failure too.
  iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool ok = true;
  size_t i = 0;
  while (ok && i < utf8.size()) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out->push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The lead byte gives the length of the UTF-8 sequence: 0xE3 means 3 bytes. A stray
    // continuation byte (0x80 to 0xBF) gets length 1 and is then rejected by iconv.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A character cut off at the end of the text; substr would silently return fewer bytes than
    // asked for.
    if (i + length > utf8.size()) {
      ok = false;
      break;
    }
    std::string in = utf8.substr(i, length);
    char converted[8];
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = converted;
    size_t outLeft = sizeof converted;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
      ok = false;
      break;
    }
    // iconv has advanced outPtr past what it wrote, so the difference is the converted length: E3
    // 81 82 becomes the two bytes 82 A0.
    out->append(converted, static_cast<size_t>(outPtr - converted));
    i += length;
  }
  iconv_close(cd);
  return ok;
}

// Reads a "..." literal at *pos (only \" and \\ are escapes in the table file).
bool readQuoted(const std::string& line, size_t* pos, std::string* text) {
  while (*pos < line.size() && (line[*pos] == ' ' || line[*pos] == ',')) ++*pos;
  if (*pos >= line.size() || line[*pos] != '"') return false;
  for (++*pos; *pos < line.size(); ++*pos) {
    char c = line[*pos];
    if (c == '"') {
      ++*pos;
      return true;
    }
    // Runs after the test for the closing quote, so an escaped quote is stored and does not end
    // the text: a\"b yields a"b.
    if (c == '\\' && *pos + 1 < line.size()) c = line[++*pos];
    text->push_back(c);
  }
  return false;
}

bool readNumber(const std::string& line, size_t* pos, int* value) {
  while (*pos < line.size() && (line[*pos] == ' ' || line[*pos] == ',')) ++*pos;
  size_t start = *pos;
  while (*pos < line.size() && line[*pos] >= '0' && line[*pos] <= '9') ++*pos;
  // The limit of six digits keeps the value within what atoi can return as an int.
  if (*pos == start || *pos - start > 6) return false;
  *value = std::atoi(line.substr(start, *pos - start).c_str());
  return true;
}

bool readIdentifier(const std::string& line, size_t* pos, std::string* identifier) {
  while (*pos < line.size() && (line[*pos] == ' ' || line[*pos] == ',')) ++*pos;
  size_t start = *pos;
  while (*pos < line.size() && (std::isalnum(static_cast<unsigned char>(line[*pos])) || line[*pos] == '_'))
    ++*pos;
  *identifier = line.substr(start, *pos - start);
  return identifier->rfind("MSG_", 0) == 0;
}

// The ")" that ends a row.
bool readClose(const std::string& line, size_t* pos) {
  while (*pos < line.size() && line[*pos] == ' ') ++*pos;
  return *pos < line.size() && line[*pos] == ')';
}

// All readers share pos, each starting where the one before stopped, so their order in the
// condition is the order of the fields. The first failure ends the chain.
MessageRow parseRow(const std::string& line, int lineNumber) {
  MessageRow row{};
  row.lineNumber = lineNumber;
  size_t pos = 4;  // after "MSG("
  std::string utf8[2];
  if (!readNumber(line, &pos, &row.number) || !readIdentifier(line, &pos, &row.identifier) ||
      !readQuoted(line, &pos, &utf8[0]) || !readQuoted(line, &pos, &utf8[1]) || !readClose(line, &pos)) {
    fail(lineNumber, "expected MSG(number, MSG_NAME, \"English\", \"Japanese\")");
  }
  for (int language = 0; language < 2; ++language) {
    if (!convertToShiftJis(utf8[language], &row.text[language])) {
      fail(lineNumber, row.identifier + ": a text does not convert to Shift-JIS");
    }
    int length = static_cast<int>(row.text[language].size());
    // Measured after conversion: 31 two-byte characters take 62 bytes and fit, 32 take 64 and
    // fail.
    if (length >= SLOT_SIZE) {
      fail(lineNumber, row.identifier + ": " + (language == 0 ? "English" : "Japanese") + " text is " +
                           std::to_string(length) + " bytes in Shift-JIS, more than a 64-byte slot holds");
    }
  }
  return row;
}

// Builds a C++ string literal in plain ASCII. Octal escapes always have three digits, the most
// such an escape can take, so a digit that follows is not absorbed. A two-byte character may end
// in 0x5C, the backslash: 95 5C becomes \225\134. Escaping "?" prevents trigraphs.
std::string quoteBytes(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s messages.def output.cpp\n", argv[0]);
    return 2;
  }
  sourcePath = argv[1];
  std::ifstream in(sourcePath, std::ios::binary);
  if (!in) fail(0, "cannot be read");
  std::vector<MessageRow> rows;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // Only lines with "MSG(" in the first column are rows; others are skipped, but still counted
    // for error messages.
    if (line.rfind("MSG(", 0) != 0) continue;
    MessageRow row = parseRow(line, lineNumber);
    // A row's number must equal its zero-based position, since that position becomes its index in
    // the generated array. Gaps and duplicates both stop the run here.
    if (row.number != static_cast<int>(rows.size())) {
      fail(lineNumber, row.identifier + " is numbered " + std::to_string(row.number) + ", expected " +
                           std::to_string(rows.size()));
    }
    rows.push_back(row);
  }
  if (rows.empty()) fail(lineNumber, "no messages");

  std::ostringstream out;
  out << "// Generated from config/messages.def by tools/messages: edit the table, not this file.\n"
      << "#include \"config/messages.h\"\n\n"
      << "const char msgLanguageTexts[MSG_LANGUAGE_COUNT][MSG_COUNT][MSG_SLOT_SIZE] = {\n";
  for (int language = 0; language < 2; ++language) {
    out << "  {\n";
    for (const MessageRow& row : rows)
      out << "    " << quoteBytes(row.text[language]) << ",  // " << row.identifier << "\n";
    out << "  },\n";
  }
  out << "};\n";

  // Opened only after every row has passed, so a bad table leaves an existing output file
  // untouched.
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  // Tested after close, which flushes the buffer, so that a late write error is caught as well as
  // a failed open.
  if (!file) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
