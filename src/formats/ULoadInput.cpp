// The load's buffered input.
#include "ULoadInput.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace loadformats {

namespace {

// The buffer twice as long, at most LoadLineLimit, with the bytes it holds.
void GrowInput(LoadInput& in) {
  ByteReader& reader = in.Reader;
  const std::size_t capacity = std::min(reader.Capacity * 2, LoadLineLimit);
  std::unique_ptr<char[]> storage(new char[capacity + ScanSlack]);
  // Copied before the move below frees the old buffer. The line feeds after Length are left
  // behind, as FillInput writes them anew after its read.
  std::memcpy(storage.get(), reader.Buffer, reader.Length);
  in.Storage = std::move(storage);
  reader.Buffer = in.Storage.get();
  reader.Capacity = capacity;
}

}  // namespace

// Any bytes held are dropped, and the slack stays unwritten until the caller or FillInput sets it.
void SizeInput(LoadInput& in, std::size_t capacity) {
  in.Storage.reset(new char[capacity + ScanSlack]);
  in.Reader.Buffer = in.Storage.get();
  in.Reader.Capacity = capacity;
  in.Reader.Position = 0;
  in.Reader.Length = 0;
}

Fill FillInput(LoadInput& in, std::size_t most) {
  ByteReader& reader = in.Reader;
  if (reader.Ended) return Fill::Ended;
  // With Position above 0, moving the rest to the front makes room, so only an unused full buffer
  // grows.
  if (reader.Position == 0 && reader.Length == reader.Capacity) {
    if (reader.Capacity >= LoadLineLimit) return Fill::Full;
    GrowInput(in);
  }
  if (reader.Position > 0) {
    const char* q = reader.Buffer + reader.Position;
    while (q > reader.Buffer && q[-1] != '\n' && q[-1] != '\r') --q;
    // With "ab\ncd" used up, the column becomes 2; with 40 bytes used and no line end, 40 is added
    // to it.
    in.FirstColumn = (q == reader.Buffer ? in.FirstColumn : 0) + (reader.Buffer + reader.Position - q);
  }
  // Counted before ReadMore, which changes Position.
  in.Moved += static_cast<std::int64_t>(reader.Position);
  const int status = ReadMore(reader, most);
  std::memset(reader.Buffer + reader.Length, '\n', ScanSlack);
  if (status != OsOk) {
    in.Status = status;
    reader.Ended = true;
    return Fill::Ended;
  }
  return reader.Ended ? Fill::Ended : Fill::More;
}

}  // namespace loadformats
