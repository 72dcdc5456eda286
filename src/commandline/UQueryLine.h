// What the command line hands each command it runs: the line it has
// parsed, and the output they all write through (UQueryOutput.cpp). Filled
// by the command line (shell/UCommandLine.cpp), read by the queries and by
// the changes of record files (load/).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../base/UByteWriter.h"
#include "../formats/UCsvWriter.h"
#include "../formats/UReport.h"
#include "../records/UTypes.h"
#include "UFilters.h"
#include "UQueryTable.h"

enum class QueryShape : std::uint8_t { Text, Csv, Json, Html, Xlsx };

// When the text report shows its bars in colour: at a terminal that shows
// colours and no NO_COLOR (auto), always (to a pipe too), or never.
enum class ColourWhen : std::uint8_t { Auto, Always, Never };

// Records numbered First to Last (from 1), as --n gives them.
struct NumberRange {
  std::int64_t First = 1;
  std::int64_t Last = 1;
};

struct QueryOutput;

struct QueryLine {
  const QueryCommand* Command = nullptr;
  std::vector<std::string> Operands;
  QueryShape Shape = QueryShape::Text;
  std::int64_t From = 1;
  std::int64_t To = INT64_MAX;
  bool Append = false;                           // load: after FILE's records
  bool Bom = false;                              // CSV: a byte-order mark first
  CsvSeparator Separator = CsvSeparator::Comma;  // CSV: between the fields
  bool Wide = false;                             // CSV, workbook: a row per student, a column per exam
  std::string Output;                            // the workbook's file, or empty: standard output
  std::string_view Version;                      // the program's, for --version
  RecordFilter Filter;
  bool Sorted = false;
  std::vector<SortField> Sort;
  std::int64_t SortBudget = DefaultSortBudget;  // --buffer-size: a sort's memory
  ReportBy By = ReportBy::Course;
  // set and delete: what they select besides the filters, and how they ask.
  bool ByNumber = false;
  std::vector<NumberRange> Numbers;  // in order, joined
  bool All = false;
  bool DryRun = false;
  bool Yes = false;
  bool SkipMissing = false;
  ColourWhen Colour = ColourWhen::Auto;  // the text report's bars
  QueryOutput* Out = nullptr;            // what the command writes through, the command line's
};

// ---- Output (UQueryOutput.cpp) ----------------------------------------------------

// The output every query writes: standard output through one buffered
// writer. The command line makes one for its run and hands it to the
// command in its line (QueryLine::Out). Text shapes hold Windows-1251 bytes
// and their sink converts them; CSV and JSON hold UTF-8 and compose each
// record straight into the buffer.
constexpr std::size_t OutputBufferSize = std::size_t{1} << 18;
struct QueryOutput {
  ByteWriter Bytes{};
  ListingReader Reader = ListingReader::File;  // a terminal gets no byte of a name that could drive it
  CsvExamNames ExamNames{};
  CsvSeparator Separator = CsvSeparator::Comma;  // of the CSV shown, for every thread that composes it
  int FailureCode = QueryFailed;  // the exit code when standard output fails: find's is its own
  char Buffer[OutputBufferSize];
};

// Starts the output to standard output: Windows-1251 text converted to the
// system's encoding (`systemText`), or bytes as they are (CSV, JSON, digits).
void StartOutput(QueryOutput& out, bool systemText);
// The exit code when standard output fails (find's is its own).
void SetOutputFailureCode(QueryOutput& out, int code);
// Writes out what is still pending; a failure ends the process.
void FinishQueryOutput(QueryOutput& out);
// The CSV header row, after the UTF-8 byte-order mark when `bom`; the
// records shown after it have `separator` between their fields.
void ShowCsvHeader(QueryOutput& out, bool bom, CsvSeparator separator);
// One record in the line's shape, numbered `number` from 1.
void ShowRecord(QueryOutput& out, QueryShape shape, std::int64_t number, const StudentRecord& record);
// One line of Windows-1251 text, ended by LF.
void AddTextLine(QueryOutput& out, std::string_view cp1251);
// Bytes as the output started takes them (converted when it is text), with
// no LF added.
void AddOutputBytes(QueryOutput& out, std::string_view bytes);
// Bytes straight to standard output, past the writer and its conversion
// (after FinishQueryOutput: the report's bars on a terminal).
void WriteOutputBytes(QueryOutput& out, std::string_view bytes);

// For output that is not a terminal, by several threads at once: one
// record composed as ShowRecord writes it, and in the form standard output
// takes (text converted to the system's encoding), at `to`, which has
// ShownRoom(shape) bytes of room. `names` is the calling thread's own.
std::size_t ShownRoom(QueryShape shape);
char* ComposeShown(const QueryOutput& out, char* to, QueryShape shape, std::int64_t number,
                   const StudentRecord& record, CsvExamNames& names);

// The error line of a failed file operation on `name`.
void ReportFileError(const std::string& name, int code);
