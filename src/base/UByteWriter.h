// The program's one buffered byte writer: bytes are pending in a buffer and
// handed on to a sink a full buffer at a time. The console, the text files
// and the queries' output are each one, with a sink of their own (a
// descriptor, a terminal that converts, a string in a test).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Where a writer hands its bytes: Write returns an error number (0 for
// success) after taking all `size` bytes or failing.
struct OutputSink {
  int (*Write)(void* context, const char* data, std::int64_t size);
  void* Context;
  bool DeliverEveryShow;  // a terminal: nothing a show puts stays pending
};

struct ByteWriter {
  OutputSink Sink;
  char* Buffer;  // the caller's, Capacity bytes
  std::size_t Capacity;
  std::size_t Used;
};

inline ByteWriter StartWriter(OutputSink sink, char* buffer, std::size_t capacity) {
  return ByteWriter{sink, buffer, capacity, 0};
}

// Hands on what is pending; returns the sink's error number. Nothing stays pending
// either way.
int WritePending(ByteWriter& writer);

// Adds `text` to what is pending, handing on every buffer it fills. Returns the error number
// of a failed hand-on (the rest of `text` is then not pending).
int PutBytesAcross(ByteWriter& writer, std::string_view text);
inline int PutBytes(ByteWriter& writer, std::string_view text) {
  if (text.size() > writer.Capacity - writer.Used) return PutBytesAcross(writer, text);
  std::memcpy(writer.Buffer + writer.Used, text.data(), text.size());
  writer.Used += text.size();
  return 0;
}

// Composes a text of at most Limit bytes straight into the buffer when it
// has the room, and otherwise aside, then pending like any text, so that the
// bytes are handed on in full buffers either way. `compose(out)` writes the
// text at `out` and returns its end.
template <std::size_t Limit, class Compose>
int PutComposed(ByteWriter& writer, Compose compose) {
  if (writer.Capacity - writer.Used >= Limit) {
    writer.Used = static_cast<std::size_t>(compose(writer.Buffer + writer.Used) - writer.Buffer);
    return 0;
  }
  char scratch[Limit];
  const char* end = compose(scratch);
  return PutBytesAcross(writer, std::string_view(scratch, static_cast<std::size_t>(end - scratch)));
}

// The last byte pending, or `none` when nothing is.
inline char LastPending(const ByteWriter& writer, char none) {
  return writer.Used > 0 ? writer.Buffer[writer.Used - 1] : none;
}
