// The queries' character tables checked against the C library's own: every
// Windows-1251 byte's character (iconv), and the letter case folding used by
// find (towlower in a UTF-8 locale). The CSV and JSON writers, which compose
// a record in one pass from tables and keep the exam names they met, are
// compared with a plain formatter built on iconv over random records.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SystemCp1251.h"
#include "Utf8.h"
#include "formats/UCsvWriter.h"
#include "formats/UJsonWriter.h"
#include "platform/UCp1251Characters.h"
#include "records/UNameSearch.h"

namespace {

// The program's one table of the set, from which the formats' UTF-8 derives
// (the writers are compared with the plain formatter below).
TEST(QueryFormats, EveryWindows1251ByteIsTheCharacterIconvKnows) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t c = Cp1251Character(static_cast<unsigned char>(b));
    EXPECT_EQ(Cp1251Characters[static_cast<std::size_t>(b)], c == NoCharacter ? NoCp1251Character : c);
  }
  EXPECT_EQ(Cp1251Character(152), NoCharacter) << "byte 152 is the one without a character";
}

TEST(QueryFormats, FoldingLowersExactlyTheLettersTheLocaleLowers) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale to compare with";
  int folded = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    char32_t c = Cp1251Character(static_cast<unsigned char>(b));
    char32_t lower = c == NoCharacter ? c : static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    char32_t ours = Cp1251Character(static_cast<unsigned char>(FoldCase(static_cast<char>(b))));
    EXPECT_EQ(ours, lower);
    if (lower != c) ++folded;
  }
  std::setlocale(LC_CTYPE, "C");
  // 26 Latin capitals, А to Я, and 15 other Cyrillic ones (Ё among them).
  EXPECT_EQ(folded, 26 + 32 + 15);
}

// ---- The plain formatter -------------------------------------------------------------

template <std::size_t N>
std::string_view Chars(const BoundedText<N>& field) {
  return std::string_view(field.Chars, std::min<std::size_t>(field.Length, N));
}

int Sessions(const StudentRecord& record) {
  return std::min(2 * static_cast<int>(record.Course), 10);
}

// A terminal gets '?' for every control byte, 127 and 152.
std::string ForTerminal(std::string_view cp1251) {
  std::string shown(cp1251);
  for (char& c : shown) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || b == 152) c = '?';
  }
  return shown;
}

std::string PlainCsvField(std::string_view bytes, ListingReader reader) {
  const std::string cp1251 = reader == ListingReader::Terminal ? ForTerminal(bytes) : std::string(bytes);
  if (cp1251.find_first_of(",\"\r\n") == std::string::npos) return Cp1251AsUtf8(cp1251);
  std::string out = "\"";
  for (char c : cp1251) out += c == '"' ? std::string("\"\"") : Cp1251AsUtf8(std::string_view(&c, 1));
  return out + "\"";
}

std::string PlainCsv(std::int64_t number, const StudentRecord& record,
                     ListingReader reader = ListingReader::File) {
  const std::string start = std::to_string(number) + "," + PlainCsvField(Chars(record.FullName), reader) +
                            "," + std::to_string(record.Course) + "," + std::to_string(record.Group) + ",";
  if (Sessions(record) == 0) return start + ",,,\r\n";
  std::string out;
  for (int s = 0; s < Sessions(record); ++s) {
    for (int j = 0; j < 5; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      out += start + std::to_string(s + 1) + "," + std::to_string(j + 1) + "," +
             PlainCsvField(Chars(exam.ExamName), reader) + "," + std::to_string(exam.Mark) + "\r\n";
    }
  }
  return out;
}

std::string PlainJsonString(std::string_view cp1251) {
  std::string out = "\"";
  for (char c : cp1251) {
    auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", b);
          out += escape;
        } else {
          out += Cp1251AsUtf8(std::string_view(&c, 1));
        }
    }
  }
  return out + "\"";
}

std::string PlainJson(std::int64_t number, const StudentRecord& record) {
  std::string out = "{\"n\":" + std::to_string(number) +
                    ",\"name\":" + PlainJsonString(Chars(record.FullName)) +
                    ",\"course\":" + std::to_string(record.Course) +
                    ",\"group\":" + std::to_string(record.Group) + ",\"sessions\":[";
  for (int s = 0; s < Sessions(record); ++s) {
    out += s > 0 ? ",[" : "[";
    for (int j = 0; j < 5; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      out += (j > 0 ? ",{\"exam\":" : "{\"exam\":") + PlainJsonString(Chars(exam.ExamName)) +
             ",\"mark\":" + std::to_string(exam.Mark) + "}";
    }
    out += "]";
  }
  return out + "]}\n";
}

// ---- Records ----------------------------------------------------------------------------

// Random bytes everywhere; length bytes and the course within their limits
// about half of the time and any byte otherwise. Exam names come from a pool
// of `pool` random names (more names than the writer keeps, so that it both
// finds names again and loses them), each written over random bytes, so that
// one name stands with different bytes after its length.
std::vector<StudentRecord> RandomRecords(std::size_t count, std::size_t pool, std::mt19937& random) {
  auto within = [&](unsigned limit) {
    return random() % 2 == 0 ? static_cast<std::uint8_t>(random() % (limit + 1))
                             : static_cast<std::uint8_t>(random());
  };
  // Bytes that matter to the writers are more frequent than at random.
  const std::string special = ",\"\r\n\\\t\x01\x1f\x7f\x98\xff\xc0 ";
  auto text = [&](char* chars, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      chars[i] = random() % 8 == 0 ? special[random() % special.size()] : static_cast<char>(random());
    }
  };
  std::vector<BoundedText<10>> names(pool);
  for (BoundedText<10>& name : names) {
    name.Length = within(10);
    text(name.Chars, 10);
  }
  std::vector<StudentRecord> records(count);
  for (StudentRecord& record : records) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof(record); ++i) bytes[i] = static_cast<std::uint8_t>(random());
    record.FullName.Length = within(40);
    text(record.FullName.Chars, 40);
    record.Course = within(5);
    for (ExamSession& session : record.Sessions) {
      for (ExamResult& exam : session.Exams) {
        const BoundedText<10>& name = names[random() % pool];
        exam.ExamName.Length = name.Length;
        std::memcpy(exam.ExamName.Chars, name.Chars, std::min<std::size_t>(name.Length, 10));
      }
    }
  }
  return records;
}

