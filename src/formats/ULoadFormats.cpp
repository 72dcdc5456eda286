// The load's reading of its input: the byte-order mark and the blanks before
// the first row or object, the format the first significant byte chooses,
// and the rows and objects, each read by its reader (UCsvReader,
// UJsonReader) once it lies in the buffer whole; a row or an object longer
// than the buffer is one problem.
#include "ULoadFormats.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "../base/UPipeline.h"
#include "UCsvReader.h"
#include "UJsonReader.h"
#include "ULoadState.h"

using namespace loadformats;

namespace {

// Skips the byte-order mark and the blanks and line ends before the first
// row or line; false at the end of the input.
bool SkipToFirstUnit(LoadState& s) {
  LoadInput& in = s.In;
  while (in.Reader.Length - in.Reader.Position < 3 && FillInput(in) == Fill::More) {
  }
  if (in.Reader.Length - in.Reader.Position >= 3 &&
      std::memcmp(in.Reader.Buffer + in.Reader.Position, "\xEF\xBB\xBF", 3) == 0)
    in.Reader.Position += 3;
  bool afterReturn = false;
  for (;;) {
    while (in.Reader.Position < in.Reader.Length) {
      const char c = in.Reader.Buffer[in.Reader.Position];
      if (c == '\n') {
        if (!afterReturn) ++s.Line;
      } else if (c == '\r') {
        ++s.Line;
      } else if (c != ' ' && c != '\t') {
        return true;
      }
      afterReturn = c == '\r';
      ++in.Reader.Position;
    }
    if (FillInput(in) != Fill::More) return false;
  }
}

}  // namespace

LoadThreads DefaultLoadThreads() {
  LoadThreads threads;
  threads.Workers = PipelineWorkers(10);
  threads.Stretch = std::size_t{64} << 10;
  threads.Window = std::size_t{8} << 10;
  return threads;
}

int ReadLoadInput(InputSource source, LoadFormat format, const LoadSink& sink, const LoadThreads& threads,
                  const InputAt& at) {
  auto s = std::make_unique<LoadState>();
  s->Sink = sink;
  s->Threads = threads;
  s->At = at;
  // A worker reads a stretch and the bytes after it into its buffer.
  s->Threads.Stretch = std::min(s->Threads.Stretch, LoadLineLimit / 2);
  s->Threads.Window = std::min(s->Threads.Window, s->Threads.Stretch / 2);
  SizeInput(s->In, FirstInputCapacity);
  s->In.Reader.Source = source;
  std::memset(s->In.Reader.Buffer, '\n', ScanSlack);
  StartCsv(*s);
  if (SkipToFirstUnit(*s)) {
    const char first = s->In.Reader.Buffer[s->In.Reader.Position];
    s->Format = format != LoadFormat::Detect   ? format
                : first == '{' || first == '[' ? LoadFormat::Json
                                               : LoadFormat::Csv;
    if (s->Format == LoadFormat::Json) {
      ReadJsonInput(*s);
    } else {
      ReadCsvInput(*s);
    }
  }
  return s->In.Status;
}
