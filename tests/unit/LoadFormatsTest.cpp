// The load's readers: what the queries' CSV and JSON writers make of random
// records comes back as the same records, in pieces of every size; a CSV as
// spreadsheets save it reads the same; every bad input is refused with its
// message and its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SystemCp1251.h"
#include "UnitSupport.h"
#include "base/UCp1251.h"
#include "formats/UCsvWriter.h"
#include "formats/UJsonWriter.h"
#include "formats/ULoadFormats.h"

namespace {

// A problem as the reader reports it: its line and its Windows-1251 message.
struct Problem {
  // Line number in the input, counted from 1; for a CSV row or a JSON object that spans several
  // lines it is the line the row or object starts on.
  std::int64_t Line;
  std::string Message;
  // Copies the message out of the view, so a stored problem does not depend on the reader's buffer
  // after the callback returns. The constructor is also what lets the tables below write {2,
  // "..."_cp}: a std::string is not made implicitly from a string_view.
  Problem(std::int64_t line, std::string_view message) : Line(line), Message(message) {}
  // Line and message must both match. The tests compare whole vectors of problems, so the order in
  // which the reader reports them is checked as well.
  bool operator==(const Problem&) const = default;
};

// GoogleTest finds this function by its name and argument type when it prints a failed comparison.
// The message is turned into UTF-8 because its Windows-1251 bytes would be unreadable in the
// test's output.
void PrintTo(const Problem& problem, std::ostream* out) {
  *out << problem.Line << ": " << Cp1251AsUtf8(problem.Message);
}

// All that one load gives back: the records and problems are appended by the two callbacks below
// while ReadLoadInput runs, and the status is stored when it returns. It starts at -1, so a result
// whose status was not yet stored does not pass for the success value 0.
struct Loaded {
  std::vector<StudentRecord> Records;
  std::vector<Problem> Problems;
  int Status = -1;
};

// The context is the address of the Loaded that was put into the LoadSink; the cast holds only as
// long as each sink in these tests is built with a Loaded there. The record is copied into the
// vector.
void TakeRecord(void* context, const StudentRecord& record) {
  static_cast<Loaded*>(context)->Records.push_back(record);
}

// Shares its context with TakeRecord, so records and problems of one load end in the same Loaded.
// The view is copied by Problem's constructor.
void TakeProblem(void* context, std::int64_t line, std::string_view message) {
  static_cast<Loaded*>(context)->Problems.emplace_back(line, message);
}

// The input handed to the reader at most `piece` bytes at a time.
Loaded Load(const std::string& input, LoadFormat format = LoadFormat::Detect,
            std::size_t piece = static_cast<std::size_t>(-1)) {
  Loaded loaded;
  // The default piece is the largest std::size_t, which puts no limit on a read; small values cut
  // the input in the middle of rows, quotes and characters.
  MemoryInput source{input, piece};
  loaded.Status = ReadLoadInput(source.Source(), format, LoadSink{TakeRecord, TakeProblem, &loaded});
  return loaded;
}

// The record as the load must give it back: its meaningful bytes, zero
// everywhere else.
StudentRecord Meaningful(const StudentRecord& record) {
  // Starts from all zeros, padding included, because SameBytes compares the whole memory of two
  // records. Only the length-bounded texts, the course, the group and the sessions that count for
  // this record are then copied, so random bytes behind a short name or in sessions beyond the
  // course's do not reach the expected value.
  StudentRecord out;
  std::memset(&out, 0, sizeof(out));
  StoreText(out.FullName, TextOf(record.FullName));
  out.Course = record.Course;
  out.Group = record.Group;
  // The number of sessions is taken from the original record; those past it stay zero in the copy
  // even though RandomRecords filled them with noise.
  for (int s = 0; s < MeaningfulSessions(record); ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      StoreText(out.Sessions[s].Exams[j].ExamName, TextOf(record.Sessions[s].Exams[j].ExamName));
      out.Sessions[s].Exams[j].Mark = record.Sessions[s].Exams[j].Mark;
    }
  }
  return out;
}

// A comparison of raw bytes, stricter than one by fields: it also catches leftovers behind a
// text's length. It is fair only when the unused bytes of both sides are zero, which is why random
// records go through Meaningful first.
bool SameBytes(const StudentRecord& a, const StudentRecord& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Records within the layout's limits, every byte of Windows-1251 in the
// texts (byte 152 included), every course from 0 to 5 and some beyond, empty
// names among them; the bytes without meaning random.
std::vector<StudentRecord> RandomRecords(std::size_t count, std::mt19937& random) {
  std::vector<StudentRecord> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    StudentRecord& record = records[i];
    auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
    // The noise goes in first and covers the whole record; the lines after it then bring the
    // lengths and the course back into range. In the other order the noise would overwrite them
    // and the lengths could pass the limits of 40 and 10.
    for (std::size_t b = 0; b < sizeof(record); ++b) bytes[b] = static_cast<std::uint8_t>(random());
    // Records 0, 7, 14 and so on get an empty name; for the others the remainder by 41 gives a
    // length from 0 to 40, the longest a name may be.
    record.FullName.Length = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : random() % 41);
    // Six of nine records step through the courses 0 to 5 and the other three take any byte value.
    // Record 13 gives 13 % 9 = 4, so course 4; record 15 gives 6, so a random course.
    record.Course = static_cast<std::uint8_t>(i % 9 < 6 ? i % 9 : random() % 256);
    for (ExamSession& session : record.Sessions) {
      // The remainder by 11 gives 0 to 10, so names of the greatest allowed length are among them
      // as well as empty ones.
      for (ExamResult& exam : session.Exams) exam.ExamName.Length = static_cast<std::uint8_t>(random() % 11);
    }
  }
  return records;
}

// The records as the queries write a file of them: each composed into room
// of its own, the CSV's exam names kept from record to record.
std::string CsvOf(const std::vector<StudentRecord>& records) {
  // Builds the whole CSV in memory: the header once, then the rows of each record. The records are
  // numbered from 1, since the load refuses a record number of 0.
  std::string out;
  AppendCsvHeader(out);
  auto names = std::make_unique<CsvExamNames>();
  // One buffer serves all the records. It has the size the writer asks for one record, and its
  // contents are copied to the output before the next record overwrites them.
  std::string room(CsvRecordRoom, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    // PutCsvRows writes into the room and returns how many bytes it wrote; append then takes just
    // that many. Both arguments are evaluated before append reads the room, so the bytes are
    // already there.
    out.append(room.data(), PutCsvRows(room.data(), static_cast<std::int64_t>(i + 1), records[i], *names,
                                       ListingReader::File));
  }
  return out;
}

std::string JsonOf(const std::vector<StudentRecord>& records) {
  std::string out;
  // Works as in CsvOf, a reused room and a returned length, but without names carried from one
  // record to the next.
  std::string room(JsonRecordRoom, '\0');
  for (std::size_t i = 0; i < records.size(); ++i)
    out.append(room.data(), PutJsonLine(room.data(), static_cast<std::int64_t>(i + 1), records[i]));
  return out;
}

void ExpectSameRecords(const Loaded& loaded, const std::vector<StudentRecord>& records) {
  // An ASSERT in a helper leaves this helper and not the test that called it. The order matters:
  // the sizes are known to be equal before the loop indexes both vectors, and a problem is shown
  // before a mere difference in count.
  ASSERT_EQ(loaded.Status, 0);
  ASSERT_EQ(loaded.Problems, std::vector<Problem>{});
  ASSERT_EQ(loaded.Records.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The number in the message is counted from 1, like the record numbers the writers give.
    ASSERT_TRUE(SameBytes(loaded.Records[i], Meaningful(records[i]))) << "record " << i + 1;
  }
}

TEST(LoadFormats, WhatListWritesComesBackAsTheSameRecords) {
  // A fixed seed: std::mt19937 gives the same numbers on each run, so a failure can be repeated.
  std::mt19937 random(20);
  // Enough records for the input to fill the reader's buffer several times.
  const std::vector<StudentRecord> many = RandomRecords(1500, random);
  const std::vector<StudentRecord> few = RandomRecords(60, random);
  for (LoadFormat format : {LoadFormat::Csv, LoadFormat::Json}) {
    auto text = [format](const std::vector<StudentRecord>& records) {
      return format == LoadFormat::Csv ? CsvOf(records) : JsonOf(records);
    };
    SCOPED_TRACE(format == LoadFormat::Csv ? "CSV" : "JSON");
    // The records must come back both when the format is named and when the reader has to find it
    // out from the input itself.
    ExpectSameRecords(Load(text(many), format), many);
    ExpectSameRecords(Load(text(many), LoadFormat::Detect), many);
    // Pieces of every small size: rows, quotes, line ends and UTF-8
    // characters cut anywhere.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 641u}) {
      // A piece of 1 cuts between any two bytes, so each state of the reader has to survive a
      // refill; the larger pieces put the cuts at changing places of a row. The small set of
      // records keeps these many reads short.
      SCOPED_TRACE(piece);
      ExpectSameRecords(Load(text(few), format, piece), few);
    }
  }
}

