// The buffered byte reader.
#include "UByteReader.h"

#include <cstring>

// Refills the buffer with one read: the unused bytes slide to the front, the overlap calling for
// memmove, and new bytes land behind them.
int ReadMore(ByteReader& reader, std::size_t most) {
  if (reader.Position > 0) {
    std::memmove(reader.Buffer, reader.Buffer + reader.Position, reader.Length - reader.Position);
    reader.Length -= reader.Position;
    reader.Position = 0;
  }
  // With Capacity 8, Length 8 and Position 6, two bytes were kept and room is 6. Without any used
  // bytes room would be 0.
  const std::size_t room = reader.Capacity - reader.Length;
  std::int64_t got = 0;
  const int status = reader.Source.Read(reader.Source.Context, reader.Buffer + reader.Length,
                                        static_cast<std::int64_t>(most < room ? most : room), &got);
  if (status != 0) return status;
  if (got <= 0) {
    reader.Ended = true;
  } else {
    reader.Length += static_cast<std::size_t>(got);
  }
  return 0;
}