// For a terminal the CSV's names have '?' for every byte that could drive it,
// and are quoted only for a comma or a quote; redirected, they are as the
// record holds them.
TEST(QueryFormats, CsvAndJsonAreThePlainFormatsOfEveryRecord) {
  std::mt19937 random(20261222);
  for (std::size_t pool : {1u, 20u, 1000u}) {
    SCOPED_TRACE("exam names from a pool of " + std::to_string(pool));
    const std::vector<StudentRecord> records = RandomRecords(3000, pool, random);
    // One table of exam names for the whole file, as the query keeps it.
    auto names = std::make_unique<CsvExamNames>();
    auto terminalNames = std::make_unique<CsvExamNames>();
    std::vector<char> room(CsvRecordRoom);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::int64_t number = i == 0 ? INT64_MAX : static_cast<std::int64_t>(i + 1);
      const std::string csv(room.data(),
                            PutCsvRows(room.data(), number, records[i], *names, ListingReader::File));
      ASSERT_EQ(csv, PlainCsv(number, records[i])) << "record " << i;
      const std::string shown(
          room.data(), PutCsvRows(room.data(), number, records[i], *terminalNames, ListingReader::Terminal));
      ASSERT_EQ(shown, PlainCsv(number, records[i], ListingReader::Terminal)) << "record " << i;
      const std::string json(room.data(), PutJsonLine(room.data(), number, records[i]));
      ASSERT_EQ(json, PlainJson(number, records[i])) << "record " << i;
    }
  }
}

TEST(QueryFormats, TheLongestRecordFitsItsRoom) {
  // Ten sessions; every text full of the bytes that take the most room: three
  // UTF-8 bytes each and a comma that makes the CSV field quoted, or six bytes
  // each as a JSON escape.
  for (char fill : {'\x85', '\x01'}) {
    StudentRecord longest;
    std::memset(&longest, fill, sizeof(longest));
    longest.FullName.Length = 40;
    longest.FullName.Chars[0] = ',';
    longest.Course = 255;
    longest.Group = 255;
    for (ExamSession& session : longest.Sessions) {
      for (ExamResult& exam : session.Exams) {
        exam.ExamName.Length = 10;
        exam.ExamName.Chars[0] = ',';
        exam.Mark = 255;
      }
    }
    auto names = std::make_unique<CsvExamNames>();
    std::vector<char> room(CsvRecordRoom + 16, '#');
    char* end = PutCsvRows(room.data(), INT64_MAX, longest, *names, ListingReader::File);
    EXPECT_EQ(std::string(room.data(), end), PlainCsv(INT64_MAX, longest));
    EXPECT_TRUE(std::all_of(room.begin() + CsvRecordRoom, room.end(), [](char c) { return c == '#'; }));
    room.assign(JsonRecordRoom + 16, '#');
    end = PutJsonLine(room.data(), INT64_MAX, longest);
    EXPECT_EQ(std::string(room.data(), end), PlainJson(INT64_MAX, longest));
    EXPECT_TRUE(std::all_of(room.begin() + JsonRecordRoom, room.end(), [](char c) { return c == '#'; }));
  }
}

// The one CSV escaper quotes for the separator it writes with, not for a
// comma alone, and for a terminal turns the bytes that could drive it into
// '?' whatever the separator.
TEST(QueryFormats, ACsvFieldIsQuotedForItsSeparatorAndSafeOnATerminal) {
  struct Case {
    std::string_view Text;
    ListingReader Reader;
    CsvSeparator Separator;
    std::string_view Field;
  };
  const Case cases[] = {
      {"a,b", ListingReader::File, CsvSeparator::Comma, "\"a,b\""},
      {"a,b", ListingReader::File, CsvSeparator::Semicolon, "a,b"},
      {"a;b", ListingReader::File, CsvSeparator::Semicolon, "\"a;b\""},
      {"a;b", ListingReader::File, CsvSeparator::Comma, "a;b"},
      {"a\tb", ListingReader::File, CsvSeparator::Tab, "\"a\tb\""},
      {"a\"b", ListingReader::File, CsvSeparator::Semicolon, "\"a\"\"b\""},
      {"\x1b[2J;", ListingReader::Terminal, CsvSeparator::Semicolon, "\"?[2J;\""},
      {"\x1b[2J;", ListingReader::File, CsvSeparator::Semicolon, "\"\x1b[2J;\""},
      {"\x1b,", ListingReader::Terminal, CsvSeparator::Tab, "?,"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    AppendCsvField(out, c.Text, c.Reader, c.Separator);
    // Compared without a chain of +, in which GCC 12's optimiser warns of an
    // overlapping copy that cannot happen.
    std::string expected = "x";
    expected.append(c.Field);
    EXPECT_EQ(out, expected) << "text " << testing::PrintToString(std::string(c.Text));
  }
}

}  // namespace
