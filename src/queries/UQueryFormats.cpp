// CSV and JSON Lines writers over a fixed Windows-1251 to UTF-8 table: the
// formats are UTF-8 on every system, so no locale is asked.
#include "UQueryFormats.h"

#include <array>
#include <charconv>
#include <cstring>

namespace {

// The characters of bytes 128 to 191; 192 to 255 are U+0410 to U+044F.
// 0 marks byte 152, which has none.
constexpr char16_t UpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

struct Utf8Bytes {
  std::uint8_t Size;
  char Bytes[3];
};

constexpr std::array<Utf8Bytes, 256> MakeUtf8Table() {
  std::array<Utf8Bytes, 256> table{};
  for (int b = 0; b < 256; ++b) {
    char32_t c;
    if (b < 0x80) {
      c = static_cast<char32_t>(b);
    } else if (b < 0xC0) {
      c = UpperHalf[b - 0x80];
      if (c == 0) c = 0xFFFD;
    } else {
      c = static_cast<char32_t>(0x0410 + (b - 0xC0));
    }
    Utf8Bytes& u = table[static_cast<std::size_t>(b)];
    if (c < 0x80) {
      u.Size = 1;
      u.Bytes[0] = static_cast<char>(c);
    } else if (c < 0x800) {
      u.Size = 2;
      u.Bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      u.Bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      u.Size = 3;
      u.Bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      u.Bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      u.Bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return table;
}

constexpr std::array<Utf8Bytes, 256> Utf8Of = MakeUtf8Table();

// Upper-case letters of 128 to 191 and their lower-case partners; the
// Latin and the Russian alphabets lie in whole ranges.
constexpr unsigned char CasePairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

constexpr std::array<char, 256> MakeFoldTable() {
  std::array<char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int lower = b;
    if (b >= 'A' && b <= 'Z') lower = b - 'A' + 'a';
    if (b >= 0xC0 && b <= 0xDF) lower = b + 0x20;
    table[static_cast<std::size_t>(b)] = static_cast<char>(lower);
  }
  for (const auto& pair : CasePairs) table[pair[0]] = static_cast<char>(pair[1]);
  return table;
}

constexpr std::array<char, 256> Folded = MakeFoldTable();

// The writers put their bytes at a pointer into room the caller made: the
// CSV of a million records is gigabytes, and appending byte by byte would
// cost most of the time.

// Room: 3 bytes per character.
char* PutUtf8(char* to, std::string_view cp1251) {
  for (char c : cp1251) {
    const Utf8Bytes& u = Utf8Of[static_cast<unsigned char>(c)];
    to[0] = u.Bytes[0];
    to[1] = u.Bytes[1];
    to[2] = u.Bytes[2];
    to += u.Size;
  }
  return to;
}

// Room: 20 bytes.
char* PutNumber(char* to, std::int64_t value) {
  return std::to_chars(to, to + 20, value).ptr;
}

// A field is quoted only when it has to be: a comma, a quote or a line end
// in it. Room: 2 + 3 bytes per character.
char* PutCsvText(char* to, std::string_view text) {
  bool quote = false;
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) return PutUtf8(to, text);
  *to++ = '"';
  for (char c : text) {
    if (c == '"') {
      *to++ = '"';
      *to++ = '"';
    } else {
      to = PutUtf8(to, std::string_view(&c, 1));
    }
  }
  *to++ = '"';
  return to;
}

// Room: 2 + 6 bytes per character.
char* PutJsonString(char* to, std::string_view text) {
  *to++ = '"';
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      *to++ = '\\';
      *to++ = c;
    } else if (b < 0x20) {
      *to++ = '\\';
      switch (b) {
        case '\n': *to++ = 'n'; break;
        case '\r': *to++ = 'r'; break;
        case '\t': *to++ = 't'; break;
        case '\b': *to++ = 'b'; break;
        case '\f': *to++ = 'f'; break;
        default: {
          const char* hex = "0123456789abcdef";
          *to++ = 'u';
          *to++ = '0';
          *to++ = '0';
          *to++ = hex[b >> 4];
          *to++ = hex[b & 0xF];
        }
      }
    } else {
      to = PutUtf8(to, std::string_view(&c, 1));
    }
  }
  *to++ = '"';
  return to;
}