// The JSON Lines of `list --json` as `jq .` prints them: every member and
// item on a line of its own, indented by two blanks a level, `: ` after a key.
std::string Pretty(const std::string& json, int depth = 0) {
  // Goes through the text once, byte by byte, with two pieces of state: the depth and whether it
  // is inside a string. For example {"a":[1,{}]} becomes six lines: the opening brace, "a": [
  // after two blanks, 1, after four, {} after four, ] after two and the closing brace at the
  // margin.
  std::string out;
  bool inString = false;
  // Captures the depth by reference, so a change of depth made just before the call is already
  // seen in the indent.
  auto newLine = [&] {
    out += '\n';
    out.append(static_cast<std::size_t>(2 * depth), ' ');
  };
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    // Inside a string the bytes are copied unchanged: a bracket, comma or colon in a name must not
    // start a new line or change the depth.
    if (inString) {
      out += c;
      // The byte after a backslash is taken along at once, so an escaped quote does not end the
      // string. c still holds the backslash, so the test on the next line does not match either.
      if (c == '\\') out += json[++i];
      if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      out += c;
    } else if (c == '{' || c == '[') {
      out += c;
      // An empty object or array stays on one line as {} or []. Looking one byte ahead is allowed
      // even at the last byte, where a std::string yields '\0'.
      if (json[i + 1] == (c == '{' ? '}' : ']')) {
        out += json[++i];
        continue;
      }
      ++depth;
      newLine();
    } else if (c == '}' || c == ']') {
      // The depth goes down before the line is started, so the closing bracket stands under the
      // line that opened it.
      --depth;
      newLine();
      out += c;
    } else if (c == ',') {
      out += c;
      newLine();
    } else if (c == ':') {
      out += ": ";
    } else if (c == '\n') {
      // A line end between two objects is kept and so still parts the JSON Lines; one inside an
      // object would be dropped, since the function sets the line breaks there itself.
      if (depth == 0) out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// The JSON Lines as one array: pandas' to_json(orient="records") on one
// line, `jq -s .` printed as above.
std::string ArrayOf(const std::string& lines) {
  // Joins the lines with commas and drops their line ends: two lines {..} and {..} become
  // [{..},{..}]. No input lines give [].
  std::string out = "[";
  for (std::size_t start = 0; start < lines.size();) {
    // Each line has to end in '\n', the last one too, as JsonOf writes them. Without it find would
    // return npos, end + 1 would wrap to 0 and the loop would start over from the first line.
    const std::size_t end = lines.find('\n', start);
    // More than the opening bracket in the output means that an object has already been added, so
    // a comma is due before this one.
    if (out.size() > 1) out += ",";
    out += lines.substr(start, end - start);
    start = end + 1;
  }
  return out + "]";
}

TEST(LoadFormats, JsonAsJqAndPandasWriteItComesBackAsTheSameRecords) {
  std::mt19937 random(23);
  const std::vector<StudentRecord> many = RandomRecords(700, random);
  const std::vector<StudentRecord> few = RandomRecords(25, random);
  // The lambdas capture nothing and therefore convert to plain function pointers. Each one makes a
  // different layout from the same JSON Lines, so a single expected list of records serves all of
  // them.
  const std::vector<std::pair<const char*, std::string (*)(const std::string&)>> shapes = {
      {"jq .", [](const std::string& lines) { return Pretty(lines); }},
      {"jq -s .", [](const std::string& lines) { return Pretty(ArrayOf(lines)) + "\n"; }},
      {"pandas records", [](const std::string& lines) { return ArrayOf(lines); }},
      {"jq -c -s, CR LF",
       [](const std::string& lines) { return "\xEF\xBB\xBF\r\n" + ArrayOf(lines) + "\r\n"; }},
  };
  // Each layout is read with the format detected and with it given. The first bytes differ between
  // them: an object, an array, or a byte-order mark with a blank line before the array.
  for (const auto& [name, shape] : shapes) {
    SCOPED_TRACE(name);
    ExpectSameRecords(Load(shape(JsonOf(many))), many);
    ExpectSameRecords(Load(shape(JsonOf(many)), LoadFormat::Json), many);
    for (std::size_t piece : {1u, 2u, 3u, 7u, 64u, 641u}) {
      SCOPED_TRACE(piece);
      ExpectSameRecords(Load(shape(JsonOf(few)), LoadFormat::Detect, piece), few);
    }
  }
  // An array without objects is a complete input: no records, no problem and status 0, with or
  // without blanks and line ends around and inside the brackets.
  ExpectSameRecords(Load("[]"), {});
  ExpectSameRecords(Load(" [\n\n]\n"), {});
}

// ---- A CSV as spreadsheets save it ------------------------------------------------------

std::string Quoted(std::string_view utf8) {
  // A quote inside the field is doubled, as CSV asks, and the whole field is put in quotes; commas
  // and line ends then need no treatment of their own.
  std::string out = "\"";
  for (char c : utf8) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Builds an expected record by hand from Windows-1251 texts. The exams fill the sessions five at a
// time: number 6, counted from 0, goes to Sessions[1].Exams[1], the second exam of the second
// session. An exam that must be skipped has to be given as an empty name with mark 0.
StudentRecord RecordOf(std::string_view name, int course, int group,
                       std::vector<std::pair<std::string_view, int>> exams) {
  StudentRecord record;
  // Clears the padding and the unused bytes too, since the result is compared by memory.
  std::memset(&record, 0, sizeof(record));
  StoreText(record.FullName, name);
  record.Course = static_cast<std::uint8_t>(course);
  record.Group = static_cast<std::uint8_t>(group);
  for (std::size_t e = 0; e < exams.size(); ++e) {
    ExamResult& exam = record.Sessions[e / 5].Exams[e % 5];
    StoreText(exam.ExamName, exams[e].first);
    exam.Mark = static_cast<std::uint8_t>(exams[e].second);
  }
  return record;
}

TEST(LoadFormats, ACsvSavedByASpreadsheetReadsTheSame) {
  // Columns in another order, one more column, every field quoted, a
  // byte-order mark, CR LF; names with a comma, a quote and a line end.
  const std::vector<std::string> header = {"mark",  "exam",   "Комментарий", "session", "exam_number",
                                           "group", "course", "name",        "n"};
  std::vector<StudentRecord> expected;
  std::string csv = "\xEF\xBB\xBF";
  auto row = [&csv](const std::vector<std::string>& fields) {
    // Appended piece by piece: GCC 12 at -O3 takes the temporary of
    // `"," + Quoted(...)` for an overlapping copy (-Wrestrict, its bugs
    // 105329 and 105651).
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) csv += ',';
      csv += Quoted(fields[i]);
    }
    csv += "\r\n";
  };
  // The row helper writes the header as well, so the column names are quoted like any other field.
  // All rows below have to list their fields in the header's order: mark, exam, the extra column,
  // session, exam_number, group, course, name, n.
  row(header);
  expected.push_back(RecordOf("Иванов, \"Ваня\""_cp, 1, 12, {}));
  // Each subject is held twice: in UTF-8 for the CSV and in Windows-1251 for the record expected
  // from it.
  const std::pair<const char*, std::string_view> subjects[] = {{"Матан", "Матан"_cp},
                                                               {"Физика", "Физика"_cp},
                                                               {"История", "История"_cp},
                                                               {"Химия", "Химия"_cp},
                                                               {"Право", "Право"_cp}};
  for (int s = 1; s <= 2; ++s) {
    for (int j = 1; j <= 5; ++j) {
      // The ten rows belong to one record, number 1. The mark is j + 1 - s, so session 1 gets 1 to
      // 5 and session 2 gets 0 to 4; the second session's first exam therefore has a name with a
      // mark of 0, which must be kept. The extra column is filled in one session and empty in the
      // other.
      row({std::to_string(j + 1 - s), subjects[j - 1].first, s == 1 ? "хорошо" : "", std::to_string(s),
           std::to_string(j), "12", "1", "Иванов, \"Ваня\"", "1"});
      ExamResult& exam = expected.back().Sessions[s - 1].Exams[j - 1];
      StoreText(exam.ExamName, subjects[j - 1].second);
      exam.Mark = static_cast<std::uint8_t>(j + 1 - s);
    }
  }
  // A record without exams takes one row with its exam columns empty. Its name holds a line end
  // inside the quotes, which must become part of the name and not end the row.
  row({"", "", "", "", "", "3", "0", "Строка\nвторая", "2"});
  expected.push_back(RecordOf("Строка\nвторая"_cp, 0, 3, {}));
  // A spreadsheet's empty rows at the end.
  row({"", "", "", "", "", "", "", "", ""});
  row({"", "", "", "", "", "", "", "", ""});
  ExpectSameRecords(Load(csv), expected);

  // The same without quotes where none are needed, LF line ends and a last
  // line without its end; and with semicolons, as spreadsheets set up for
  // Russian write.
  std::string plain =
      "n,name,course,group,session,exam_number,exam,mark\n"
      "7,Петров,1,5,1,1,Матан,5\n"
      "7,Петров,1,5,2,3,,0\n"
      "9,,0,0,,,,";
  // The rows numbered 7 make one record and the row numbered 9 the next: the numbers tell the
  // records apart, and neither have to start at 1 nor follow one another.
  std::vector<StudentRecord> records = {RecordOf("Петров"_cp, 1, 5, {{"Матан"_cp, 5}}),
                                        RecordOf("", 0, 0, {})};
  // The row for session 2, exam 3 has an empty name and a mark of 0, which gives the same record
  // as an exam that is not listed at all.
  StoreText(records[0].Sessions[1].Exams[2].ExamName, "");
  ExpectSameRecords(Load(plain), records);
  // Replacing all commas is enough to change the separator, because no field of this text holds a
  // comma or a semicolon. The expected records stay as they were.
  std::replace(plain.begin(), plain.end(), ',', ';');
  ExpectSameRecords(Load(plain), records);
}

// ---- Bad inputs ----------------------------------------------------------------------------

constexpr const char* Header = "n,name,course,group,session,exam_number,exam,mark\n";

std::string Csv(const std::string& rows) {
  return Header + rows;
}

// A value counts as whole by its worth and not by how it is written: 0.1E1 and 10e-1 are both 1,
// 050E-1 is 5. The same records are expected from the pandas form, from CSV with exponents and
// from JSON.
TEST(LoadFormats, WholeNumbersWrittenWithAFractionOfZerosOrAnExponentAreWhole) {
  // pandas' read_csv and to_csv: the index first under an empty name, and
  // every column with an empty cell as floats.
  const std::string pandas =
      ",n,name,course,group,session,exam_number,exam,mark\n"
      "0,1,Петров,1,5,1.0,1.0,Матан,5.0\n"
      "1,1,Петров,1,5,2.0,3.0,,4.0\n"
      "2,2147483647,,0,0,,,,\n";
  std::vector<StudentRecord> records = {RecordOf("Петров"_cp, 1, 5, {{"Матан"_cp, 5}}),
                                        RecordOf("", 0, 0, {})};
  // The second row's 2.0 and 3.0 place its exam in session 2 as exam 3, with an empty name and a
  // mark of 4.0, read as 4.
  records[0].Sessions[1].Exams[2].Mark = 4;
  ExpectSameRecords(Load(pandas), records);
  // Exponents, in every letter case and sign, and leading zeros in CSV.
  ExpectSameRecords(
      Load(Csv("1e0,Петров,0.1E1,5.0e0,10e-1,1.00E+0,Матан,050E-1\n1,Петров,1,5,2,3,,4e0\n2,,0,0,,,,\n")),
      records);
  // JSON gives exams no numbers: their place in the array decides. Two empty exams therefore stand
  // before the third, so that the mark of 4 lands where the CSV puts it; the second of them also
  // shows that -0 is read as 0. A leading zero as in the CSV's 050E-1 is not used here, since JSON
  // refuses it.
  const std::string json =
      "{\"n\":1.0,\"name\":\"Петров\",\"course\":1e0,\"group\":0.5e1,\"sessions\":[[{\"exam\":"
      "\"Матан\",\"mark\":5.0}],[{\"exam\":\"\",\"mark\":0},{\"exam\":\"\",\"mark\":-0},{\"exam\":\"\","
      "\"mark\":4.0E+0}]]}\n{\"n\":2147483647,\"name\":\"\",\"course\":0e5,\"group\":0.0}\n";
  ExpectSameRecords(Load(json), records);
}

// One bad input and the full list of problems it must give, in the order of reporting. What is the
// label shown when the case fails.
struct BadCase {
  const char* What;
  std::string Input;
  std::vector<Problem> Problems;
};

std::vector<BadCase> BadCases() {
  // One more than the 40 characters a name may have.
  const std::string longName(41, 'A');
  const std::string exam = "{\"exam\":\"Матан\",\"mark\":5}";
  // A full session of five good exams; repeated, it makes too many sessions without any other
  // problem in the input.
  const std::string session = "[" + exam + "," + exam + "," + exam + "," + exam + "," + exam + "]";
  // Adds the braces and the line end, so that calls joined one after another make consecutive
  // lines, each with an object of its own.
  auto json = [](const std::string& body) { return "{" + body + "}\n"; };
  // The least a JSON record needs; n and sessions may be left out. Cases append one bad member to
  // it, so the expected problem comes from that member alone.
  const std::string good = "\"name\":\"A\",\"course\":1,\"group\":2";
  const std::string record = json(good).substr(0, json(good).size() - 1);  // without its line end
  return {
      // CSV
      {"a name too long",
       Csv("1," + longName + ",0,1,,,,\n"),
       {{2, "name: 41 знаков, а можно не больше 40"_cp}}},
      {"an exam name too long",
       Csv("1,A,1,1,1,1,Математический,5\n"),
       {{2, "exam: 14 знаков, а можно не больше 10"_cp}}},
      {"a character with no Windows-1251 form",
       Csv("1,Снег☃,0,1,,,,\n"),
       {{2, "name: у символа U+2603 нет формы в Windows-1251"_cp}}},
      {"a mark of 256", Csv("1,A,1,1,1,1,M,256\n"), {{2, "mark: нужно целое число от 0 до 255"_cp}}},
      {"a mark that is no number",
       Csv("1,A,1,1,1,1,M,5.0.0\n1,A,1,1,1,2,M,5e\n1,A,1,1,1,3,M,.5\n"),
       {{2, "mark: нужно целое число от 0 до 255"_cp},
        {3, "mark: нужно целое число от 0 до 255"_cp},
        {4, "mark: нужно целое число от 0 до 255"_cp}}},
      {"numbers with a fraction",
       Csv("1.5,A,1,1,1,1,M,5\n2,A,1e-1,0.5,1.25,4.5E-0,M,4.5\n"),
       {{2, "n: нужно целое число, а не дробное"_cp},
        {3, "course: нужно целое число, а не дробное"_cp},
        {3, "group: нужно целое число, а не дробное"_cp},
        {3, "session: нужно целое число, а не дробное"_cp},
        {3, "exam_number: нужно целое число, а не дробное"_cp},
        {3, "mark: нужно целое число, а не дробное"_cp}}},
      {"whole numbers past the limits, written with an exponent",
       Csv("1e10,A,2.56e2,1,1,1,M,5\n-1.0,A,1,-0.5,,,,\n"),
       {{2, "n: номер записи больше 2147483647"_cp},
        {2, "course: нужно целое число от 0 до 255"_cp},
        {3, "n: нужен номер записи, целое число от 1"_cp},
        {3, "group: нужно целое число, а не дробное"_cp}}},
      {"an empty mark", Csv("1,A,1,1,1,1,M,\n"), {{2, "mark: нужно целое число от 0 до 255"_cp}}},
      {"a course of 256", Csv("1,A,256,1,,,,\n"), {{2, "course: нужно целое число от 0 до 255"_cp}}},
      {"a course of 256 on every row of its record: told on its first",
       Csv("1,A,256,1,1,1,M,5\n1,A,256,1,1,2,M,5\n1,A,256,1,1,3,M,5\n"),
       {{2, "course: нужно целое число от 0 до 255"_cp}}},
      {"a name too long on every row of its record: told on its first",
       Csv("1," + longName + ",1,1,1,1,M,5\n1," + longName + ",1,1,1,2,M,5\n"),
       {{2, "name: 41 знаков, а можно не больше 40"_cp}}},
      {"a group of -1", Csv("1,A,0,-1,,,,\n"), {{2, "group: нужно целое число от 0 до 255"_cp}}},
      {"session 3 for course 1",
       Csv("1,A,1,1,1,1,M,5\n1,A,1,1,3,1,M,5\n"),
       {{3, "session: у курса 1 сессий не больше 2, а это сессия 3"_cp}}},
      {"session 11", Csv("1,A,5,1,11,1,M,5\n"), {{2, "session: нужен номер сессии от 1 до 10"_cp}}},
      {"exam 6", Csv("1,A,5,1,1,6,M,5\n"), {{2, "exam_number: нужен номер экзамена от 1 до 5"_cp}}},
      {"a split record",
       Csv("1,A,0,1,,,,\n2,B,0,1,,,,\n1,A,0,1,,,,\n"),
       {{4, "n: строки записи 1 разорваны, они должны идти подряд"_cp}}},
      {"a record number of 0", Csv("0,A,0,1,,,,\n"), {{2, "n: нужен номер записи, целое число от 1"_cp}}},
      {"no record number", Csv(",A,0,1,,,,\n"), {{2, "n: нужен номер записи, целое число от 1"_cp}}},
      {"another name on a record's second row",
       Csv("1,A,1,1,1,1,M,5\n1,B,1,1,1,2,M,5\n"),
       {{3, "name: не совпадает со строкой 2 той же записи"_cp}}},
      {"another course and group on a record's third row",
       Csv("1,A,2,1,1,1,M,5\n1,A,2,1,1,2,M,5\n1,A,1,4,1,3,M,5\n"),
       {{4, "course: не совпадает со строкой 2 той же записи"_cp},
        {4, "group: не совпадает со строкой 2 той же записи"_cp}}},
      {"an exam given twice",
       Csv("1,A,1,1,1,1,M,5\n1,A,1,1,1,1,M,4\n"),
       {{3, "экзамен 1 сессии 1 уже указан в строке 2"_cp}}},
      {"an exam without its place",
       Csv("1,A,1,1,,,M,5\n"),
       {{2, "exam, mark: заданы без session и exam_number"_cp}}},
      {"a header without mark",
       "n,name,course,group,session,exam_number,exam\n1,A,0,1,,,\n",
       {{1, "в заголовке нет столбца «mark»"_cp}}},
      {"no header at all",
       "1,A,0,1,,,,\n",
       {{1, "в заголовке нет столбца «n»"_cp},
        {1, "в заголовке нет столбца «name»"_cp},
        {1, "в заголовке нет столбца «course»"_cp},
        {1, "в заголовке нет столбца «group»"_cp},
        {1, "в заголовке нет столбца «session»"_cp},
        {1, "в заголовке нет столбца «exam_number»"_cp},
        {1, "в заголовке нет столбца «exam»"_cp},
        {1, "в заголовке нет столбца «mark»"_cp}}},
      {"a column twice",
       "n,name,course,group,session,exam_number,exam,mark,Name\n",
       {{1, "столбец «name» в заголовке дважды"_cp}}},
      {"quotes not closed",
       Csv("1,A,0,1,,,,\n2,\"B,0,1,,,,\n3,C,0,1,,,,\n"),
       {{3, "кавычки не закрыты до конца ввода"_cp}}},
      {"a quote inside a field without quotes",
       Csv("1,A\"B,0,1,,,,\n"),
       {{2, "кавычка внутри поля без кавычек"_cp}}},
      {"text after the closing quote",
       Csv("1,\"A\"B,0,1,,,,\n"),
       {{2, "после закрывающей кавычки нет разделителя"_cp}}},
      {"invalid UTF-8 in a name",
       Csv("1,\xD0\xD0,0,1,,,,\n"),
       {{2, "name: недопустимая последовательность UTF-8"_cp}}},
      {"UTF-8 of a surrogate",
       Csv("1,\xED\xA0\x80,0,1,,,,\n"),
       {{2, "name: недопустимая последовательность UTF-8"_cp}}},
      {"an overlong UTF-8 form",
       Csv("1,\xC0\xAF,0,1,,,,\n"),
       {{2, "name: недопустимая последовательность UTF-8"_cp}}},
      {"invalid UTF-8 in a column that is ignored",
       "n,name,course,group,session,exam_number,exam,mark,note\n1,A,0,1,,,,,\xFF\n",
       {{2, "столбец 9: недопустимая последовательность UTF-8"_cp}}},
      {"every problem of a row, and of the rows after it",
       Csv("1," + longName + ",1,1,3,1,M,256\n2,B,0,1,,,,\n2,B,0,1,,,M,\n"),
       {{2, "name: 41 знаков, а можно не больше 40"_cp},
        {2, "mark: нужно целое число от 0 до 255"_cp},
        {2, "session: у курса 1 сессий не больше 2, а это сессия 3"_cp},
        {4, "exam, mark: заданы без session и exam_number"_cp}}},
      {"a mark past 2^64, which wrapped to 5",
       Csv("1,A,1,1,1,1,M,18446744073709551621\n"),
       {{2, "mark: нужно целое число от 0 до 255"_cp}}},
      {"a course, a group, a session and an exam number past 2^64, which wrapped to 1",
       Csv("1,A,18446744073709551617,18446744073709551617,18446744073709551617,18446744073709551617,M,5\n"),
       {{2, "course: нужно целое число от 0 до 255"_cp},
        {2, "group: нужно целое число от 0 до 255"_cp},
        {2, "session: нужен номер сессии от 1 до 10"_cp},
        {2, "exam_number: нужен номер экзамена от 1 до 5"_cp}}},
      {"record numbers past 2^64, which were held at one value and merged",
       Csv("46116860184273879040,A,1,1,1,1,M,5\n46116860184273879041,B,1,1,1,1,M,5\n"),
       {{2, "n: номер записи больше 2147483647"_cp}, {3, "n: номер записи больше 2147483647"_cp}}},
      {"a record number of 2^64 and one of 2^31",
       Csv("18446744073709551616,A,0,1,,,,\n2147483648,A,0,1,,,,\n"),
       {{2, "n: номер записи больше 2147483647"_cp}, {3, "n: номер записи больше 2147483647"_cp}}},
      {"line numbers after a name on two lines, on the rows that go on with its record",
       Csv("1,\"A\nB\",1,1,1,1,M,5\n1,\"A\nB\",1,1,1,2,M,5\n1,\"A\nB\",1,1,2,3,M,5\n2,B,256,1,,,,\n"),
       {{8, "course: нужно целое число от 0 до 255"_cp}}},
      {"an exam given twice after a name on two lines names the line its row starts on",
       Csv("1,\"A\nB\",1,1,1,1,M,5\n1,\"A\nB\",1,1,1,2,M,5\n1,\"A\nB\",1,1,1,2,M,4\n"),
       {{6, "экзамен 2 сессии 1 уже указан в строке 4"_cp}}},
      {"line numbers after quoted line ends and lone carriage returns",
       Csv("1,\"A\r\nB\nC\rD\",0,1,,,,\r2,B,256,1,,,,\n"),
       {{6, "course: нужно целое число от 0 до 255"_cp}}},
      // JSON Lines
      {"JSON: a name too long",
       json("\"name\":\"" + longName + "\",\"course\":0,\"group\":1"),
       {{1, "name: 41 знаков, а можно не больше 40"_cp}}},
      {"JSON: a character with no Windows-1251 form, escaped",
       json("\"name\":\"\\u2603 \\ud83d\\ude00\",\"course\":0,\"group\":1"),
       {{1, "name: у символа U+2603 нет формы в Windows-1251"_cp}}},
      {"JSON: a mark of 256",
       json(good + ",\"sessions\":[[{\"exam\":\"M\",\"mark\":256}]]"),
       {{1, "сессия 1, экзамен 1, mark: нужно целое число от 0 до 255"_cp}}},
      {"JSON: a mark of 4.5, one of 1e-1 and one of -1",
       json(good + ",\"sessions\":[[{\"exam\":\"M\",\"mark\":4.5},{\"exam\":\"M\",\"mark\":1e-1},"
                   "{\"exam\":\"M\",\"mark\":-1}]]"),
       {{1, "сессия 1, экзамен 1, mark: нужно целое число, а не дробное"_cp},
        {1, "сессия 1, экзамен 2, mark: нужно целое число, а не дробное"_cp},
        {1, "сессия 1, экзамен 3, mark: нужно целое число от 0 до 255"_cp}}},
      {"JSON: a record number and a course with a fraction, a group past its limit with an exponent",
       json("\"n\":2.5,\"name\":\"A\",\"course\":0.15e1,\"group\":2.56E+2"),
       {{1, "n: нужно целое число, а не дробное"_cp},
        {1, "course: нужно целое число, а не дробное"_cp},
        {1, "group: нужно целое число от 0 до 255"_cp}}},
      {"JSON: three sessions for course 1",
       json(good + ",\"sessions\":[" + session + "," + session + "," + session + "]"),
       {{1, "sessions: у курса 1 сессий не больше 2, а их 3"_cp}}},
      {"JSON: six exams in a session",
       json(good + ",\"sessions\":[[" + exam + "," + exam + "," + exam + "," + exam + "," + exam + "," +
            exam + "]]"),
       {{1, "сессия 1: больше 5 экзаменов"_cp}}},
      {"JSON: an exam without its mark",
       json(good + ",\"sessions\":[[{\"exam\":\"M\"}]]"),
       {{1, "сессия 1, экзамен 1: нет ключа «mark»"_cp}}},
      {"JSON: a key missing", json("\"name\":\"A\",\"group\":1"), {{1, "нет ключа «course»"_cp}}},
      {"JSON: a key twice", json(good + ",\"group\":3"), {{1, "ключ «group» повторён"_cp}}},
      {"JSON: a name that is no string",
       json("\"name\":7,\"course\":0,\"group\":1"),
       {{1, "name: ждётся строка"_cp}}},
      {"JSON: a mark past 2^64, which wrapped to 5",
       json(good + ",\"sessions\":[[{\"exam\":\"M\",\"mark\":18446744073709551621}]]"),
       {{1, "сессия 1, экзамен 1, mark: нужно целое число от 0 до 255"_cp}}},
      {"JSON: a course and a group past 2^64, which wrapped to 1",
       json("\"name\":\"A\",\"course\":18446744073709551617,\"group\":18446744073709551617"),
       {{1, "course: нужно целое число от 0 до 255"_cp}, {1, "group: нужно целое число от 0 до 255"_cp}}},
      {"JSON: a record number of 2^64 and one of 2^31",
       json("\"n\":18446744073709551616," + good) + json("\"n\":2147483648," + good),
       {{1, "n: номер записи больше 2147483647"_cp}, {2, "n: номер записи больше 2147483647"_cp}}},
      {"JSON: a record number of 0",
       json("\"n\":0," + good),
       {{1, "n: нужен номер записи, целое число от 1"_cp}}},
      {"JSON: invalid UTF-8 in a name",
       json("\"name\":\"\xE2\x98\",\"course\":0,\"group\":1"),
       {{1, "name: недопустимая последовательность UTF-8"_cp}}},
      {"JSON: invalid UTF-8 in a key that is ignored",
       json(good + ",\"note\":[\"\xFF\"]"),
       {{1, "недопустимая последовательность UTF-8"_cp}}},
      {"JSON: a line that is no object", json(good) + "[1]\n", {{2, "ждётся объект JSON"_cp}}},
      {"JSON: the line cut short",
       "{\"name\":\"A\",\"course\":1,\n",
       {{1, "JSON: ждётся строка в кавычках"_cp}}},
      {"JSON: a string not closed", "{\"name\":\"A\n", {{1, "JSON: строка не закрыта"_cp}}},
      {"JSON: text after the object",
       json(good) + "{" + good + "} x\n",
       {{2, "JSON: лишний текст после объекта"_cp}}},
      {"JSON: a missing colon", "{\"name\" \"A\"}\n", {{1, "JSON: ждётся «:»"_cp}}},
      {"JSON: brackets that do not pair", json(good + ",\"x\":[1}"), {{1, "JSON: ждётся «,» или «]»"_cp}}},
      {"JSON: an unknown escape",
       json("\"name\":\"\\x41\",\"course\":0,\"group\":1"),
       {{1, "JSON: неверная escape-последовательность"_cp}}},
      {"JSON: half a surrogate pair",
       json("\"name\":\"\\ud83d\",\"course\":0,\"group\":1"),
       {{1, "JSON: неверная escape-последовательность"_cp}}},
      {"JSON: a raw tab in a string",
       json("\"name\":\"A\tB\",\"course\":0,\"group\":1"),
       {{1, "JSON: управляющий символ в строке"_cp}}},
      {"JSON: a number with a leading zero",
       json("\"name\":\"A\",\"course\":01,\"group\":1"),
       {{1, "JSON: неверное число"_cp}}},
      {"JSON: nested too deep",
       json(good + ",\"x\":" + std::string(70, '[') + std::string(70, ']')),
       {{1, "JSON: слишком глубокая вложенность"_cp}}},
      // JSON: what a record's keys refuse
      {"JSON: a record number as a string",
       json("\"n\":\"1\"," + good),
       {{1, "n: нужен номер записи, целое число от 1"_cp}}},
      {"JSON: a course as a string",
       json("\"name\":\"A\",\"course\":\"1\",\"group\":1"),
       {{1, "course: нужно целое число от 0 до 255"_cp}}},
      {"JSON: sessions as an object",
       json(good + ",\"sessions\":{}"),
       {{1, "sessions: ждётся массив сессий"_cp}}},
      {"JSON: a session that is an object",
       json(good + ",\"sessions\":[{}]"),
       {{1, "сессия 1: ждётся массив экзаменов"_cp}}},
      {"JSON: exams that are no objects",
       json(good + ",\"sessions\":[[5,\"M\",[]]]"),
       {{1, "сессия 1, экзамен 1: ждётся объект"_cp},
        {1, "сессия 1, экзамен 2: ждётся объект"_cp},
        {1, "сессия 1, экзамен 3: ждётся объект"_cp}}},
      {"JSON: a key of an exam twice",
       json(good + ",\"sessions\":[[{\"exam\":\"M\",\"mark\":5,\"exam\":\"N\"}]]"),
       {{1, "сессия 1, экзамен 1: ключ «exam» повторён"_cp}}},
      {"JSON: an exam name that is a number",
       json(good + ",\"sessions\":[[{\"exam\":5,\"mark\":5}]]"),
       {{1, "сессия 1, экзамен 1, exam: ждётся строка"_cp}}},
      {"JSON: a string not closed at the input's end",
       json(good) + "{\"name\":\"A",
       {{2, "JSON: строка не закрыта"_cp}}},
      {"JSON: a key not closed", json(good) + "{\"name\n", {{2, "JSON: строка не закрыта"_cp}}},
      {"JSON: a missing colon in an exam",
       json(good + ",\"sessions\":[[{\"exam\" \"M\",\"mark\":5}]]"),
       {{1, "JSON: ждётся «:»"_cp}}},
      {"JSON: a missing value",
       json("\"name\":,\"course\":0,\"group\":1"),
       {{1, "JSON: ждётся значение"_cp}}},
      {"JSON: a missing value before the closing brace",
       json("\"name\":\"A\",\"course\":0,\"group\":"),
       {{1, "JSON: ждётся значение"_cp}}},
      {"JSON: a missing mark in an exam",
       json(good + ",\"sessions\":[[{\"exam\":\"M\",\"mark\":}]]"),
       {{1, "JSON: ждётся значение"_cp}}},
      // JSON over several lines, and in one array
      {"JSON: an object over several lines is told at the line it starts on",
       "{\n  \"name\": \"A\",\n  \"course\": 300,\n  \"group\": 1\n}\n{\n  \"name\": \"B\"\n}\n",
       {{1, "course: нужно целое число от 0 до 255"_cp},
        {6, "нет ключа «course»"_cp},
        {6, "нет ключа «group»"_cp}}},
      {"JSON: after a syntax problem inside an object over several lines, the next object",
       "{\n  \"name\": \"A\",\n  \"course\": 1 2,\n  \"group\": 1\n}\n{\n  \"name\": \"A\",\n  \"course\": "
       "300,\n  \"group\": 1\n}\n",
       {{1, "JSON: ждётся «,» или «}»"_cp}, {6, "course: нужно целое число от 0 до 255"_cp}}},
      {"JSON: after a syntax problem in an object of an array as jq -s prints it, the next object",
       "[\n  {\n    \"name\": \"A\" \"x\"\n  },\n  {\n    \"name\": \"B\",\n    \"course\": 300,\n    "
       "\"group\": 1\n  }\n]\n",
       {{2, "JSON: ждётся «,» или «}»"_cp}, {5, "course: нужно целое число от 0 до 255"_cp}}},
      {"JSON: the lines after a bad key are counted once",
       "{\"\xFF\"\n:1}\n{\"name\":\"A\",\"course\":300,\"group\":1}\n",
       {{1, "недопустимая последовательность UTF-8"_cp}, {3, "course: нужно целое число от 0 до 255"_cp}}},
      {"JSON: an array not closed",
       std::string("[\n") + record + ",\n",
       {{1, "JSON: массив не закрыт до конца ввода"_cp}}},
      {"JSON: objects of an array without a comma between them, and a comma after the last",
       std::string("[") + record + record + ",]",
       {{1, "JSON: ждётся «,» или «]»"_cp}}},
      {"JSON: a comma after the last object of an array",
       std::string("[") + record + ",\n]",
       {{2, "JSON: ждётся значение"_cp}}},
      {"JSON: text after the array",
       std::string("[") + record + "]\n\nx\n[]\n",
       {{3, "JSON: лишний текст после массива"_cp}}},
      {"JSON: a number among the objects of an array",
       "[\n1,\n{\"name\":\"A\",\"course\":300,\"group\":1}\n]",
       {{2, "ждётся объект JSON"_cp}, {3, "course: нужно целое число от 0 до 255"_cp}}},
      {"JSON: an array after the first object",
       json(good) + "[" + record + "]\n",
       {{2, "ждётся объект JSON"_cp}}},
      {"JSON: problems on several lines",
       json(good) + "\n" + json("\"name\":\"A\",\"course\":300,\"group\":1") + json(good) + "x\n",
       {{3, "course: нужно целое число от 0 до 255"_cp}, {5, "ждётся объект JSON"_cp}}},
  };
}

TEST(LoadFormats, BadInputsAreRefusedWithTheirLineAndMessage) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.What);
    const Loaded whole = Load(c.Input);
    // Bad contents are no failure of the reading: the status stays 0 and the problems alone tell
    // of them. A status other than 0 is for a read that failed.
    EXPECT_EQ(whole.Status, 0);
    // The lists must be equal as a whole, so a missing, extra or reordered problem fails too; this
    // is how the cases check that a repeated fault is told once.
    EXPECT_EQ(whole.Problems, c.Problems);
    // The same problems when the input comes a byte at a time.
    EXPECT_EQ(Load(c.Input, LoadFormat::Detect, 1).Problems, c.Problems);
  }
}

