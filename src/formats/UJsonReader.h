// The load's JSON reader: records as `students list --json` writes them (one
// object a line), as `jq .` prints them (an object over many lines) and in
// one array as `jq -s .` and pandas write them. An exam as the program's
// writers give it takes a fast path that gives the same result as the
// general one.
#pragma once

#include <cstdint>

namespace loadformats {

struct LoadState;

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

// Reads the JSON values to the input's end, from the first one's first byte
// at the buffer's start.
void ReadJsonInput(LoadState& s);

}  // namespace loadformats