// Makes `room` bytes at the end of `out` for a writer, and returns where
// they start; Settle cuts `out` back to what the writer put.
char* MakeRoom(std::string& out, std::size_t room) {
  std::size_t used = out.size();
  out.resize(used + room);
  return out.data() + used;
}

void Settle(std::string& out, const char* end) {
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// The room the largest exam row needs beyond the record's first columns.
constexpr std::size_t ExamRowRoom = 20 + 1 + 20 + 1 + (2 + 3 * 10) + 1 + 20 + 2;
// The room of the first columns: the number, the full name, course and group.
constexpr std::size_t StartRoom = 20 + 1 + (2 + 3 * 40) + 1 + 20 + 1 + 20 + 1;

}  // namespace

void AppendUtf8(std::string& out, std::string_view cp1251) {
  Settle(out, PutUtf8(MakeRoom(out, 3 * cp1251.size()), cp1251));
}

char FoldCase(char c) {
  return Folded[static_cast<unsigned char>(c)];
}

bool NameContains(const StudentRecord& record, std::string_view folded) {
  std::string_view name = TextOf(record.FullName);
  if (folded.size() > name.size()) return false;
  for (std::size_t start = 0; start + folded.size() <= name.size(); ++start) {
    std::size_t i = 0;
    while (i < folded.size() && FoldCase(name[start + i]) == folded[i]) ++i;
    if (i == folded.size()) return true;
  }
  return false;
}

void AppendCsvHeader(std::string& out) {
  out.append("n,name,course,group,session,exam_number,exam,mark\r\n");
}

void AppendCsvRows(std::string& out, std::int64_t number, const StudentRecord& record) {
  char start[StartRoom];
  char* end = PutNumber(start, number);
  *end++ = ',';
  end = PutCsvText(end, TextOf(record.FullName));
  *end++ = ',';
  end = PutNumber(end, record.Course);
  *end++ = ',';
  end = PutNumber(end, record.Group);
  *end++ = ',';
  const auto startSize = static_cast<std::size_t>(end - start);
  const int sessions = MeaningfulSessions(record);
  if (sessions == 0) {
    out.append(start, startSize);
    out.append(",,,\r\n");
    return;
  }
  char* to = MakeRoom(out, static_cast<std::size_t>(sessions * ExamsPerSession) * (startSize + ExamRowRoom));
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      std::memcpy(to, start, startSize);
      to += startSize;
      to = PutNumber(to, s + 1);
      *to++ = ',';
      to = PutNumber(to, j + 1);
      *to++ = ',';
      to = PutCsvText(to, TextOf(exam.ExamName));
      *to++ = ',';
      to = PutNumber(to, exam.Mark);
      *to++ = '\r';
      *to++ = '\n';
    }
  }
  Settle(out, to);
}

void AppendJsonLine(std::string& out, std::int64_t number, const StudentRecord& record) {
  const int sessions = MeaningfulSessions(record);
  constexpr std::size_t fixedRoom = 80 + 3 * 20 + (2 + 6 * 40);
  constexpr std::size_t examRoom = 40 + (2 + 6 * 10) + 20;
  char* to = MakeRoom(out, fixedRoom + static_cast<std::size_t>(sessions) * (2 + ExamsPerSession * examRoom));
  auto put = [&to](std::string_view text) {
    std::memcpy(to, text.data(), text.size());
    to += text.size();
  };
  put("{\"n\":");
  to = PutNumber(to, number);
  put(",\"name\":");
  to = PutJsonString(to, TextOf(record.FullName));
  put(",\"course\":");
  to = PutNumber(to, record.Course);
  put(",\"group\":");
  to = PutNumber(to, record.Group);
  put(",\"sessions\":[");
  for (int s = 0; s < sessions; ++s) {
    if (s > 0) *to++ = ',';
    *to++ = '[';
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      if (j > 0) *to++ = ',';
      put("{\"exam\":");
      to = PutJsonString(to, TextOf(exam.ExamName));
      put(",\"mark\":");
      to = PutNumber(to, exam.Mark);
      *to++ = '}';
    }
    *to++ = ']';
  }
  put("]}\n");
  Settle(out, to);
}
