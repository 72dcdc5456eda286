// What a load's caller and its readers share: the format, where the records
// and problems go, how many threads read, and a source read at places. Types
// alone, apart from the readers' functions (ULoadFormats.h), so that the
// load's state can hold them without the two including each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../records/UTypes.h"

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
  // Many records at once, when given: they come in order with those that
  // come one by one, never at the same time as another call. A load read
  // by several threads calls it from a thread of its own.
  void (*Records)(void* context, const StudentRecord* records, std::int64_t count) = nullptr;
};

// The longest CSV row, its line end included, or JSON object; a longer one
// is a problem, and the reader's memory stays within it.
constexpr std::size_t LoadLineLimit = std::size_t{1} << 20;

// How many threads read the input. The input is cut where one record ends
// and the next begins, the first such place after every `Stretch` bytes
// (looked for within `Window` bytes after it), and each stretch between two
// cuts is read by a worker; the records and the problems come out as one
// thread would give them. Fewer than two workers: one thread reads it all.
struct LoadThreads {
  int Workers = 0;
  std::size_t Stretch = 0;
  std::size_t Window = 0;
};
// A source that is a file on a disk, read at places of its own by several
// threads at once. ReadAt gives the bytes from `offset` on (counted from
// the first byte the source gave), all `size` of them but at the end, and
// may be called from any thread; MoveTo makes the source's next read start
// at `offset`.
struct InputAt {
  int (*ReadAt)(void* context, std::int64_t offset, char* buffer, std::int64_t size,
                std::int64_t* got) = nullptr;
  int (*MoveTo)(void* context, std::int64_t offset) = nullptr;
  void* Context = nullptr;
};
