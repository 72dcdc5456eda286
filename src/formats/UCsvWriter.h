// The CSV writer: a record as CSV rows in UTF-8, a row an exam, and the
// header row, the cells of a sheet and the escaper of a field. The writer
// composes a record in one pass at a pointer into room the caller made.
// Nothing outside the record is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../records/UStudentForm.h"
#include "../records/UTypes.h"
#include "UCsvColumns.h"
#include "USheet.h"

// The field separator of the CSV: a comma as RFC 4180 has it, or ';' or a
// tab, which spreadsheets of a locale whose decimal mark is a comma (a
// Russian one) split a line by.
enum class CsvSeparator : std::uint8_t { Comma, Semicolon, Tab };
char SeparatorChar(CsvSeparator separator);

// The CSV header row, RFC 4180 with CRLF line ends: the columns of
// UCsvColumns.h, which the load's reader knows, in their order, the
// separator between them.
void AppendCsvHeader(std::string& out, CsvSeparator separator = CsvSeparator::Comma);

// The one escaper of CSV, which every query's CSV uses: a field of
// Windows-1251 text in UTF-8, quoted only when the separator, a quote or a
// line end is in it (for a terminal the bytes that could drive it are '?'
// first, as in PutCsvRows).
void AppendCsvField(std::string& out, std::string_view cp1251, ListingReader reader, CsvSeparator separator);

// A row of cells, ended by CRLF: texts as AppendCsvField writes them, numbers
// in digits, hundredths with two decimals after a point (a comma with ';').
void AppendCsvCells(std::string& out, const SheetRow& cells, ListingReader reader, CsvSeparator separator);

// The room PutCsvRows may use for any one record, whatever its bytes; it
// may write scratch bytes anywhere in it beyond the end it returns.
constexpr std::size_t CsvRecordRoom = 16384;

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