TEST(LoadFormats, ARecordsLaterRowsAreCheckedAsItsFirst) {
  // A record's later rows start with the bytes of its first and are read
  // straight when all is well: every problem of their exam columns is found
  // there as on a first row, a line further down.
  const std::string first = "1,Иванов,2,7,";
  // What follows the shared start: session, exam_number, exam and mark. Good forms such as 5.0 and
  // 5e0 stand among the bad ones. None of them names exam 5 of session 2, because the row put
  // before them below already takes that place and would add a problem of its own.
  const std::vector<std::string> tails = {
      "1,1,Математический,5",
      "1,1,Снег☃,5",
      "1,1,\xD0,5",
      "1,1,M,256",
      "1,1,M,5.0",
      "1,1,M,4.5",
      "1.0,1,M,5",
      "1,5e0,M,5",
      "1,1,M,",
      "0,1,M,5",
      "11,1,M,5",
      "1,6,M,5",
      "5,1,M,5",
      "1,1,\"M\",5",
      "1,1,M,5,x",
      "1,,M,5",
      ",,M,5",
  };
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail);
    // A row after it, so that it is not the last of the input.
    const std::string next = "2,Петров,0,1,,,,\n";
    const Loaded alone = Load(Csv(first + tail + "\n" + next));
    const Loaded later = Load(Csv(first + "2,5,Право,4\n" + first + tail + "\n" + next));
    std::vector<Problem> expected;
    // The messages must be identical and only the line moves by one, so no message has to be
    // written out here.
    for (const Problem& problem : alone.Problems) expected.emplace_back(problem.Line + 1, problem.Message);
    EXPECT_EQ(later.Problems, expected);
    // A problem in the later row must hold back the whole record, its good first row included,
    // just as it does when the row stands alone.
    EXPECT_EQ(later.Records.size(), alone.Records.size());
  }
  // The same exam on a later row, in every form the rows may take.
  for (const char* again : {"2,5,Право,4", "\"2\",\"5\",\"Право\",\"4\"", " 2 , 5 ,Право, 4 "}) {
    SCOPED_TRACE(again);
    const Loaded twice = Load(Csv(first + "2,5,Право,4\n" + first + again + "\n2,Петров,0,1,,,,\n"));
    EXPECT_EQ(twice.Problems,
              std::vector<Problem>{Problem(3, "экзамен 5 сессии 2 уже указан в строке 2"_cp)});
  }
}

