// The load's reading by several threads. The input is read a round at a
// time; a round is cut where one record ends and the next begins, and each
// stretch between two cuts is read by a worker of its own, from the state a
// reader has at a record's start. Meanwhile the calling thread reads the
// next round into the other half of the buffer, and the records of the
// round before go to the sink from a thread of their own. A stretch read
// without a problem gives its records and its lines as the one thread would
// have given them; one with any problem (or whose record numbers the
// stretches before it have already ended) is read again by the one thread
// from its start, so that every message is the one thread's, and so is the
// rest of that round.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ULoadState.h"

namespace loadformats {

// One worker's part of a round, and what its reading found.
struct Stretch {
  const char* Begin = nullptr;
  const char* End = nullptr;  // just after a line feed
  bool Good = false;          // read whole without a problem
  std::int64_t Lines = 0;     // line ends in it
  std::vector<StudentRecord> Records;
  const LoadState* Reader = nullptr;  // the worker's state once it was read
};

struct ReadingCrew;
struct CrewEnd {
  void operator()(ReadingCrew* crew) const;
};
using CrewHandle = std::unique_ptr<ReadingCrew, CrewEnd>;

// The workers, as many as s.Threads.Workers, each with a state of its own
// that `configure` gives the choices of `s` (a CSV header's columns); `read`
// reads a stretch to its end. And the thread that hands records to s.Sink.
// No crew when the system gives no threads.
CrewHandle StartCrew(const LoadState& s, void (*configure)(LoadState& worker, const LoadState& s),
                     void (*read)(LoadState& worker));
// A part of the next round, read at its place by a thread of the crew.
struct Slice {
  char* At = nullptr;
  std::int64_t Offset = 0;  // in the input
  std::int64_t Size = 0;
  std::int64_t Got = 0;
  int Status = 0;
};

// The workers of the crew.
std::size_t WorkerCount(const ReadingCrew& crew);
// Starts the reading of stretches[0..count), one a worker; then each
// worker i reads slices[i + 1] through `at`, when slices are given (the
// caller reads slices[0]).
void StartStretches(ReadingCrew& crew, Stretch* stretches, int count, Slice* slices = nullptr,
                    const InputAt* at = nullptr);
// Waits until every stretch started is read.
void FinishStretches(ReadingCrew& crew);
// Hands the records of stretches[0..count) to the sink, in their order,
// once the records handed over before have gone; the stretches must stay
// as they are until AwaitHandOver.
void HandOver(ReadingCrew& crew, const Stretch* stretches, int count);
// Waits until every record handed over has gone to the sink. No other call
// of the sink may come before it.
void AwaitHandOver(ReadingCrew& crew);

struct Rounds {
  CrewHandle Crew;
  std::vector<Stretch> Stretches[2];  // a round's, and the round's before it
  std::vector<const char*> Cuts;
  std::vector<char> Spare;  // the next round's bytes, while a stretch is read again
  std::vector<Slice> Slices;
  // The input before this place is read by one thread: where no cut was
  // found, or a stretch had to be read again.
  std::int64_t SerialUntil = 0;
  // Where the last round ended, a record's start (-1: nowhere).
  std::int64_t CutAt = -1;
};

// Reads up to `want` bytes at `at`, in as many requests as it takes: the
// bytes it got. An error ends the input (in.Status).
std::size_t ReadAhead(LoadInput& in, char* at, std::size_t want);

// The last cut before `end`: looked for from a little way back, then from
// further back, down to `from`; nullptr when there is none.
template <class Format>
const char* LastCut(const LoadState& s, const char* from, const char* end) {
  for (std::size_t window = std::size_t{16} << 10;; window *= 4) {
    const char* start = static_cast<std::size_t>(end - from) > window ? end - window : from;
    const char* found = nullptr;
    for (const char* c = Format::NextCut(s, from, start, end); c != nullptr;
         c = Format::NextCut(s, from, c + 1, end)) {
      found = c;
    }
    if (found != nullptr || start == from) return found;
  }
}

// The cuts of [from, end) into r.Cuts, at most `most` stretches of at least
// `least` bytes: false when there are fewer than two. `atCut`: `from` is a
// record's start itself. A format's NextCut(s, from, target, last) gives its
// first cut at or after `target` and before `last`, or nullptr; `from`
// starts a row or a line.
template <class Format>
bool CutRound(const LoadState& s, Rounds& r, const char* from, const char* end, bool atCut, int most,
              std::size_t least) {
  const char* last = LastCut<Format>(s, from, end);
  if (last == nullptr) return false;
  const char* first = atCut ? from : Format::NextCut(s, from, from, last);
  if (first == nullptr) return false;
  const auto span = static_cast<std::size_t>(last - first);
  const int count = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(most), span / std::max<std::size_t>(least, 1)));
  if (count < 2) return false;
  r.Cuts.assign(1, first);
  for (int i = 1; i < count; ++i) {
    const char* target = std::max(r.Cuts.back() + 1, first + span * static_cast<std::size_t>(i) / count);
    const char* cut = Format::NextCut(s, from, target, last);
    if (cut == nullptr) break;
    r.Cuts.push_back(cut);
  }
  r.Cuts.push_back(last);
  return true;
}

