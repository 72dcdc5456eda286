// The readers of `students load`: the CSV and the JSON that `students list`
// writes (JSON also as jq and pandas write it), in UTF-8, turned back into
// records. Every rule a record must keep to be stored is checked here;
// problems come out with the line their row or object starts on, and each
// record that passed comes out on its own, so that nothing holds more of the
// input than one row or object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../../dialogue/UConsole.h"
#include "../../records/UTypes.h"

enum class LoadFormat : std::uint8_t {
  Detect,  // the first significant byte decides: '{' or '[' is JSON, anything else CSV
  Csv,
  Json,
};

struct LoadSink {
  // A record that passed every check, in the order of the input. The bytes
  // that carry no meaning are zero.
  void (*Record)(void* context, const StudentRecord& record);
  // A problem of the input: its line (from 1) and a Windows-1251 message.
  void (*Problem)(void* context, std::int64_t line, std::string_view cp1251);
  void* Context;
};

// The longest CSV row, its line end included, or JSON object; a longer one
// is a problem, and the reader's memory stays within it.
constexpr std::size_t LoadLineLimit = std::size_t{1} << 20;

// Reads the source to its end in the given format, handing every checked
// record and every problem to the sink. A byte-order mark at the start is
// skipped. Returns OsOk, or the error number the source returned (reading
// stops there).
int ReadLoadInput(InputSource source, LoadFormat format, const LoadSink& sink);