// An exam as the program's writers give it, {"exam":"…","mark":N}, is read
// straight; any other form of it goes the general way. Random exams, good
// and bad, read the same either way: the same records and the same problems.
TEST(LoadFormats, AnExamReadStraightReadsAsTheGeneralWayReadsIt) {
  // A fixed seed keeps the 400 lines the same from run to run.
  std::mt19937 random(31);
  // Good names, one of exactly ten characters among them, stand beside one that is too long,
  // invalid UTF-8, a character without a Windows-1251 form, valid escapes and half a surrogate
  // pair.
  const std::vector<std::string> names = {"M", "Матан",  "Математический", "\xFF\xFE", "Снег☃",
                                          "",  "A\\\"B", "\\u0041",        "\\ud83d",  "0123456789"};
  const std::vector<std::string> marks = {"5",   "0",   "255", "256",   "05",
                                          "4.5", "1e0", "-1",  "\"5\"", "99999999999999999999"};
  std::string straight;
  std::string general;
  for (int record = 1; record <= 400; ++record) {
    std::string line =
        "{\"name\":\"A\",\"course\":" + std::to_string(random() % 4) + ",\"group\":1,\"sessions\":[";
    // With up to three sessions for courses 0 to 3, some records have more sessions than their
    // course allows.
    const int sessions = static_cast<int>(random() % 4);
    for (int session = 0; session < sessions; ++session) {
      line += session > 0 ? ",[" : "[";
      // Zero to six exams: a session may be empty, and one with six breaks the limit of five.
      const int exams = static_cast<int>(random() % 7);
      for (int exam = 0; exam < exams; ++exam) {
        if (exam > 0) line += ",";
        line += "{\"exam\":\"" + names[random() % names.size()] +
                "\",\"mark\":" + marks[random() % marks.size()] + "}";
      }
      line += "]";
    }
    line += "]}\n";
    straight += line;
    // A blank after each exam's colon: no exam is read straight.
    std::string spaced;
    // Copies the line and puts a blank after each "exam": key. The key has seven bytes: the first
    // was copied just before, substr adds the other six, and i += 6 together with the loop's own
    // step goes on right behind the colon.
    for (std::size_t i = 0; i < line.size(); ++i) {
      spaced += line[i];
      if (line.compare(i, 7, "\"exam\":") == 0) {
        spaced += line.substr(i + 1, 6);
        spaced += ' ';
        i += 6;
      }
    }
    general += spaced;
  }
  // Shows that blanks were in fact inserted; with two equal texts the comparison below would prove
  // nothing.
  ASSERT_NE(general, straight);
  const Loaded fast = Load(straight, LoadFormat::Json);
  const Loaded slow = Load(general, LoadFormat::Json);
  // Neither side is checked against a written list: the two ways of reading have to agree,
  // whatever they report. The line numbers agree too, since a blank adds no line.
  EXPECT_EQ(fast.Problems, slow.Problems);
  ASSERT_EQ(fast.Records.size(), slow.Records.size());
  for (std::size_t i = 0; i < fast.Records.size(); ++i)
    EXPECT_TRUE(SameBytes(fast.Records[i], slow.Records[i])) << i;
  // Both kinds of exam are among them.
  EXPECT_GT(fast.Records.size(), 20u);
  // Lower bounds on both counts keep the test from passing on an input in which nearly all records
  // were good or nearly all were refused.
  EXPECT_GT(fast.Problems.size(), 100u);
}

