// The load's buffered input.
#include "ULoadInput.h"

#include <algorithm>
#include <cstring>

namespace loadformats {

Fill FillInput(LoadInput& in, std::size_t most) {
  ByteReader& reader = in.Reader;
  if (reader.Ended) return Fill::Ended;
  if (reader.Position == 0 && reader.Length == reader.Capacity) return Fill::Full;
  if (reader.Position > 0) {
    // After "ab\ncd" is used up, q stops past the line feed and the column becomes 2; with no line
    // end there, the bytes used add to the old column.
    const char* q = reader.Buffer + reader.Position;
    while (q > reader.Buffer && q[-1] != '\n' && q[-1] != '\r') --q;
    in.FirstColumn = (q == reader.Buffer ? in.FirstColumn : 0) + (reader.Buffer + reader.Position - q);
  }
  // Counted before ReadMore moves the rest to the front, while Position still tells how many bytes
  // leave.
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
