// Test support: the 643 bytes of a student record, built field by field or
// from plain values, and a readable form of a record's significant bytes, so
// that records can be compared while ignoring the bytes that carry no meaning
// (after a text's length, and the sessions after 2 x Course).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace recordbytes {

constexpr std::size_t RecordSize = 643;
// How many records the program reads or writes in one request when it goes
// through a record file (a listing, an export, a selection, an import, a
// query, a load).
constexpr int BatchRecords = 408;
constexpr std::size_t NameCapacity = 40;
constexpr std::size_t ExamNameCapacity = 10;
constexpr std::size_t CourseOffset = 41;
constexpr std::size_t GroupOffset = 42;
constexpr std::size_t SessionsOffset = 43;
constexpr std::size_t SessionSize = 60;
constexpr std::size_t ExamSize = 12;
constexpr std::size_t MarkInExam = 1 + ExamNameCapacity;  // the mark follows the exam name

// Where exam `exam` of session `session` starts, both counted from 0.
inline std::size_t ExamOffset(std::size_t session, std::size_t exam) {
  return SessionsOffset + SessionSize * session + ExamSize * exam;
}

// A record built field by field. Every byte that no field sets holds the fill
// byte, so that a reader that wrongly looks at them shows it, and a copied
// record can be told from one that was rebuilt. Sessions and exams are
// numbered from 1 here, as the program numbers them for its user; a text
// longer than its field keeps the characters that fit.
struct Record {
  std::string Bytes;

  explicit Record(unsigned char fill = 0) : Bytes(RecordSize, static_cast<char>(fill)) {}

  Record& Name(std::string_view text) { return Text(0, NameCapacity, text); }
  Record& Course(int value) { return Byte(CourseOffset, value); }
  Record& Group(int value) { return Byte(GroupOffset, value); }
  // The mark is stored as its low 8 bits.
  Record& Exam(int session, int exam, std::string_view name, int mark) {
    Text(ExamAt(session, exam), ExamNameCapacity, name);
    return Byte(ExamAt(session, exam) + MarkInExam, mark);
  }
  // Only the marks of a session: its exam names stay as they were.
  Record& Marks(int session, std::array<int, 5> marks) {
    for (int j = 1; j <= 5; ++j)
      Byte(ExamAt(session, j) + MarkInExam, marks[static_cast<std::size_t>(j - 1)]);
    return *this;
  }
  Record& Byte(std::size_t offset, int value) {
    Bytes[offset] = static_cast<char>(value);
    return *this;
  }

  static std::size_t ExamAt(int session, int exam) {
    return ExamOffset(static_cast<std::size_t>(session - 1), static_cast<std::size_t>(exam - 1));
  }

 private:
  Record& Text(std::size_t offset, std::size_t capacity, std::string_view text) {
    std::size_t length = std::min(text.size(), capacity);
    Bytes[offset] = static_cast<char>(length);
    // Copied in place, not replaced: GCC's optimiser warns of an overlap
    // in std::string::replace that cannot happen.
    std::copy_n(text.data(), length, Bytes.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
    return *this;
  }
};

struct Exam {
  std::string Name;  // Windows-1251 bytes
  int Mark = 0;      // stored as its low 8 bits
};

using Session = std::array<Exam, 5>;

// A student as plain values, as the entry form takes them.
struct Student {
  std::string Name;  // Windows-1251 bytes
  int Course = 0;
  int Group = 0;
  std::vector<Session> Sessions;  // the sessions to store, from session 1 on
};

// The student's record; the bytes that the values leave free hold `filler`.
inline std::string RecordOf(const Student& student, char filler = '\0') {
  Record record(static_cast<unsigned char>(filler));
  record.Name(student.Name).Course(student.Course).Group(student.Group);
  for (std::size_t s = 0; s < student.Sessions.size() && s < 10; ++s) {
    for (std::size_t j = 0; j < 5; ++j) {
      const Exam& exam = student.Sessions[s][j];
      record.Exam(static_cast<int>(s + 1), static_cast<int>(j + 1), exam.Name, exam.Mark);
    }
  }
  return record.Bytes;
}

// The significant bytes of one record as readable text, one session a line:
// the name, course and group, and the exams of sessions 1 to 2 x Course (at
// most 10). Each text shows its length byte as it is and the characters up to
// its capacity, so that two records agree here exactly when they hold the
// same student byte for byte. A piece of another size is shown as its size.
inline std::string SignificantOf(std::string_view record) {
  if (record.size() != RecordSize) return "no record but " + std::to_string(record.size()) + " bytes";
  auto byte = [record](std::size_t at) { return static_cast<unsigned char>(record[at]); };
  // Appended piece by piece: a chain of `"literal" + std::string` makes
  // GCC's optimiser warn of overlapping copies that cannot happen.
  std::string out;
  auto text = [&](std::size_t at, std::size_t capacity) {
    out += '[';
    out += std::to_string(byte(at));
    out += ']';
    out += record.substr(at + 1, std::min<std::size_t>(byte(at), capacity));
  };
  out += "name ";
  text(0, NameCapacity);
  out += " course ";
  out += std::to_string(byte(CourseOffset));
  out += " group ";
  out += std::to_string(byte(GroupOffset));
  std::size_t sessions = std::min<std::size_t>(2 * static_cast<std::size_t>(byte(CourseOffset)), 10);
  for (std::size_t s = 0; s < sessions; ++s) {
    out += "\n  session ";
    out += std::to_string(s + 1);
    out += ':';
    for (std::size_t j = 0; j < 5; ++j) {
      out += ' ';
      text(ExamOffset(s, j), ExamNameCapacity);
      out += '=';
      out += std::to_string(byte(ExamOffset(s, j) + MarkInExam));
    }
  }
  return out;
}

inline std::string SignificantOf(const Student& student) {
  return SignificantOf(RecordOf(student));
}

inline std::string SignificantOf(const Record& record) {
  return SignificantOf(record.Bytes);
}

// Record `index` (from 0) of a file's bytes; shorter, or empty, where the
// file ends before it.
inline std::string RecordAt(std::string_view file, std::size_t index) {
  if (index * RecordSize >= file.size()) return "";
  return std::string(file.substr(index * RecordSize, RecordSize));
}

// The significant form of every whole record of a file's bytes; a trailing
// piece shorter than a record is shown as its size, so that it is not lost
// from a comparison.
inline std::vector<std::string> RecordsOf(std::string_view file) {
  std::vector<std::string> records;
  std::size_t at = 0;
  for (; at + RecordSize <= file.size(); at += RecordSize)
    records.push_back(SignificantOf(file.substr(at, RecordSize)));
  if (at < file.size()) records.push_back("partial piece of " + std::to_string(file.size() - at) + " bytes");
  return records;
}

}  // namespace recordbytes
