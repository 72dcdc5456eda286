// The buffered byte writer's slow paths.
#include "UByteWriter.h"

// Empties the buffer into the sink, and carries a text too long for the remaining room across as
// many buffers as it needs.
int WritePending(ByteWriter& writer) {
  if (writer.Used == 0) return 0;
  const auto size = static_cast<std::int64_t>(writer.Used);
  // Cleared before the write, so that a call after a failure does not hand on the same bytes
  // again.
  writer.Used = 0;
  return writer.Sink.Write(writer.Sink.Context, writer.Buffer, size);
}

int PutBytesAcross(ByteWriter& writer, std::string_view text) {
  while (!text.empty()) {
    // A full buffer goes out only when more text needs room: with Capacity 8, Used 6 and 10 bytes,
    // one buffer is written and 8 bytes stay pending.
    if (writer.Used == writer.Capacity) {
      if (int status = WritePending(writer); status != 0) return status;
    }
    const std::size_t room = writer.Capacity - writer.Used;
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(writer.Buffer + writer.Used, text.data(), n);
    writer.Used += n;
    text.remove_prefix(n);
  }
  return 0;
}