// Gives the one thread the bytes from `from` on: those of [from, end) in
// the buffer, then `more` bytes at `next`, all at the buffer's front.
// `fromPlace` is where `from` stands in the input, `column` its column.
inline void LeaveToOneThread(LoadState& s, Rounds& r, const char* from, const char* end, const char* next,
                             std::size_t more, std::int64_t fromPlace, std::int64_t column) {
  ByteReader& reader = s.In.Reader;
  char* front = reader.Buffer;
  const auto size = static_cast<std::size_t>(end - from);
  if (more > 0 && next < from) {
    // The next bytes lie before these: kept aside while these move.
    r.Spare.assign(next, next + more);
    next = r.Spare.data();
  }
  std::memmove(front, from, size);
  if (more > 0) std::memmove(front + size, next, more);
  reader.Position = 0;
  reader.Length = size + more;
  s.In.Moved = fromPlace;
  s.In.FirstColumn = column;
  std::memset(front + reader.Length, '\n', ScanSlack);
  r.Spare.clear();
  r.Spare.shrink_to_fit();
}

// After the rounds read the source at places of their own, its next read
// starts after what they read.
inline void MoveSource(LoadState& s, std::int64_t offset) {
  const int status = s.At.MoveTo(s.At.Context, offset);
  if (status == OsOk) return;
  s.In.Status = status;
  s.In.Reader.Ended = true;
}

