// The program's one buffered byte reader: bytes come from a source into a
// buffer a large chunk at a time and are used from there. The console, the
// text files and the load's input are each one, with a source of their own
// (a descriptor, a terminal that converts, a string in a test) and a buffer
// of their own size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "UConsole.h"

struct ByteReader {
  InputSource Source;
  char* Buffer;  // the caller's, Capacity bytes
  std::size_t Capacity;
  std::size_t Position;  // the next byte to be used
  std::size_t Length;    // the bytes in the buffer
  bool Ended;            // the source has given its last byte
};

inline ByteReader StartReader(InputSource source, char* buffer, std::size_t capacity) {
  return ByteReader{source, buffer, capacity, 0, 0, false};
}

// Whether every byte in the buffer has been used.
inline bool ReaderEmpty(const ByteReader& reader) {
  return reader.Position == reader.Length;
}

// Moves the bytes not yet used to the front of the buffer and reads after
// them, at most `most` bytes; a read that gives no byte is the source's end
// (Ended). Returns the source's error number (0 for success).
int ReadMore(ByteReader& reader, std::size_t most = static_cast<std::size_t>(-1));