// A record is handed on whole or not at all: record 2 of the CSV has one bad row and one good one
// and is left out, while its neighbours 1 and 3 come out. In the JSON the second object lacks its
// group.
TEST(LoadFormats, OnlyTheRecordsWithoutProblemsComeOut) {
  const Loaded csv = Load(Csv("1,A,0,1,,,,\n2,B,1,1,1,1,M,256\n2,B,1,1,1,2,M,5\n3,C,0,1,,,,\n"));
  ASSERT_EQ(csv.Records.size(), 2u);
  EXPECT_EQ(TextOf(csv.Records[0].FullName), "A");
  EXPECT_EQ(TextOf(csv.Records[1].FullName), "C");
  const Loaded json = Load("{\"name\":\"A\",\"course\":0,\"group\":1}\n{\"name\":\"B\",\"course\":9}\n");
  ASSERT_EQ(json.Records.size(), 1u);
  EXPECT_EQ(TextOf(json.Records[0].FullName), "A");
}

// An input without data is no error. That covers nothing at all, a byte-order mark alone, blanks
// and line ends, a header without rows, and a row of separators alone, for which no missing
// columns are reported.
TEST(LoadFormats, EmptyInputsLoadNoRecords) {
  const std::vector<std::string> inputs = {
      "", "\xEF\xBB\xBF", " \r\n\t\n\r", Header, "\xEF\xBB\xBF" + std::string(Header) + "\r\n\r\n", ",,,,\n"};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    for (LoadFormat format : {LoadFormat::Detect, LoadFormat::Csv}) {
      const Loaded loaded = Load(input, format);
      EXPECT_EQ(loaded.Status, 0);
      EXPECT_TRUE(loaded.Records.empty());
      EXPECT_EQ(loaded.Problems, std::vector<Problem>{});
    }
  }
  // JSON is tried apart with blank lines alone, since the list above holds a CSV header and a row
  // of commas, which are no JSON objects.
  const Loaded json = Load("\n  \n\t\n", LoadFormat::Json);
  EXPECT_TRUE(json.Records.empty() && json.Problems.empty());
}

