// CSV and JSON Lines writers over a fixed Windows-1251 to UTF-8 table: the
// formats are UTF-8 on every system, so no locale is asked.
#include "UQueryFormats.h"

#include <array>
#include <charconv>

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

void AppendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// A field is quoted only when it has to be: a comma, a quote or a line end
// in it.
void AppendCsvText(std::string& out, std::string_view text) {
  bool quote = false;
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    AppendUtf8(out, text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') {
      out.append("\"\"");
    } else {
      const Utf8Bytes& u = Utf8Of[static_cast<unsigned char>(c)];
      out.append(u.Bytes, u.Size);
    }
  }
  out.push_back('"');
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 0x20) {
      switch (b) {
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default: {
          const char* hex = "0123456789abcdef";
          char escape[6] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xF]};
          out.append(escape, sizeof(escape));
        }
      }
    } else {
      const Utf8Bytes& u = Utf8Of[b];
      out.append(u.Bytes, u.Size);
    }
  }
  out.push_back('"');
}

// The record's first columns, shared by all its rows.
void AppendCsvStart(std::string& out, std::int64_t number, const StudentRecord& record) {
  AppendNumber(out, number);
  out.push_back(',');
  AppendCsvText(out, TextOf(record.FullName));
  out.push_back(',');
  AppendNumber(out, record.Course);
  out.push_back(',');
  AppendNumber(out, record.Group);
  out.push_back(',');
}

}  // namespace

void AppendUtf8(std::string& out, std::string_view cp1251) {
  for (char c : cp1251) {
    const Utf8Bytes& u = Utf8Of[static_cast<unsigned char>(c)];
    if (u.Size == 1) {
      out.push_back(c);
    } else {
      out.append(u.Bytes, u.Size);
    }
  }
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
  const int sessions = MeaningfulSessions(record);
  if (sessions == 0) {
    AppendCsvStart(out, number, record);
    out.append(",,,\r\n");
    return;
  }
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      AppendCsvStart(out, number, record);
      AppendNumber(out, s + 1);
      out.push_back(',');
      AppendNumber(out, j + 1);
      out.push_back(',');
      AppendCsvText(out, TextOf(exam.ExamName));
      out.push_back(',');
      AppendNumber(out, exam.Mark);
      out.append("\r\n");
    }
  }
}

void AppendJsonLine(std::string& out, std::int64_t number, const StudentRecord& record) {
  out.append("{\"n\":");
  AppendNumber(out, number);
  out.append(",\"name\":");
  AppendJsonString(out, TextOf(record.FullName));
  out.append(",\"course\":");
  AppendNumber(out, record.Course);
  out.append(",\"group\":");
  AppendNumber(out, record.Group);
  out.append(",\"sessions\":[");
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    if (s > 0) out.push_back(',');
    out.push_back('[');
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      if (j > 0) out.push_back(',');
      out.append("{\"exam\":");
      AppendJsonString(out, TextOf(exam.ExamName));
      out.append(",\"mark\":");
      AppendNumber(out, exam.Mark);
      out.push_back('}');
    }
    out.push_back(']');
  }
  out.append("]}\n");
}