// Reads rounds while the reader stands where the input may be cut: false
// when the one thread is to read on from where it stands, true after the
// rounds, when it is to read on from the buffer's front.
template <class Format>
bool ReadRounds(LoadState& s, Rounds& r) {
  LoadInput& in = s.In;
  ByteReader& reader = in.Reader;
  const std::int64_t here = in.Moved + static_cast<std::int64_t>(reader.Position);
  if (here < r.SerialUntil || !Format::CanStart(s)) return false;
  const std::size_t round = Format::RoundOf(s.Threads.Round);
  const std::size_t pending = reader.Length - reader.Position;
  if (pending > round) {
    r.SerialUntil = in.Moved + static_cast<std::int64_t>(reader.Length);
    return false;
  }
  // Two halves: a round is cut and read in one while the next comes into
  // the other, after the bytes that the last cut left of the first.
  char* const front = reader.Buffer;
  char* const halves[2] = {front, front + round + ScanSlack};
  // The column of the first byte, as FillInput works it out.
  const char* lineStart = front + reader.Position;
  while (lineStart > front && !IsLineEnd(lineStart[-1])) --lineStart;
  const std::int64_t column =
      (lineStart == front ? in.FirstColumn : 0) + (front + reader.Position - lineStart);
  std::memmove(front, front + reader.Position, pending);
  std::int64_t place = here;  // of the half's first byte in the input
  std::size_t size = pending + ReadAhead(in, front + pending, round - pending);
  std::memset(front + size, '\n', ScanSlack);
  std::int64_t streamEnd = place + static_cast<std::int64_t>(size);  // where the source goes on
  bool usedAt = false;  // the source was read at places of its own
  int half = 0;
  bool atCut = r.CutAt == here;
  bool handed = false;  // records are on their way to the sink
  for (int k = 0;; ++k) {
    const char* from = halves[half];
    const char* end = from + size;
    const auto stop = [&](const char* at) {
      if (handed) AwaitHandOver(*r.Crew);
      LeaveToOneThread(s, r, at, end, nullptr, 0, place + (at - from), k == 0 ? column : 0);
      if (usedAt) MoveSource(s, streamEnd);
      r.SerialUntil = place + static_cast<std::int64_t>(size);
      r.CutAt = atCut && at == from ? place : -1;
      return true;
    };
    if (!CutRound<Format>(s, r, from, end, atCut, s.Threads.Workers, s.Threads.Stretch)) return stop(from);
    if (!atCut) {
      // The rows or lines before the first cut end the record the one
      // thread has open: it reads them, in place.
      reader.Position = 0;
      reader.Length = size;
      if (half != 0) std::memmove(front, from, size);
      std::memset(front + size, '\n', ScanSlack);
      in.Moved = place;
      in.FirstColumn = column;
      half = 0;
      const char* first = front + (r.Cuts.front() - from);
      if (!Format::CatchUp(s, first)) {
        r.SerialUntil = place + static_cast<std::int64_t>(size);
        r.CutAt = -1;
        return true;
      }
      for (const char*& cut : r.Cuts) cut = front + (cut - from);
      from = front;
      end = front + size;
    }
    if (!r.Crew) r.Crew = StartCrew(s, Format::Configure, Format::Read);
    if (!r.Crew) {
      // No threads to be had (only ever before the first round): one
      // thread reads on from here, the reader as the catch-up left it.
      if (atCut) stop(from);
      r.SerialUntil = std::numeric_limits<std::int64_t>::max();
      r.CutAt = -1;
      return true;
    }
    std::vector<Stretch>& stretches = r.Stretches[k % 2];
    const int count = static_cast<int>(r.Cuts.size()) - 1;
    if (stretches.size() < static_cast<std::size_t>(count)) stretches.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      stretches[i].Begin = r.Cuts[i];
      stretches[i].End = r.Cuts[i + 1];
    }
    // The next round: what the last cut leaves, then the bytes after it,
    // read while the workers read this one (and by them, after it, when the
    // input can be read at places of its own).
    const char* last = r.Cuts.back();
    char* next = halves[1 - half];
    const auto left = static_cast<std::size_t>(end - last);
    const std::size_t want = round - left;
    std::size_t nextSize = left;
    if (s.At.ReadAt != nullptr && !reader.Ended && want > 0) {
      const std::size_t parts = WorkerCount(*r.Crew) + 1;
      r.Slices.assign(parts, Slice{});
      for (std::size_t i = 0; i < parts; ++i) {
        const std::size_t begin = want * i / parts;
        const std::size_t stop = want * (i + 1) / parts;
        r.Slices[i] = Slice{next + left + begin, streamEnd + static_cast<std::int64_t>(begin),
                            static_cast<std::int64_t>(stop - begin), 0, 0};
      }
      StartStretches(*r.Crew, stretches.data(), count, r.Slices.data(), &s.At);
      std::memcpy(next, last, left);
      Slice& mine = r.Slices[0];
      mine.Status = s.At.ReadAt(s.At.Context, mine.Offset, mine.At, mine.Size, &mine.Got);
      FinishStretches(*r.Crew);
      // The bytes up to the first part that came short; an error ends the input.
      for (const Slice& part : r.Slices) {
        nextSize += static_cast<std::size_t>(part.Got);
        if (part.Status != OsOk) {
          in.Status = part.Status;
          reader.Ended = true;
          break;
        }
        if (part.Got < part.Size) {
          reader.Ended = true;
          break;
        }
      }
      usedAt = true;
    } else {
      StartStretches(*r.Crew, stretches.data(), count);
      std::memcpy(next, last, left);
      nextSize += ReadAhead(in, next + left, want);
      FinishStretches(*r.Crew);
    }
    streamEnd += static_cast<std::int64_t>(nextSize - left);
    std::memset(next + nextSize, '\n', ScanSlack);
    for (int i = 0; i < count; ++i) {
      const Stretch& t = stretches[static_cast<std::size_t>(i)];
      if (t.Good && Format::Apply(s, t)) {
        s.Line += t.Lines;
        continue;
      }
      // Read again by the one thread from its start, to the round's end
      // and on; the records of the stretches before it go first.
      if (i > 0) HandOver(*r.Crew, stretches.data(), i);
      if (handed || i > 0) AwaitHandOver(*r.Crew);
      LeaveToOneThread(s, r, t.Begin, last, next, nextSize, place + (t.Begin - from), 0);
      if (usedAt) MoveSource(s, streamEnd);
      r.SerialUntil = place + (last - from);
      r.CutAt = -1;
      return true;
    }
    HandOver(*r.Crew, stretches.data(), count);
    handed = true;
    place += last - from;
    half = 1 - half;
    size = nextSize;
    atCut = true;
    if (size == 0) {
      AwaitHandOver(*r.Crew);
      LeaveToOneThread(s, r, halves[half], halves[half], nullptr, 0, place, 0);
      if (usedAt) MoveSource(s, streamEnd);
      r.CutAt = place;
      return true;
    }
  }
}

// Reads the input to its end as ReadUnits does, in rounds by several
// threads where the input is a file on a disk and the machine has them.
template <class Format, class ReadUnit, class TooLong>
void ReadUnitsInRounds(LoadState& s, ReadUnit readUnit, TooLong tooLong) {
  if (s.Threads.Workers < 2 || s.At.ReadAt == nullptr) {
    ReadUnits(s, readUnit, tooLong);
    return;
  }
  Rounds rounds;
  ReadUnits(s, readUnit, tooLong, [&] { return ReadRounds<Format>(s, rounds); });
}

}  // namespace loadformats
