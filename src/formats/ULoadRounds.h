// The load's reading by several threads. From a record's start on, the
// input is read in stretches of a fixed size by the work pipeline's workers, each
// stretch at its place in the input and by whichever worker is free (the
// first of a run by the calling thread, so that a run that stops there
// starts no worker), with a state of its own as a reader has it at a
// record's start: a stretch
// begins at the first cut (where one record ends and the next begins) after
// its place, and ends at the next one's. The calling thread takes the
// stretches in their order and hands their records to the sink, while the
// workers read on ahead; nobody waits for a whole round. A stretch read
// without a problem gives its records and its lines as the one thread would
// have given them; at one with any problem (or whose record numbers the
// stretches before it have already ended, or whose cut was not found) the
// run of stretches stops, and the one thread reads on from that stretch's start, so
// that every message is the one thread's. The input's last stretch is the
// one thread's too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "ULoadState.h"

namespace loadformats {

// A stretch, as a worker read it.
struct Stretch {
  std::int64_t Begin = 0;  // its first byte's place in the input, a cut
  std::int64_t End = 0;    // the next stretch's first byte, just after a line feed
  bool Cut = false;        // its bytes were read, and both its cuts found
  bool Good = false;       // read whole without a problem
  std::int64_t Lines = 0;  // line ends in it
  std::vector<StudentRecord> Records;
  // The runs of record numbers whose records it ended: first -> last.
  std::map<std::uint64_t, std::uint64_t> SeenNumbers;
};

struct ReadingCrew;
struct CrewEnd {
  void operator()(ReadingCrew* crew) const;
};
using CrewHandle = std::unique_ptr<ReadingCrew, CrewEnd>;

// A format's part: its first cut at or after `target` and before `last`, or
// nullptr; `from` starts a row or a line, and only matters when `target` is
// `from` itself.
using CutFinder = const char* (*)(const LoadState& s, const char* from, const char* target, const char* last);

// The workers, as many as s.Threads.Workers, each with a state of its own
// that `configure` gives the choices of `s` (a CSV header's columns); `read`
// reads a stretch to its end, `cut` finds its cuts. They read s.At with
// stretches of `stretch` bytes.
CrewHandle StartCrew(const LoadState& s, void (*configure)(LoadState& worker, const LoadState& s),
                     void (*read)(LoadState& worker), CutFinder cut, std::size_t stretch);
// Reads stretches from `place` on, a record's start, handing each to `take`
// in turn on the calling thread until it says false: the first by the
// calling thread, the others on the work pipeline. Returns once no worker
// lives.
void RunStretches(ReadingCrew& crew, std::int64_t place, const std::function<bool(const Stretch&)>& take);

struct Rounds {
  CrewHandle Crew;
  // The input before this place is read by one thread: where no cut was
  // found, or a stretch had to be read again.
  std::int64_t SerialUntil = 0;
  // Where the crew stopped last, a record's start (-1: nowhere).
  std::int64_t CutAt = -1;
};

// The one thread reads on from `place` in the input, a record's start, with
// an empty buffer.
inline void LeaveToOneThread(LoadState& s, std::int64_t place) {
  ByteReader& reader = s.In.Reader;
  reader.Position = 0;
  reader.Length = 0;
  // Even where the buffer held the input to its end: it is read again from here.
  reader.Ended = false;
  s.In.Moved = place;
  s.In.FirstColumn = 0;
  std::memset(reader.Buffer, '\n', ScanSlack);
  const int status = s.At.MoveTo(s.At.Context, place);
  if (status == OsOk) return;
  s.In.Status = status;
  reader.Ended = true;
}

// Reads stretches by the crew while the reader stands where the input may
// be cut: false when the one thread is to read on from where it stands (no
// crew read anything), true after the crew read some, or after the one
// thread read up to a cut to get there.
template <class Format>
bool ReadRounds(LoadState& s, Rounds& r) {
  LoadInput& in = s.In;
  ByteReader& reader = in.Reader;
  const std::int64_t here = in.Moved + static_cast<std::int64_t>(reader.Position);
  if (here < r.SerialUntil || !Format::CanStart(s)) return false;
  const std::size_t stretch = Format::StretchOf(s.Threads.Stretch);
  std::int64_t place = here;
  if (r.CutAt != here) {
    // The rows or lines before the first cut end the record the one thread
    // has open: it reads them, in place.
    const char* from = reader.Buffer + reader.Position;
    const char* first = Format::NextCut(s, from, from, reader.Buffer + reader.Length);
    if (first == nullptr) {
      r.SerialUntil = in.Moved + static_cast<std::int64_t>(reader.Length);
      return false;
    }
    place = in.Moved + (first - reader.Buffer);
    if (!Format::CatchUp(s, first) || in.Moved + static_cast<std::int64_t>(reader.Position) != place) {
      r.SerialUntil = std::max(place, in.Moved + static_cast<std::int64_t>(reader.Length));
      r.CutAt = -1;
      return true;
    }
  }
  if (!r.Crew) r.Crew = StartCrew(s, Format::Configure, Format::Read, Format::NextCut, stretch);
  const LoadSink& sink = s.Sink;
  RunStretches(*r.Crew, place, [&](const Stretch& t) {
    if (!t.Cut || !t.Good || t.Begin != place || !Format::Apply(s, t)) return false;
    s.Line += t.Lines;
    if (t.Records.empty()) {
    } else if (sink.Records != nullptr) {
      sink.Records(sink.Context, t.Records.data(), static_cast<std::int64_t>(t.Records.size()));
    } else {
      for (const StudentRecord& record : t.Records) sink.Record(sink.Context, record);
    }
    place = t.End;
    return true;
  });
  // The stretch from here on is the one thread's, and a stretch's worth after it.
  LeaveToOneThread(s, place);
  r.SerialUntil = place + static_cast<std::int64_t>(stretch) * 2;
  r.CutAt = place;
  return true;
}

// Reads the input to its end as ReadUnits does, by several threads where
// the input is a file on a disk and the machine has them.
template <class Format, class ReadUnit, class TooLong>
void ReadUnitsInRounds(LoadState& s, ReadUnit readUnit, TooLong tooLong) {
  if (s.Threads.Workers < 2 || s.At.ReadAt == nullptr || Format::StretchOf(s.Threads.Stretch) == 0) {
    ReadUnits(s, readUnit, tooLong);
    return;
  }
  Rounds rounds;
  ReadUnits(s, readUnit, tooLong, [&] { return ReadRounds<Format>(s, rounds); });
}

}  // namespace loadformats
