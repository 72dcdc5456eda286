// The read-only queries' formats: Windows-1251 text as UTF-8, letter case
// folded for searching, and a record as CSV rows or as one JSON line. The
// writers compose a record in one pass at a pointer into room the caller
// made; the Append forms put the same bytes at the end of a byte string.
// Nothing outside the record is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../records/UTypes.h"

// Appends the Windows-1251 text as UTF-8; byte 152, which has no character,
// becomes U+FFFD.
void AppendUtf8(std::string& out, std::string_view cp1251);

// The Windows-1251 byte of a character, the inverse of the table AppendUtf8
// uses (U+FFFD, which stands for byte 152, gives 152 back); -1 for a
// character that has no Windows-1251 form.
int Cp1251ByteOf(char32_t c);

// The lower-case form of a Windows-1251 letter (Latin and Cyrillic); any
// other byte as it is.
char FoldCase(char c);

// True when `folded` (already case-folded) occurs in the record's full name,
// letter case ignored.
bool NameContains(const StudentRecord& record, std::string_view folded);

// The CSV header row, RFC 4180 with CRLF line ends.
void AppendCsvHeader(std::string& out);

// The room PutCsvRows and PutJsonLine may use for any one record, whatever
// its bytes; they may write scratch bytes anywhere in it beyond the end they
// return.
constexpr std::size_t CsvRecordRoom = 16384;
constexpr std::size_t JsonRecordRoom = 8192;

// The CSV forms of the exam names met lately, in a small table of fixed size:
// a file repeats its few exam names on every record, and finding a name again
// costs less than converting it. A name has two places, the one its hash
// picks and the next; a table that starts zeroed is ready.
struct CsvExamName {
  std::uint64_t Key[2];  // the length byte and the characters it counts
  char Text[32];         // the field as it stands in a row, quoted if need be
  std::uint64_t Size;
};
struct CsvExamNames {
  CsvExamName Names[256 + 1];
};

// One row per exam of the sessions the record holds (as the listing shows
// them); a record without sessions gives one row with empty exam columns.
// `number` is the record's number in its file, counted from 1. Returns the
// end of what was put at `to`, which has CsvRecordRoom bytes of room.
char* PutCsvRows(char* to, std::int64_t number, const StudentRecord& record, CsvExamNames& names);
void AppendCsvRows(std::string& out, std::int64_t number, const StudentRecord& record);

// One JSON object on one line, ended by a line feed:
// {"n":1,"name":"…","course":1,"group":12,"sessions":[[{"exam":"…","mark":5},…],…]}
// `to` has JsonRecordRoom bytes of room.
char* PutJsonLine(char* to, std::int64_t number, const StudentRecord& record);
void AppendJsonLine(std::string& out, std::int64_t number, const StudentRecord& record);
