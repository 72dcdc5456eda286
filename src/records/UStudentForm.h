// The entry form that fills a record from the console, and the listing of one
// record on the console.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../base/UCompose.h"
#include "../base/UCp1251.h"
#include "UTypes.h"

// Runs the entry dialogue into the record. Returns false when an answer met
// the end of input before it had a single character: the form is then
// abandoned and the caller must not store the record.
// With `present` (modify, at a terminal) every question shows the present
// value as its default — «Введите ФИО [Иванов]: » — and an empty answer
// keeps it; the sessions `present` has and the new course still asks keep
// their exams as defaults. What is stored is what typing every value would
// store.
bool InputStudent(StudentRecord& record, const StudentRecord* present = nullptr);

// At a terminal, the record's exam names join those that Tab completes to
// at an exam name's question.
void RememberExamNames(const StudentRecord& record);

// How the lines of a listing end: CR LF on the console, LF alone on the
// command line. Both bytes are stored and the output moves on by Size.
struct LineEnd {
  char Bytes[2];
  std::uint8_t Size;
};
inline constexpr LineEnd ConsoleLineEnd = {{'\r', '\n'}, 2};
inline constexpr LineEnd CommandLineEnd = {{'\n', '\n'}, 1};

// The longest listing of one record: the longest number, every text at its
// field's capacity, every byte of three digits, ten sessions; and the eight
// bytes that the store of a mark's form may put beyond it.
inline constexpr std::size_t ListingLimit =
    "№"_cp.size() + CountDigitsLimit + 1 + NameLength + ", "_cp.size() + 3 + " курс, "_cp.size() + 3 +
    " группа."_cp.size() + 2 +
    SessionCapacity * ("  Сессия "_cp.size() + 2 + ": "_cp.size() +
                       ExamsPerSession * (ExamNameLength + ": "_cp.size() + 3 + ", "_cp.size()) + 2) +
    sizeof(ByteForm);

// Who reads a listing: redirected output gets the names' bytes as the record
// holds them; a terminal gets each byte that could drive it (a control byte,
// 127, and 152, which is no character) as '?', so that no record file can
// send the terminal a sequence.
enum class ListingReader : bool { File, Terminal };

// Composes the listing of the record numbered `number` (from 1) at `out`,
// which has room for ListingLimit bytes, and returns its end: "№N ", the
// name, course and group, then a line for each session the record holds,
// every line ended by `lineEnd`. The menu's choice 6 and the command line's
// list show it.
char* ComposeListing(char* out, std::uint64_t number, const StudentRecord& record, LineEnd lineEnd,
                     ListingReader reader);

// Shows that listing on the console, as one show; a console that is a
// terminal gets the names as ListingReader::Terminal has them.
void PrintStudent(std::uint64_t number, const StudentRecord& record);
