// The readers of `students load`: the CSV and the JSON Lines that
// `students list` writes, in UTF-8, turned back into records. Every rule a
// record must keep to be stored is checked here; problems come out with the
// line they stand on, and each record that passed comes out on its own, so
// that nothing holds more of the input than one row or line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../dialogue/UConsole.h"
#include "../records/UTypes.h"

enum class LoadFormat : std::uint8_t {
  Detect,  // the first significant byte decides: '{' is JSON Lines, anything else CSV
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

// The longest CSV row or JSON line, its line end included; a longer one is a
// problem, and the reader's memory stays within it.
constexpr std::size_t LoadLineLimit = std::size_t{1} << 20;

// Reads the source to its end in the given format, handing every checked
// record and every problem to the sink. A byte-order mark at the start is
// skipped. Returns OsOk, or the error number the source returned (reading
// stops there).
int ReadLoadInput(InputSource source, LoadFormat format, const LoadSink& sink);