TEST(LoadFormats, TheFirstSignificantByteChoosesTheFormatUnlessOneIsGiven) {
  const std::string json = "\xEF\xBB\xBF\r\n  {\"name\":\"A\",\"course\":0,\"group\":1}";
  const Loaded detected = Load(json);
  ASSERT_EQ(detected.Records.size(), 1u);
  EXPECT_EQ(detected.Problems, std::vector<Problem>{});
  // A named format is not second-guessed: read as CSV, the object fails at its first quote, which
  // stands inside an unquoted field behind the brace. This one problem is told and not a list of
  // missing columns.
  const Loaded asCsv = Load(json, LoadFormat::Csv);
  EXPECT_TRUE(asCsv.Records.empty());
  EXPECT_EQ(asCsv.Problems, std::vector<Problem>{Problem(2, "кавычка внутри поля без кавычек"_cp)});
  // The other way round, each line that is no object gives a problem of its own, so the header and
  // the row make two.
  const Loaded asJson = Load(Csv("1,A,0,1,,,,\n"), LoadFormat::Json);
  EXPECT_EQ(asJson.Problems,
            (std::vector<Problem>{{1, "ждётся объект JSON"_cp}, {2, "ждётся объект JSON"_cp}}));
}

// The keys come in an unusual order, with blanks around the colons; the unknown keys x and w hold
// nested values, which must be skipped whole without a problem. The record number is the greatest
// one allowed.
TEST(LoadFormats, JsonReadsEscapesAndSkipsWhatItDoesNotKnow) {
  const std::string line =
      "{ \"x\" : {\"a\":[true,false,null,-1.5e3,\"\\\"\"]}, \"sessions\" : [ [ {\"mark\":4, "
      "\"exam\":\"\\u041c\\t\\\\\","
      "\"w\":{}}, {\"exam\":\"\",\"mark\":0} ] , [] ], \"name\":\"\\u0000\\ufffd\\u0451\\/\", \"group\":255,"
      " \"course\":2, \"n\":2147483647 }\r\n";
  const Loaded loaded = Load(line);
  ASSERT_EQ(loaded.Problems, std::vector<Problem>{});
  ASSERT_EQ(loaded.Records.size(), 1u);
  StudentRecord expected = RecordOf(std::string("\0\x98\xB8/", 4), 2, 255, {{"\xCC\t\\", 4}, {"", 0}});
  EXPECT_TRUE(SameBytes(loaded.Records[0], expected));
}

