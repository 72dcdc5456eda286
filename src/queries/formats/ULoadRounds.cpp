// The crew that reads the stretches of a round at once, and the thread
// that hands the records of a round read to the sink while the next one is
// read. Between two rounds they wait for the next one.
#include "ULoadRounds.h"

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

}  // namespace

struct ReadingCrew {
  void (*Read)(LoadState& worker) = nullptr;
  LoadSink Sink{};
  std::vector<Worker> Workers;
  std::vector<std::thread> Threads;  // a worker's each, then the hand-over's
  // Published with Round, read after it.
  Stretch* Jobs = nullptr;
  int Count = 0;
  Slice* Slices = nullptr;
  const InputAt* At = nullptr;
  std::atomic<std::uint64_t> Round{0};
  std::atomic<int> Pending{0};  // workers still reading the round
  // Published with HandOvers, read after it.
  const Stretch* Handed = nullptr;
  int HandedCount = 0;
  std::atomic<std::uint64_t> HandOvers{0};
  std::atomic<std::uint64_t> HandedOver{0};
  std::atomic<bool> Stop{false};
};

namespace {

void ReadOne(ReadingCrew& crew, Worker& worker, Stretch& job) {
  LoadState& w = *worker.State;
  const auto size = static_cast<std::size_t>(job.End - job.Begin);
  // The worker only reads the round's bytes: an ended reader never reads
  // more into its buffer, nor moves it, nor marks its end.
  w.In.Reader = ByteReader{InputSource{}, const_cast<char*>(job.Begin), size, 0, size, true};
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
  job.Records.clear();
  crew.Read(w);
  job.Good = worker.Problems == 0 && w.In.Status == OsOk;
  job.Lines = w.Line - 1;
  job.Reader = &w;
}

bool Stopping(const ReadingCrew& crew) {
  return crew.Stop.load(std::memory_order_acquire);
}

void Work(ReadingCrew* team, std::size_t index) {
  ReadingCrew& crew = *team;
  std::uint64_t seen = 0;
  for (;;) {
    Await(crew.Round, [&] { return crew.Round.load(std::memory_order_acquire) != seen || Stopping(crew); });
    if (Stopping(crew)) return;
    seen = crew.Round.load(std::memory_order_acquire);
    if (static_cast<int>(index) < crew.Count) ReadOne(crew, crew.Workers[index], crew.Jobs[index]);
    if (crew.Slices != nullptr) {
      Slice& part = crew.Slices[index + 1];
      if (part.Size > 0)
        part.Status = crew.At->ReadAt(crew.At->Context, part.Offset, part.At, part.Size, &part.Got);
    }
    if (crew.Pending.fetch_sub(1, std::memory_order_acq_rel) == 1) crew.Pending.notify_all();
  }
}

void HandRecords(ReadingCrew* team) {
  ReadingCrew& crew = *team;
  std::uint64_t seen = 0;
  for (;;) {
    Await(crew.HandOvers,
          [&] { return crew.HandOvers.load(std::memory_order_acquire) != seen || Stopping(crew); });
    if (Stopping(crew)) return;
    seen = crew.HandOvers.load(std::memory_order_acquire);
    const LoadSink& sink = crew.Sink;
    for (int i = 0; i < crew.HandedCount; ++i) {
      const std::vector<StudentRecord>& records = crew.Handed[i].Records;
      if (records.empty()) continue;
      if (sink.Records != nullptr) {
        sink.Records(sink.Context, records.data(), static_cast<std::int64_t>(records.size()));
      } else {
        for (const StudentRecord& record : records) sink.Record(sink.Context, record);
      }
    }
    crew.HandedOver.store(seen, std::memory_order_release);
    crew.HandedOver.notify_all();
  }
}

}  // namespace

void CrewEnd::operator()(ReadingCrew* crew) const {
  crew->Stop.store(true, std::memory_order_release);
  crew->Round.fetch_add(1, std::memory_order_acq_rel);
  crew->Round.notify_all();
  crew->HandOvers.fetch_add(1, std::memory_order_acq_rel);
  crew->HandOvers.notify_all();
  for (std::thread& thread : crew->Threads) thread.join();
  delete crew;
}

CrewHandle StartCrew(const LoadState& s, void (*configure)(LoadState& worker, const LoadState& s),
                     void (*read)(LoadState& worker)) {
  CrewHandle crew(new ReadingCrew);
  crew->Read = read;
  crew->Sink = s.Sink;
  crew->Workers.resize(static_cast<std::size_t>(s.Threads.Workers));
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
    crew->Threads.emplace_back(HandRecords, crew.get());
  } catch (const std::exception&) {
    return CrewHandle{};
  }
  return crew;
}

std::size_t WorkerCount(const ReadingCrew& crew) {
  return crew.Workers.size();
}

void StartStretches(ReadingCrew& crew, Stretch* stretches, int count, Slice* slices, const InputAt* at) {
  crew.Jobs = stretches;
  crew.Count = count;
  crew.Slices = slices;
  crew.At = at;
  crew.Pending.store(static_cast<int>(crew.Workers.size()), std::memory_order_relaxed);
  crew.Round.fetch_add(1, std::memory_order_acq_rel);
  crew.Round.notify_all();
}

void FinishStretches(ReadingCrew& crew) {
  Await(crew.Pending, [&] { return crew.Pending.load(std::memory_order_acquire) == 0; });
}

void AwaitHandOver(ReadingCrew& crew) {
  const std::uint64_t last = crew.HandOvers.load(std::memory_order_relaxed);
  Await(crew.HandedOver, [&] { return crew.HandedOver.load(std::memory_order_acquire) == last; });
}

void HandOver(ReadingCrew& crew, const Stretch* stretches, int count) {
  AwaitHandOver(crew);
  crew.Handed = stretches;
  crew.HandedCount = count;
  crew.HandOvers.fetch_add(1, std::memory_order_acq_rel);
  crew.HandOvers.notify_all();
}

std::size_t ReadAhead(LoadInput& in, char* at, std::size_t want) {
  ByteReader& reader = in.Reader;
  std::size_t got = 0;
  while (got < want && !reader.Ended) {
    std::int64_t n = 0;
    const int status =
        reader.Source.Read(reader.Source.Context, at + got, static_cast<std::int64_t>(want - got), &n);
    if (status != OsOk) {
      in.Status = status;
      reader.Ended = true;
    } else if (n <= 0) {
      reader.Ended = true;
    } else {
      got += static_cast<std::size_t>(n);
    }
  }
  return got;
}

}  // namespace loadformats
