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
  Signal Round;
  Signal Pending;  // workers still reading the round
  // Published with HandOvers, read after it.
  const Stretch* Handed = nullptr;
  int HandedCount = 0;
  Signal HandOvers;
  Signal HandedOver;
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
  std::int64_t seen = 0;
  for (;;) {
    crew.Round.Await([&] { return crew.Round.Get() != seen || Stopping(crew); });
    if (Stopping(crew)) return;
    seen = crew.Round.Get();
    if (static_cast<int>(index) < crew.Count) ReadOne(crew, crew.Workers[index], crew.Jobs[index]);
    if (crew.Slices != nullptr) {
      Slice& part = crew.Slices[index + 1];
      if (part.Size > 0)
        part.Status = crew.At->ReadAt(crew.At->Context, part.Offset, part.At, part.Size, &part.Got);
    }
    crew.Pending.Add(-1);
  }
}

void HandRecords(ReadingCrew* team) {
  ReadingCrew& crew = *team;
  std::int64_t seen = 0;
  for (;;) {
    crew.HandOvers.Await([&] { return crew.HandOvers.Get() != seen || Stopping(crew); });
    if (Stopping(crew)) return;
    seen = crew.HandOvers.Get();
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
    crew.HandedOver.Set(seen);
  }
}

}  // namespace

void CrewEnd::operator()(ReadingCrew* crew) const {
  crew->Stop.store(true, std::memory_order_release);
  crew->Round.Add(1);
  crew->HandOvers.Add(1);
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
  crew.Pending.Set(static_cast<std::int64_t>(crew.Workers.size()));
  crew.Round.Add(1);
}

void FinishStretches(ReadingCrew& crew) {
  crew.Pending.Await([&] { return crew.Pending.Get() == 0; });
}

void AwaitHandOver(ReadingCrew& crew) {
  const std::int64_t last = crew.HandOvers.Get();
  crew.HandedOver.Await([&] { return crew.HandedOver.Get() == last; });
}

void HandOver(ReadingCrew& crew, const Stretch* stretches, int count) {
  AwaitHandOver(crew);
  crew.Handed = stretches;
  crew.HandedCount = count;
  crew.HandOvers.Add(1);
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
