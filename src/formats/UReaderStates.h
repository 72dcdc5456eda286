// What the load's two readers keep of a load between their rows and objects:
// the types of their parts of its state (ULoadState.h), apart from the
// readers' functions, so that the state can hold them without the state and
// the readers including each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../records/UTypes.h"
#include "UCsvColumns.h"

namespace loadformats {

// The columns of the CSV that mean something (UCsvColumns.h); the others
// are ignored.
using Column = CsvColumn;
inline constexpr const std::string_view (&ColumnNames)[Columns] = CsvColumnNames;
inline constexpr std::size_t NoColumn = static_cast<std::size_t>(-1);

// One field of a CSV row: its bytes in the buffer, between the quotes when
// it was quoted; `Doubled` when a doubled quote in it stands for one.
struct CsvField {
  const char* Start;  // its first byte, an opening quote included
  const char* Data;
  std::size_t Size;
  bool Doubled;
};

// The longest first part of a row that is compared whole with the rows after it.
inline constexpr std::size_t PrefixLimit = 512;

// The CSV record being gathered from consecutive rows with one number.
struct CsvRecord {
  bool Open = false;
  bool Bad = false;
  std::uint64_t Number = 0;
  std::int64_t Line = 0;
  // The first row's fields of the record's own columns, and its values.
  std::string RawName;
  std::string RawCourse;
  std::string RawGroup;
  int Course = -1;  // -1 when it was no byte value
  int Group = -1;
  // The first row's bytes before its first exam column, when they had no
  // problem: a row that starts with the same bytes belongs to the record and
  // needs no reading of them.
  std::string Prefix;
  std::int64_t PrefixLines = 0;  // line ends inside the prefix's quoted fields
  std::int64_t ExamLine[SessionCapacity][ExamsPerSession] = {};  // where each exam was given, 0 for none
  StudentRecord Record{};
};

// The CSV reader's part of the state of a load.
struct CsvReading {
  bool HeaderRead = false;
  bool HeaderBad = false;
  char Separator = 0;  // ',' or ';', chosen by the header
  std::size_t ColumnOf[Columns] = {};
  std::vector<std::uint8_t> ColumnRole;  // of every column of the header: a Column, Columns for none
  std::size_t LeadingColumns = 0;        // before the first exam column, 0 when a record column is after it
  bool PlainTail = false;                // session, exam_number, exam and mark follow them, and nothing else
  std::vector<CsvField> Fields;
  std::string Unescaped[Columns];
  std::string_view RowText[Columns];  // of the row being read, all set before use: a row clears nothing
  std::string Scratch;
  CsvRecord Current;
  std::int64_t RowLines = 0;  // line ends inside the quoted fields of the row being read
  std::map<std::uint64_t, std::uint64_t> SeenNumbers;  // runs of record numbers already ended: first -> last
  bool Stop[256] = {};                                 // the bytes that end an unquoted field

  // Skipping a row or line too long to parse.
  bool SkipInQuotes = false;
  bool SkipAfterReturn = false;
};

// Where the JSON input stands in the array that holds the records, if one does.
enum class JsonArray : std::uint8_t {
  None,         // no array: objects one after another
  ExpectFirst,  // after '['
  ExpectValue,  // after ','
  AfterValue,
  Closed,
  Trailing,  // text after the closing bracket, told once
};

// The JSON reader's part of the state of a load.
struct JsonReading {
  JsonArray Array = JsonArray::None;
  std::int64_t ArrayLine = 0;
  bool JsonValueSeen = false;
  bool AfterReturn = false;  // the last byte used was a CR: an LF after it ends no line
  bool JsonResync = false;   // skipping what is left of a value after its syntax problem
  bool ResyncAtLineStart = false;
  std::int64_t ResyncColumn = 0;
  std::int64_t LineColumn = 0;
};

}  // namespace loadformats
