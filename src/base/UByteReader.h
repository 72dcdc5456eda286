// The program's one buffered byte reader: bytes come from a source into a
// buffer a large chunk at a time and are used from there. The console, the
// text files and the load's input are each one, with a source of their own
// (a descriptor, a terminal that converts, a string in a test) and a buffer
// of their own size.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a reader's bytes come from. The dialogue's is standard input (or, in
// tests and fuzz targets, memory); the text files and the load's input have
// their own.
struct InputSource {
  // Fills up to `capacity` bytes; *got 0 is the end of input. Returns an error
  // number (0 for success).
  int (*Read)(void* context, char* buffer, std::int64_t capacity, std::int64_t* got);
  void* Context;
  // A terminal, where a person types: an answer that is no number is refused
  // and asked again under the same prompt instead of ending the program, and
  // so is a number outside what its question takes (AskIntegerWithin).
  bool IsTerminal = false;
  // A terminal's end of input is a key (Ctrl+D) and the source reads on
  // after it: a person may leave a command there (see LetAnswersAbandon).
  bool EndIsAKey = false;
};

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
