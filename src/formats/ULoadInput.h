// The load's buffered input: a byte reader whose buffer is as long as the
// longest row or object the load reads, which a row or an object must lie in
// whole to be parsed; what is left of the buffer moves to its front before
// the next read, and line feeds after the bytes read stop every scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../base/UByteReader.h"
#include "../platform/UErrorCodes.h"
#include "ULoadTypes.h"

namespace loadformats {

inline constexpr std::size_t ReadPiece = std::size_t{1} << 16;

// The bytes after the buffered input: line feeds, the first of which ends
// every scan of a field or a string, so that the scans need no check of the
// end at each byte, and room for a scan that reads a whole word at a time.
inline constexpr std::size_t ScanSlack = 8;

// The buffer's first size: a read's worth. It doubles, up to LoadLineLimit,
// only when a row or an object does not fit into it: most inputs never need
// more, and a load (the fuzz target's many, the sanitizers' allocator) need
// not map and unmap a buffer of the longest row for each.
inline constexpr std::size_t FirstInputCapacity = ReadPiece;

// The bytes read and not yet used lie at [Position, Length) of the reader's
// buffer; a row or a line that does not fit into the whole buffer, grown to
// LoadLineLimit, is longer than that.
struct LoadInput {
  // None until SizeInput gives it (a worker's is of its own size). Not
  // cleared: only the bytes read into it are ever read.
  std::unique_ptr<char[]> Storage;
  ByteReader Reader{InputSource{}, nullptr, 0, 0, 0, false};
  int Status = OsOk;
  // The column of the first byte of the buffer on its line: what the bytes
  // moved out of it leave of the line.
  std::int64_t FirstColumn = 0;
  // The bytes moved out of the front of the buffer so far: Moved + Position
  // is where the next byte stands in the input.
  std::int64_t Moved = 0;
};

enum class Fill : std::uint8_t { More, Ended, Full };
// Moves what is left to the front and reads after it, at most `most` bytes;
// a buffer that is full of what is left grows first, Full once it cannot.
Fill FillInput(LoadInput& in, std::size_t most = ReadPiece);

// A buffer of `capacity` bytes and the slack after them, empty: the load's
// of FirstInputCapacity, a worker's for the stretches it reads.
void SizeInput(LoadInput& in, std::size_t capacity);

inline bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace loadformats