TEST(LoadFormats, ARowOrLineLongerThanTheLimitIsOneProblem) {
  // Just over the limit, so the row is refused for its length before its name can be judged.
  const std::string huge(LoadLineLimit + 10, 'x');
  const Loaded csv = Load(Csv("1,A,0,1,,,,\n2,\"" + huge + "\n\",0,1,,,,\n3,C,0,1,,,,\n4,D,0,256,,,,\n"));
  EXPECT_EQ(csv.Problems, (std::vector<Problem>{{3, "строка длиннее 1 МиБ"_cp},
                                                {6, "group: нужно целое число от 0 до 255"_cp}}));
  // The record before the long row may have gone on in it: it does not come out.
  ASSERT_EQ(csv.Records.size(), 1u);
  EXPECT_EQ(TextOf(csv.Records[0].FullName), "C");
  const Loaded json = Load("{\"name\":\"" + huge + "\"}\r\n{\"name\":\"B\",\"course\":0,\"group\":1}\n[]");
  EXPECT_EQ(json.Problems,
            (std::vector<Problem>{{1, "строка длиннее 1 МиБ"_cp}, {3, "ждётся объект JSON"_cp}}));
  EXPECT_EQ(json.Records.size(), 1u);
}

// A row or an object far longer than the buffer the load starts with (a
// read's worth), with a line end inside: the buffer grows to hold it, keeping
// its bytes, and the lines after it are counted on from it.
TEST(LoadFormats, ARowOrLineLongerThanTheFirstBufferIsReadWhole) {
  // Long enough to outgrow the first buffer, yet below the limit of a row, so the complaint is
  // about the name's length and not the row's.
  const std::string huge(300000, 'x');
  // 300000 letters and the line end inside the CSV's quotes make 300001 characters. In the JSON
  // the line end stands between two members, so its name has 300000.
  const std::string_view tooLong = "name: 300001 знаков, а можно не больше 40"_cp;
  const std::string_view badGroup = "group: нужно целое число от 0 до 255"_cp;
  const struct {
    const char* Format;
    std::string Input;
    std::vector<Problem> Problems;
  } cases[] = {
      {"CSV",
       Csv("1,\"" + huge + "\n\",0,1,,,,\n2,B,0,1,,,,\n3,C,0,256,,,,\n"),
       {{2, tooLong}, {5, badGroup}}},
      {"JSON",
       "{\"name\":\"" + huge +
           "\", \"course\":0,\n\"group\":1}\n{\"name\":\"B\",\"course\":0,\"group\":1}\n"
           "{\"name\":\"C\",\"course\":0,\"group\":256}\n",
       {{1, "name: 300000 знаков, а можно не больше 40"_cp}, {4, badGroup}}},
  };
  for (const auto& c : cases) {
    // Unlimited, large and small pieces make the buffer grow at different moments, in few steps or
    // in many.
    for (const std::size_t piece : {static_cast<std::size_t>(-1), std::size_t{70000}, std::size_t{61}}) {
      SCOPED_TRACE(std::string(c.Format) + ", pieces of " + std::to_string(piece));
      const Loaded loaded = Load(c.Input, LoadFormat::Detect, piece);
      EXPECT_EQ(loaded.Problems, c.Problems);
      ASSERT_EQ(loaded.Records.size(), 1u);
      // Only the middle record is good; its text shows that the bytes behind the long row were
      // kept in their place when the buffer grew.
      EXPECT_EQ(TextOf(loaded.Records[0].FullName), "B");
    }
  }
}

TEST(LoadFormats, AFailedReadStopsTheReadingWithItsError) {
  // The input comes five bytes at a time and the source ends with the status 1117. ReadLoadInput
  // has to return that number as it is and not take the failure for the end of the input.
  MemoryInput source{Csv("1,A,0,1,,,,\n"), 5, 1117};
  Loaded loaded;
  EXPECT_EQ(ReadLoadInput(source.Source(), LoadFormat::Detect, LoadSink{TakeRecord, TakeProblem, &loaded}),
            1117);
}

// ---- Reading by several threads ------------------------------------------------------------

// The input as a file on a disk: read in order, and at places of its own
// by the threads that read it at once; `failWith` is returned by a read
// that reaches past its end.
struct MemoryFile {
  // Holds the bytes and the place of the reading in order. ReadAt uses the bytes but leaves that
  // place alone, so reads at an offset do not disturb it.
  MemoryInput In;
  // Atomic because several threads may be in ReadAt at once. The tests use the count to show that
  // the input was in fact read this way.
  std::atomic<int> ReadsAt{0};

  static int ReadAt(void* context, std::int64_t offset, char* buffer, std::int64_t size, std::int64_t* got) {
    auto* self = static_cast<MemoryFile*>(context);
    ++self->ReadsAt;
    const std::string& bytes = self->In.Bytes;
    // An offset past the end is brought back to the end, so n becomes 0 and copy is not given a
    // position beyond the string, for which it would throw.
    const auto from = std::min(static_cast<std::size_t>(offset), bytes.size());
    // Gives what is left when less remains than was asked: with 100 bytes, a read of 30 at offset
    // 90 yields 10 and counts as reaching past the end.
    const std::size_t n = std::min(static_cast<std::size_t>(size), bytes.size() - from);
    bytes.copy(buffer, n, from);
    *got = static_cast<std::int64_t>(n);
    // A short read returns FailWith. Left at 0, it makes the short read a plain end of the input;
    // set to an error, it makes the load fail there, though the bytes before the end were still
    // handed over.
    return n < static_cast<std::size_t>(size) ? self->In.FailWith : 0;
  }
  static int MoveTo(void* context, std::int64_t offset) {
    // Sets the place from which the reading in order goes on, after the offsets were used for a
    // part of the input.
    static_cast<MemoryFile*>(context)->In.HandedOut = static_cast<std::size_t>(offset);
    return 0;
  }
};

