// The JSON Lines writer over a fixed table of what each Windows-1251 byte
// becomes inside a JSON string (UTF-8, escaped).
#include "UJsonWriter.h"

#include <cstddef>
#include <string>

#include "../base/UCompose.h"
#include "../platform/UByteTables.h"
#include "UUtf8Forms.h"

namespace {

// Inside a JSON string: a quote, a backslash, the control bytes and byte
// 127 escaped, the short forms where JSON has them, so that no byte of a
// name reaches a terminal raw.
constexpr ByteFormTable JsonOf = [] {
  ByteFormTable table = WrittenUtf8;
  for (int b = 0; b < 0x80; ++b) {
    if (b >= 0x20 && b != 0x7F) continue;
    ByteForm& p = table[static_cast<std::size_t>(b)];
    p = TextForm("\\u00");
    p.Bytes[4] = LowerHexDigits[b >> 4];
    p.Bytes[5] = LowerHexDigits[b & 0xF];
    p.Size = 6;
  }
  table['\n'] = TextForm("\\n");
  table['\r'] = TextForm("\\r");
  table['\t'] = TextForm("\\t");
  table['\b'] = TextForm("\\b");
  table['\f'] = TextForm("\\f");
  table['"'] = TextForm("\\\"");
  table['\\'] = TextForm("\\\\");
  return table;
}();

// Room: 2 + 6 bytes per character and 8 to spare.
char* PutJsonString(char* to, std::string_view text) {
  *to++ = '"';
  for (char c : text) to = PutForm(to, JsonOf[static_cast<unsigned char>(c)]);
  *to++ = '"';
  return to;
}

constexpr std::size_t JsonFixedRoom = 60 + 20 + (2 + 6 * NameLength) + 3 + 3;
constexpr std::size_t JsonExamRoom = 20 + (2 + 6 * ExamNameLength) + 3 + 2;
static_assert(JsonFixedRoom + SessionCapacity * (3 + ExamsPerSession * JsonExamRoom) + sizeof(ByteForm) <=
              JsonRecordRoom);

}  // namespace

void AppendJsonString(std::string& out, std::string_view cp1251) {
  // Room: see PutJsonString.
  const std::size_t size = out.size();
  out.resize(size + 2 + 6 * cp1251.size() + 8);
  char* start = out.data() + size;
  out.resize(size + static_cast<std::size_t>(PutJsonString(start, cp1251) - start));
}

char* PutJsonLine(char* to, std::int64_t number, const StudentRecord& record) {
  const int sessions = MeaningfulSessions(record);
  to = PutText(to, "{\"n\":");
  to = PutNumber(to, number);
  to = PutText(to, ",\"name\":");
  to = PutJsonString(to, TextOf(record.FullName));
  to = PutText(to, ",\"course\":");
  to = PutForm(to, DecimalOf[record.Course]);
  to = PutText(to, ",\"group\":");
  to = PutForm(to, DecimalOf[record.Group]);
  to = PutText(to, ",\"sessions\":[");
  for (int s = 0; s < sessions; ++s) {
    if (s > 0) *to++ = ',';
    *to++ = '[';
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      if (j > 0) *to++ = ',';
      to = PutText(to, "{\"exam\":");
      to = PutJsonString(to, TextOf(exam.ExamName));
      to = PutText(to, ",\"mark\":");
      to = PutForm(to, DecimalOf[exam.Mark]);
      *to++ = '}';
    }
    *to++ = ']';
  }
  return PutText(to, "]}\n");
}
