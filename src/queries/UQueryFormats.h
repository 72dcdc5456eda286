// The queries' formats: a record as CSV
// rows or as one JSON line, in UTF-8, and the way back from their characters
// for the load. The writers compose a record in one pass at a pointer into
// room the caller made. Nothing outside the record is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../records/UStudentForm.h"
#include "../records/UTypes.h"
#include "formats/USheet.h"

// The Windows-1251 byte of a character as the writers below write it: the
// inverse of their UTF-8, so U+FFFD, which stands for byte 152, gives 152
// back; -1 for a character that has no Windows-1251 form.
int WrittenByteOf(char32_t c);

// Appends the UTF-8 form of one Windows-1251 byte, as the writers below
// write it (byte 152, which has no character, as U+FFFD).
void AppendWrittenUtf8(std::string& out, char byte);

// The field separator of the CSV: a comma as RFC 4180 has it, or ';' or a
// tab, which spreadsheets of a locale whose decimal mark is a comma (a
// Russian one) split a line by.
enum class CsvSeparator : std::uint8_t { Comma, Semicolon, Tab };
char SeparatorChar(CsvSeparator separator);

// The CSV header row, RFC 4180 with CRLF line ends: the columns the load's
// reader knows, in their order, the separator between them.
void AppendCsvHeader(std::string& out, CsvSeparator separator = CsvSeparator::Comma);

// The one escaper of each format, which every query's CSV and JSON use: a
// CSV field of Windows-1251 text in UTF-8, quoted only when the separator, a
// quote or a line end is in it (for a terminal the bytes that could drive
// it are '?' first, as in PutCsvRows); and a JSON string, quoted, with a
// quote, a backslash, the control bytes and byte 127 escaped, the short
// forms (\n, \t, ...) where JSON has them and \u00XX elsewhere.
void AppendCsvField(std::string& out, std::string_view cp1251, ListingReader reader, CsvSeparator separator);
void AppendJsonString(std::string& out, std::string_view cp1251);

// A row of cells, ended by CRLF: texts as AppendCsvField writes them, numbers
// in digits, hundredths with two decimals after a point (a comma with ';').
void AppendCsvCells(std::string& out, const SheetRow& cells, ListingReader reader, CsvSeparator separator);

// The room PutCsvRows and PutJsonLine may use for any one record, whatever
// its bytes; they may write scratch bytes anywhere in it beyond the end they
// return.
constexpr std::size_t CsvRecordRoom = 16384;
constexpr std::size_t JsonRecordRoom = 8192;

// What the CSV writer keeps of the exam names it met lately, so that a name
// it meets again is not converted again: one for each file written, zeroed
// before the first record (value-initialised, it is).
struct CsvExamNames {
  alignas(8) unsigned char Storage[257 * 56];
};

// One row per exam of the sessions the record holds (as the listing shows
// them); a record without sessions gives one row with empty exam columns.
// `number` is the record's number in its file, counted from 1. Returns the
// end of what was put at `to`, which has CsvRecordRoom bytes of room. For a
// terminal the names' bytes that could drive it are '?', as in the listing;
// `reader` is the same for every record of one output, whose exam names
// `names` keeps in that form.
char* PutCsvRows(char* to, std::int64_t number, const StudentRecord& record, CsvExamNames& names,
                 ListingReader reader, CsvSeparator separator = CsvSeparator::Comma);

// One JSON object on one line, ended by a line feed:
// {"n":1,"name":"…","course":1,"group":12,"sessions":[[{"exam":"…","mark":5},…],…]}
// `to` has JsonRecordRoom bytes of room.
char* PutJsonLine(char* to, std::int64_t number, const StudentRecord& record);
