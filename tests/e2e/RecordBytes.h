// Test support: the 643 bytes of a student record built from plain values,
// and a readable form of a record's significant bytes, so that records can be
// compared while ignoring the bytes that carry no meaning (after a text's
// length, and the sessions after 2 x Course).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace recordbytes {

constexpr std::size_t RecordSize = 643;
constexpr std::size_t NameCapacity = 40;
constexpr std::size_t ExamNameCapacity = 10;
constexpr std::size_t CourseOffset = 41;
constexpr std::size_t GroupOffset = 42;
constexpr std::size_t SessionsOffset = 43;
constexpr std::size_t SessionSize = 60;
constexpr std::size_t ExamSize = 12;

struct Exam {
  std::string Name;  // Windows-1251 bytes
  int Mark = 0;      // stored as its low 8 bits
};

using Session = std::array<Exam, 5>;

struct Student {
  std::string Name;  // Windows-1251 bytes
  int Course = 0;
  int Group = 0;
  std::vector<Session> Sessions;  // the sessions to store, from session 1 on
};

inline std::size_t ExamOffset(std::size_t session, std::size_t exam) {
  return SessionsOffset + SessionSize * session + ExamSize * exam;
}

// The record's bytes. Every byte that the values leave free holds `filler`,
// so that a reader that wrongly looks at them shows it.
inline std::string RecordOf(const Student& student, char filler = '\0') {
  std::string bytes(RecordSize, filler);
  auto putText = [&bytes](std::size_t at, std::size_t capacity, std::string_view text) {
    std::size_t length = std::min(text.size(), capacity);
    bytes[at] = static_cast<char>(length);
    bytes.replace(at + 1, length, text.substr(0, length));
  };
  putText(0, NameCapacity, student.Name);
  bytes[CourseOffset] = static_cast<char>(student.Course);
  bytes[GroupOffset] = static_cast<char>(student.Group);
  for (std::size_t s = 0; s < student.Sessions.size() && s < 10; ++s) {
    for (std::size_t j = 0; j < 5; ++j) {
      const Exam& exam = student.Sessions[s][j];
      putText(ExamOffset(s, j), ExamNameCapacity, exam.Name);
      bytes[ExamOffset(s, j) + 1 + ExamNameCapacity] = static_cast<char>(exam.Mark);
    }
  }
  return bytes;
}

// The significant bytes of one record as readable text: the name, course and
// group, and the exams of sessions 1 to 2 x Course (at most 10). Text lengths
// above their capacity are shown as they are, the characters up to capacity.
inline std::string SignificantOf(std::string_view record) {
  auto byte = [record](std::size_t at) { return static_cast<unsigned char>(record[at]); };
  auto text = [&](std::size_t at, std::size_t capacity) {
    std::size_t length = std::min<std::size_t>(byte(at), capacity);
    return "[" + std::to_string(byte(at)) + "]" + std::string(record.substr(at + 1, length));
  };
  std::string out = text(0, NameCapacity) + " course " + std::to_string(byte(CourseOffset)) + " group " +
                    std::to_string(byte(GroupOffset));
  std::size_t sessions = std::min<std::size_t>(2 * static_cast<std::size_t>(byte(CourseOffset)), 10);
  for (std::size_t s = 0; s < sessions; ++s) {
    out += " | session " + std::to_string(s + 1) + ":";
    for (std::size_t j = 0; j < 5; ++j) {
      out += " " + text(ExamOffset(s, j), ExamNameCapacity) + "=" +
             std::to_string(byte(ExamOffset(s, j) + 1 + ExamNameCapacity));
    }
  }
  return out;
}

inline std::string SignificantOf(const Student& student) {
  return SignificantOf(RecordOf(student));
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
