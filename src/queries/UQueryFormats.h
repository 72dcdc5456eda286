// The read-only queries' formats: Windows-1251 text as UTF-8, letter case
// folded for searching, and a record as CSV rows or as one JSON line. Every
// function appends to a byte string and reads nothing outside the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../records/UTypes.h"

// Appends the Windows-1251 text as UTF-8; byte 152, which has no character,
// becomes U+FFFD.
void AppendUtf8(std::string& out, std::string_view cp1251);

// The lower-case form of a Windows-1251 letter (Latin and Cyrillic); any
// other byte as it is.
char FoldCase(char c);

// True when `folded` (already case-folded) occurs in the record's full name,
// letter case ignored.
bool NameContains(const StudentRecord& record, std::string_view folded);

// The CSV header row, RFC 4180 with CRLF line ends.
void AppendCsvHeader(std::string& out);

// One row per exam of the sessions the record holds (as the listing shows
// them); a record without sessions gives one row with empty exam columns.
// `number` is the record's number in its file, counted from 1.
void AppendCsvRows(std::string& out, std::int64_t number, const StudentRecord& record);

// One JSON object on one line, ended by a line feed:
// {"n":1,"name":"…","course":1,"group":12,"sessions":[[{"exam":"…","mark":5},…],…]}
void AppendJsonLine(std::string& out, std::int64_t number, const StudentRecord& record);
