// The crew that reads the stretches of the input ahead of the calling
// thread: each worker takes the next stretch not taken, reads its bytes at
// their place, finds its cuts and reads its records into a slot of its own,
// as long as the caller is done with the stretch that the slot held before.
#include "ULoadRounds.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "../../dialogue/UAwait.h"

namespace loadformats {

namespace {

struct Worker {
  std::unique_ptr<LoadState> State = std::make_unique<LoadState>();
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

// A thread that waits for a stretch, or for a slot to read one into, looks
// again this many times (a few times as long as a stretch takes to read)
// before it sleeps: a wake-up costs the waker more than the rest of its
// work on a stretch.
constexpr int StretchSpins = 1 << 18;

}  // namespace

struct ReadingCrew {
  void (*Read)(LoadState& worker) = nullptr;
  CutFinder Cut = nullptr;
  InputAt At;
  std::int64_t Size = 0;    // of a stretch
  std::int64_t Window = 0;  // how far past a stretch's size its end's cut is looked for
  std::vector<Worker> Workers;
  std::vector<std::thread> Threads;
  // Stretch number n is read into slot n % Slots.size() once the slot's
  // Free is n, and the slot's Made is n + 1 once it is: each waiter waits
  // on a slot of its own.
  std::vector<Stretch> Slots;
  std::unique_ptr<Signal[]> Free;
  std::unique_ptr<Signal[]> Made;
  // Published with Run, read after it: the stretch number that starts at
  // Base, a record's start.
  std::int64_t First = 0;
  std::int64_t Base = 0;
  std::atomic<std::int64_t> Next{0};  // the next stretch a worker takes
  std::int64_t Taken = 0;             // the caller's next stretch
  Signal Run;
  Signal Reading;  // workers not yet stopped
  std::atomic<bool> Stopping{false};
  std::atomic<bool> Quit{false};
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

bool Stopping(const ReadingCrew& crew) {
  return crew.Stopping.load(std::memory_order_acquire);
}

void Work(ReadingCrew* team, std::size_t index) {
  ReadingCrew& crew = *team;
  Worker& worker = crew.Workers[index];
  const auto slots = static_cast<std::int64_t>(crew.Slots.size());
  std::int64_t seen = 0;
  for (;;) {
    crew.Run.Await([&] { return crew.Run.Get() != seen; }, 0);
    seen = crew.Run.Get();
    if (crew.Quit.load(std::memory_order_acquire)) return;
    for (;;) {
      const std::int64_t n = crew.Next.fetch_add(1, std::memory_order_relaxed);
      // Its slot is free once the caller is done with the stretch before in it.
      const auto slot = static_cast<std::size_t>(n % slots);
      Signal& free = crew.Free[slot];
      free.Await([&] { return free.Get() >= n || Stopping(crew); }, StretchSpins, false);
      if (Stopping(crew)) break;
      ReadStretch(crew, worker, crew.Slots[slot], n - crew.First);
      crew.Made[slot].Set(n + 1);
    }
    crew.Reading.Add(-1);
  }
}

}  // namespace

void CrewEnd::operator()(ReadingCrew* crew) const {
  crew->Quit.store(true, std::memory_order_release);
  crew->Run.Add(1);
  for (std::thread& thread : crew->Threads) thread.join();
  delete crew;
}

CrewHandle StartCrew(const LoadState& s, void (*configure)(LoadState& worker, const LoadState& s),
                     void (*read)(LoadState& worker), CutFinder cut, std::size_t stretch) {
  CrewHandle crew(new ReadingCrew);
  crew->Read = read;
  crew->Cut = cut;
  crew->At = s.At;
  crew->Window = static_cast<std::int64_t>(std::min(s.Threads.Window, stretch / 2));
  crew->Size = static_cast<std::int64_t>(stretch);
  crew->Workers.resize(static_cast<std::size_t>(s.Threads.Workers));
  // Two stretches a worker: one read ahead while the caller takes the other.
  crew->Slots.resize(crew->Workers.size() * 2);
  // Room for a stretch's records, made here once: a worker's growing of a
  // slot's records would leave its memory with that worker's own heap.
  for (Stretch& slot : crew->Slots) slot.Records.reserve(stretch / 512 + 16);
  crew->Free = std::make_unique<Signal[]>(crew->Slots.size());
  crew->Made = std::make_unique<Signal[]>(crew->Slots.size());
  for (Worker& worker : crew->Workers) {
    LoadState& w = *worker.State;
    w.Sink = LoadSink{KeepRecord, CountProblem, &worker};
    w.Format = s.Format;
    w.Threads = LoadThreads{};
    configure(w, s);
  }
  // A system that gives no more threads (a limit of processes, no memory)
  // leaves the input to one thread: the threads made so far end with the
  // crew.
  try {
    for (std::size_t i = 0; i < crew->Workers.size(); ++i) crew->Threads.emplace_back(Work, crew.get(), i);
  } catch (const std::exception&) {
    return CrewHandle{};
  }
  return crew;
}

void StartStretches(ReadingCrew& crew, std::int64_t place) {
  // Every worker has stopped: the numbers taken so far are done with.
  crew.First = crew.Next.load(std::memory_order_relaxed);
  crew.Base = place;
  crew.Taken = crew.First;
  crew.Stopping.store(false, std::memory_order_release);
  const auto slots = static_cast<std::int64_t>(crew.Slots.size());
  for (std::int64_t n = crew.First; n < crew.First + slots; ++n) crew.Free[n % slots].Set(n);
  crew.Reading.Set(static_cast<std::int64_t>(crew.Workers.size()));
  crew.Run.Add(1);
}

const Stretch& NextStretch(ReadingCrew& crew) {
  const auto slots = static_cast<std::int64_t>(crew.Slots.size());
  const std::int64_t n = crew.Taken++;
  // Done with the one before: its slot takes the stretch a round of slots on.
  if (n > crew.First) crew.Free[(n - 1) % slots].Set(n - 1 + slots);
  Signal& made = crew.Made[n % slots];
  made.Await([&] { return made.Get() == n + 1; }, StretchSpins, false);
  return crew.Slots[static_cast<std::size_t>(n % slots)];
}

void StopStretches(ReadingCrew& crew) {
  crew.Stopping.store(true, std::memory_order_release);
  for (std::size_t slot = 0; slot < crew.Slots.size(); ++slot) crew.Free[slot].Wake();
  crew.Reading.Await([&] { return crew.Reading.Get() == 0; }, 0);
}

}  // namespace loadformats
