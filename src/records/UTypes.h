// The student record as it lies in the record file: 643 bytes of single-byte
// fields with no gaps, the same in memory as on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A text field of at most N characters: a length byte, then the characters.
// Bytes after the length carry no meaning.
template <std::size_t N>
struct BoundedText {
  std::uint8_t Length;
  char Chars[N];
};

// The capacities of the record's fields.
constexpr std::size_t NameLength = 40;      // characters of the full name
constexpr std::size_t ExamNameLength = 10;  // characters of an exam's name
constexpr int ExamsPerSession = 5;
constexpr int SessionCapacity = 10;

struct ExamResult {
  BoundedText<ExamNameLength> ExamName;
  std::uint8_t Mark;
};

struct ExamSession {
  ExamResult Exams[ExamsPerSession];
};

struct StudentRecord {
  BoundedText<NameLength> FullName;
  std::uint8_t Course;
  std::uint8_t Group;
  ExamSession Sessions[SessionCapacity];
};

constexpr std::size_t RecordSize = 643;
constexpr int MaxCourse = 5;
constexpr int SessionsPerCourse = 2;

static_assert(sizeof(BoundedText<40>) == 41 && sizeof(BoundedText<10>) == 11);
static_assert(sizeof(ExamResult) == 12 && offsetof(ExamResult, Mark) == 11);
static_assert(sizeof(ExamSession) == 60);
static_assert(sizeof(StudentRecord) == RecordSize);
static_assert(offsetof(StudentRecord, Course) == 41 && offsetof(StudentRecord, Group) == 42);
static_assert(offsetof(StudentRecord, Sessions) == 43);
static_assert(offsetof(StudentRecord, Sessions) + 9 * sizeof(ExamSession) + 4 * sizeof(ExamResult) +
                  offsetof(ExamResult, Mark) ==
              642);

// The characters of a field; a length byte above the capacity (a file from
// elsewhere) gives the whole capacity, so nothing outside the field is read.
template <std::size_t N>
std::string_view TextOf(const BoundedText<N>& field) {
  std::size_t length = field.Length <= N ? field.Length : N;
  return std::string_view(field.Chars, length);
}

// Stores the first N characters of the text; the bytes after the new length
// keep what they held.
template <std::size_t N>
void StoreText(BoundedText<N>& field, std::string_view text) {
  std::size_t length = text.size() <= N ? text.size() : N;
  for (std::size_t i = 0; i < length; ++i) field.Chars[i] = text[i];
  field.Length = static_cast<std::uint8_t>(length);
}

// The number of sessions a record really holds: 2 × Course, and never more
// than the record has room for, whatever a file from elsewhere says.
inline int MeaningfulSessions(const StudentRecord& record) {
  int sessions = SessionsPerCourse * record.Course;
  return sessions <= SessionCapacity ? sessions : SessionCapacity;
}
