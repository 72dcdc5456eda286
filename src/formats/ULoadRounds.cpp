// The stretches of the input read ahead of the calling thread, an ordered
// map of the work pipeline: a worker reads a stretch's bytes at their place,
// finds its cuts and reads its records into the stretch's slot, once the
// caller is done with the stretch that the slot held before.
#include "ULoadRounds.h"

#include <algorithm>
#include <limits>

#include "../base/UPipeline.h"

namespace loadformats {

namespace {

struct Worker {
  std::unique_ptr<LoadState> State;  // made when the worker is first wanted
  Stretch* Job = nullptr;
  std::int64_t Problems = 0;
};

void KeepRecord(void* context, const StudentRecord& record) {
  static_cast<Worker*>(context)->Job->Records.push_back(record);
}

// A problem only tells that the stretch is to be read again: the one
// thread tells it then.
void CountProblem(void* context, std::int64_t, std::string_view) {
  ++static_cast<Worker*>(context)->Problems;
}

}  // namespace

struct ReadingCrew {
  void (*Read)(LoadState& worker) = nullptr;
  CutFinder Cut = nullptr;
  InputAt At;
  std::int64_t Size = 0;    // of a stretch
  std::int64_t Window = 0;  // how far past a stretch's size its end's cut is looked for
  std::int64_t Base = 0;    // where the run's first stretch starts, a record's start
  std::vector<Worker> Workers;
  // Stretch n of a run is read into slot n % Slots.size().
  std::vector<Stretch> Slots;
  // What the workers' states are made from; the first worker and slot are
  // made with the crew, the others for the first run that gets past its
  // first stretch.
  const LoadState* Caller = nullptr;
  void (*Configure)(LoadState& worker, const LoadState& s) = nullptr;
  bool Whole = false;
};

namespace {

void ReadOne(ReadingCrew& crew, Worker& worker, Stretch& job, const char* begin, const char* end) {
  LoadState& w = *worker.State;
  const auto size = static_cast<std::size_t>(end - begin);
  // The worker only reads the stretch's bytes: an ended reader never reads
  // more into its buffer, nor moves it, nor marks its end.
  w.In.Reader = ByteReader{InputSource{}, const_cast<char*>(begin), size, 0, size, true};
  w.In.Status = OsOk;
  w.In.FirstColumn = 0;
  w.In.Moved = 0;
  w.Line = 1;
  w.ProblemCount = 0;
  w.Deferring = false;
  w.Deferred.clear();
  w.Current.Open = false;
  w.Current.Bad = false;
  w.SeenNumbers.clear();
  w.AfterReturn = false;
  w.JsonResync = false;
  worker.Job = &job;
  worker.Problems = 0;
  crew.Read(w);
  job.Good = worker.Problems == 0 && w.In.Status == OsOk;
  job.Lines = w.Line - 1;
  job.SeenNumbers.swap(w.SeenNumbers);
}

// Stretch number n of the run (n from 0) lies from the first cut at or
// after Base + n * Size to the first one at or after Base + (n + 1) *
// Size, each looked for within Window bytes; the first one starts at Base.
// Both cuts are found in the bytes that the two stretches around them read
// alike, so each stretch ends where the next begins.
void ReadStretch(ReadingCrew& crew, Worker& worker, Stretch& job, std::int64_t n) {
  LoadState& w = *worker.State;
  job.Cut = false;
  job.Good = false;
  job.Lines = 0;
  job.Records.clear();
  job.SeenNumbers.clear();
  const std::int64_t nominal = crew.Base + n * crew.Size;
  const std::int64_t from = n == 0 ? crew.Base : nominal - 1;
  const std::int64_t want = nominal + crew.Size + crew.Window - from;
  char* const bytes = w.In.Storage.get();
  std::int64_t got = 0;
  const int status = crew.At.ReadAt(crew.At.Context, from, bytes, want, &got);
  if (status != OsOk) return;
  std::memset(bytes + got, '\n', ScanSlack);
  const char* begin = bytes;
  if (n > 0) {
    if (got <= 1) return;
    begin = crew.Cut(w, bytes, bytes + 1, bytes + std::min(got, crew.Window + 1));
  }
  const char* target = bytes + (nominal + crew.Size - from);
  // A stretch that the input ends in is the one thread's.
  if (begin == nullptr || got <= target - bytes) return;
  const char* end = crew.Cut(w, bytes, target, bytes + got);
  if (end == nullptr) return;
  job.Begin = from + (begin - bytes);
  job.End = from + (end - bytes);
  job.Cut = true;
  ReadOne(crew, worker, job, begin, end);
}

}  // namespace

void CrewEnd::operator()(ReadingCrew* crew) const {
  delete crew;
}

namespace {

// Workers [0, workers) and slots [0, slots) made ready, on the calling
// thread. The caller's choices they copy (a CSV header's) stay as they are
// once the crew may start.
void MakeCrew(ReadingCrew& crew, std::size_t workers, std::size_t slots) {
  const LoadState& s = *crew.Caller;
  // Room for a stretch's records, made here once: a worker's growing of a
  // slot's records would leave its memory with that worker's own heap.
  for (std::size_t i = 0; i < slots; ++i) {
    crew.Slots[i].Records.reserve(static_cast<std::size_t>(crew.Size) / 512 + 16);
  }
  for (std::size_t i = 0; i < workers; ++i) {
    Worker& worker = crew.Workers[i];
    if (worker.State) continue;
    worker.State = std::make_unique<LoadState>();
    LoadState& w = *worker.State;
    // A stretch, the window after it and the byte before it (ReadStretch).
    SizeInput(w.In, static_cast<std::size_t>(crew.Size + crew.Window + 1));
    w.Sink = LoadSink{KeepRecord, CountProblem, &worker};
    w.Format = s.Format;
    w.Threads = LoadThreads{};
    crew.Configure(w, s);
  }
}

}  // namespace

CrewHandle StartCrew(const LoadState& s, void (*configure)(LoadState& worker, const LoadState& s),
                     void (*read)(LoadState& worker), CutFinder cut, std::size_t stretch) {
  CrewHandle crew(new ReadingCrew);
  crew->Read = read;
  crew->Cut = cut;
  crew->At = s.At;
  crew->Window = static_cast<std::int64_t>(std::min(s.Threads.Window, stretch / 2));
  crew->Size = static_cast<std::int64_t>(stretch);
  crew->Caller = &s;
  crew->Configure = configure;
  crew->Workers.resize(static_cast<std::size_t>(s.Threads.Workers));
  // 32 stretches read ahead (2 MiB of input), at least two a worker: the
  // caller takes them in order, and a worker slowed on one (a wake-up, a
  // page fault, a longer stretch) holds back only the slots behind it. With
  // two a worker, a load of 10^6 records on four processors took about a
  // fifth longer. Each slot holds a stretch's records, about 20 KiB of them.
  crew->Slots.resize(std::max<std::size_t>(crew->Workers.size() * 2, 32));
  MakeCrew(*crew, 1, 1);
  return crew;
}

void RunStretches(ReadingCrew& crew, std::int64_t place, const std::function<bool(const Stretch&)>& take) {
  // The run's first stretch is read by the calling thread: a run that ends
  // there (the input ends in it, or it has a problem, as the run after a
  // problem often does) starts no worker. The workers read on from its end.
  crew.Base = place;
  Stretch& first = crew.Slots[0];
  ReadStretch(crew, crew.Workers[0], first, 0);
  if (!take(first)) return;
  if (!crew.Whole) {
    MakeCrew(crew, crew.Workers.size(), crew.Slots.size());
    crew.Whole = true;
  }
  crew.Base = first.End;
  OrderedMap map;
  map.Workers = static_cast<int>(crew.Workers.size());
  map.Slots = static_cast<int>(crew.Slots.size());
  // As many as the input can have; the one it ends in stops the run.
  map.Chunks = std::numeric_limits<std::int64_t>::max() / std::max<std::int64_t>(crew.Size, 1) - 1;
  map.Work = [&crew](int worker, int slot, std::int64_t n) {
    ReadStretch(crew, crew.Workers[static_cast<std::size_t>(worker)],
                crew.Slots[static_cast<std::size_t>(slot)], n);
    return OsOk;
  };
  map.Take = [&crew, &take](int slot, std::int64_t, int status) {
    return status == OsOk && take(crew.Slots[static_cast<std::size_t>(slot)]);
  };
  RunOrderedMap(map);
}

}  // namespace loadformats
