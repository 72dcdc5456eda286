// The load's buffered input.
#include "ULoadInput.h"

#include <algorithm>
#include <cstring>

namespace loadformats {

Fill FillInput(LoadInput& in) {
  if (in.Ended) return Fill::Ended;
  if (in.Start > 0) {
    const char* q = in.Bytes.get() + in.Start;
    while (q > in.Bytes.get() && q[-1] != '\n' && q[-1] != '\r') --q;
    in.FirstColumn = (q == in.Bytes.get() ? in.FirstColumn : 0) + (in.Bytes.get() + in.Start - q);
    std::memmove(in.Bytes.get(), in.Bytes.get() + in.Start, in.End - in.Start);
    in.End -= in.Start;
    in.Start = 0;
    std::memset(in.Bytes.get() + in.End, '\n', ScanSlack);
  }
  if (in.End == LoadLineLimit) return Fill::Full;
  const std::size_t room = std::min(ReadPiece, LoadLineLimit - in.End);
  std::int64_t got = 0;
  const int status =
      in.Source.Read(in.Source.Context, in.Bytes.get() + in.End, static_cast<std::int64_t>(room), &got);
  if (status != OsOk) {
    in.Status = status;
    in.Ended = true;
    return Fill::Ended;
  }
  if (got <= 0) {
    in.Ended = true;
    return Fill::Ended;
  }
  in.End += static_cast<std::size_t>(got);
  std::memset(in.Bytes.get() + in.End, '\n', ScanSlack);
  return Fill::More;
}

}  // namespace loadformats