// Stretches of a few records each, unless `threads` says otherwise.
Loaded LoadByThreads(const std::string& input, LoadFormat format, int* readsAt = nullptr, int failWith = 0,
                     const LoadThreads& threads = LoadThreads{3, 6000, 3000}) {
  Loaded loaded;
  // Built in place, since a struct with an atomic member can be neither copied nor moved. The
  // source in order and the InputAt below refer to this one object, so both see the same bytes and
  // the same error.
  MemoryFile file{MemoryInput{input, static_cast<std::size_t>(-1), failWith}};
  loaded.Status = ReadLoadInput(file.In.Source(), format, LoadSink{TakeRecord, TakeProblem, &loaded}, threads,
                                InputAt{MemoryFile::ReadAt, MemoryFile::MoveTo, &file});
  // Taken after ReadLoadInput has returned, so the count is that of the whole load.
  if (readsAt != nullptr) *readsAt = file.ReadsAt;
  return loaded;
}

// The reading by one thread is the reference. Status and problems are compared with EXPECT so that
// a failure shows both; the record counts need an ASSERT, as the loop indexes both vectors.
void ExpectSameOutcome(const Loaded& one, const Loaded& many) {
  EXPECT_EQ(many.Status, one.Status);
  EXPECT_EQ(many.Problems, one.Problems);
  ASSERT_EQ(many.Records.size(), one.Records.size());
  for (std::size_t i = 0; i < one.Records.size(); ++i) {
    ASSERT_TRUE(SameBytes(many.Records[i], one.Records[i])) << "record " << i + 1;
  }
}

// Changes of a good input that each reader must meet the same way: values
// that break a rule, a record's rows torn apart, blank lines, CR LF, a cut
// anywhere, bytes changed anywhere; in as many places as `random` picks.
std::string Spoilt(std::string text, int how, std::mt19937& random) {
  // Needs a text that is not empty, as a remainder by 0 is undefined. The loop below checks this
  // before each change, for case 4 may cut the text down to nothing.
  auto at = [&] { return static_cast<std::size_t>(random() % text.size()); };
  // The start of the line after a random place, or the text's end if no line end follows. It is at
  // least 1, so the first line, a CSV's header, is not moved by case 2, and that case leaves at
  // least one byte when it takes a line out.
  auto lineStart = [&] {
    const std::size_t p = text.find('\n', at());
    return p == std::string::npos ? text.size() : p + 1;
  };
  // One to four changes of the same kind, each at places of its own.
  const int times = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < times && !text.empty(); ++i) {
    switch (how) {
      case 0: break;
      case 1: text.insert(lineStart(), 1, '\n'); break;
      case 2: {  // a line moved further on: a torn record, or a record out of its place
        const std::size_t from = lineStart();
        const std::size_t end = text.find('\n', from);
        if (end == std::string::npos) break;
        const std::string line = text.substr(from, end + 1 - from);
        text.erase(from, line.size());
        // The line goes to another line's start, or 3000 or 6000 bytes beyond it, where it may
        // land inside a line; min keeps the place within the text. Such distances carry it into
        // another stretch of LoadByThreads.
        text.insert(std::min(text.size(), lineStart() + 3000 * (random() % 3)), line);
        break;
      }
      case 3: {  // CR LF for some line ends
        const std::size_t p = text.find('\n', at());
        if (p != std::string::npos) text.insert(p, 1, '\r');
        break;
      }
      // The cut place is below the size, so at least one byte goes; it may fall inside a row, a
      // string or a character.
      case 4: text.resize(at()); break;
      // Puts one of ten bytes that mean something to the two formats, or a digit, a letter or a
      // blank, in the place of any byte.
      case 5: text[at()] = "x,\"\r\n{}:9 "[random() % 10]; break;
      case 6: {  // a bad mark or course where a digit stood
        const std::size_t p = text.find_first_of("0123456789", at());
        // One digit becomes 999, too much for a mark or a course. The digit may as well belong to
        // a record number or a name; both readings must then still agree.
        if (p != std::string::npos) text.replace(p, 1, 3, '9');
        break;
      }
    }
  }
  return text;
}

TEST(LoadFormats, ReadByManyThreadsTheInputGivesWhatOneThreadGives) {
  std::mt19937 random(41);
  const std::vector<StudentRecord> records = RandomRecords(300, random);
  // The texts the readers meet: as list writes them (names with quotes,
  // commas and line ends quoted or escaped), as jq prints JSON, and with a
  // record of many rows.
  const std::string texts[] = {CsvOf(records), JsonOf(records), Pretty(JsonOf(records))};
  int readsAt = 0;
  const Loaded clean = LoadByThreads(texts[0], LoadFormat::Detect, &readsAt);
  // Without this check the comparisons below could pass while both sides were read by one thread.
  EXPECT_GT(readsAt, 0) << "the input was never read by several threads";
  ExpectSameRecords(clean, records);
  for (int how = 0; how <= 6; ++how) {
    for (const std::string& text : texts) {
      for (int round = 0; round < 12; ++round) {
        // The generator is passed by reference and runs on, so the twelve rounds of a change spoil
        // the text at different places. Seven kinds of change, three texts and twelve rounds make
        // 252 inputs.
        const std::string input = Spoilt(text, how, random);
        SCOPED_TRACE("change " + std::to_string(how) + ", round " + std::to_string(round));
        // No result is written down for a spoilt text: whether it is still good or not, the
        // threads have to give what the one thread gives, down to the order of problems and
        // records.
        ExpectSameOutcome(Load(input), LoadByThreads(input, LoadFormat::Detect));
      }
    }
  }
}

TEST(LoadFormats, ReadByManyThreadsAFailedReadStopsTheReadingAsInOneThread) {
  std::mt19937 random(43);
  const std::string csv = CsvOf(RandomRecords(200, random));
  MemoryInput source{csv, static_cast<std::size_t>(-1), 1117};
  Loaded one;
  one.Status = ReadLoadInput(source.Source(), LoadFormat::Detect, LoadSink{TakeRecord, TakeProblem, &one});
  // Checks the reference itself first; two readings that both missed the error would otherwise
  // agree.
  EXPECT_EQ(one.Status, 1117);
  // The records and problems handed on before the failure must be the same as well, and not the
  // status alone.
  ExpectSameOutcome(one, LoadByThreads(csv, LoadFormat::Detect, nullptr, 1117));
}

// A row whose quoting went wrong leaves the record before it unfinished,
// in the one thread's reading: a stretch that starts at such a row must not
// have its record handed on by the stretch before. The row stands at every
// place in turn, so that one of them is where a stretch of 128 bytes would end.
TEST(LoadFormats, ReadByManyThreadsABadlyQuotedRowSpoilsTheRecordBeforeItAsInOneThread) {
  // Row is a format for snprintf with one %d for the record's number.
  const struct {
    const char* Name;
    const char* Row;  // record `n`'s row, its quoting wrong
  } cases[] = {
      {"a quote inside an unquoted field", "%d,Bad\"name,0,1,,,,\n"},
      {"a text after a closing quote", "%d,\"Bad\"name,0,1,,,,\n"},
      {"a quote not closed to the input's end", "%d,\"Bad name,0,1,,,,\n"},
  };
  // Stretches of 128 bytes hold about eight of these rows, which take 15 or 16 bytes each. The
  // whole input of some 520 bytes thus falls into several stretches, and moving the bad row
  // through it puts it at their borders.
  const LoadThreads threads{2, 128, 64};
  int readsAt = 0;
  for (const auto& c : cases) {
    // Starts at 2 so that a record always stands before the bad row; that record is the one whose
    // fate is tested.
    for (int bad = 2; bad <= 30; ++bad) {
      std::string rows;
      for (int n = 1; n <= 30; ++n) {
        char row[64];
        // The bad row's format takes the place of the good one at the chosen number. The longest
        // of these rows is far below the 64 bytes of the buffer.
        std::snprintf(row, sizeof(row), n == bad ? c.Row : "%d,Name,0,1,,,,\n", n);
        rows += row;
      }
      SCOPED_TRACE(std::string(c.Name) + ", record " + std::to_string(bad));
      const Loaded one = Load(Csv(rows));
      // One problem for each kind, the unclosed quote too: it takes in all the rows up to the end
      // of the input, so they give no problems of their own.
      ASSERT_EQ(one.Problems.size(), 1u);
      int many = 0;
      // The missing or kept record before the bad row shows in the comparison of the records,
      // since the problem alone would be the same in both readings.
      ExpectSameOutcome(one, LoadByThreads(Csv(rows), LoadFormat::Detect, &many, 0, threads));
      readsAt += many;
    }
  }
  // The count is summed over all the inputs, so it is enough that some of them were read at
  // offsets.
  EXPECT_GT(readsAt, 0) << "the input was never read by several threads";
}

}  // namespace
