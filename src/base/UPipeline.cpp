// The work pipeline's threads: started at a job's start and joined at its
// end, so that no worker outlives the job; one lock and two conditions a
// job, taken once a chunk, which is cheap beside a chunk's work (a window
// of records, a stretch of input).
#include "UPipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "../platform/UPlatform.h"

namespace {

std::atomic<int> LiveWorkers{0};

// The work of a worker or of the calling thread, its failure a status.
template <class Work>
int Guarded(const Work& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return OsNotEnoughMemory;
  } catch (const std::exception&) {
    return OsNotEnoughMemory;
  }
}

// The job's threads: started with every interrupting signal blocked on the
// calling thread, so that each starts with them blocked; joined at the end.
class Crew {
 public:
  template <class Body>
  void Start(int count, const Body& body) {
    OsHoldInterrupts();
    for (int i = 0; i < count; ++i) {
      try {
        LiveWorkers.fetch_add(1, std::memory_order_acq_rel);
        Threads.emplace_back([body, i] {
          OsBlockInterruptsOfThisThread();
          body(i);
        });
      } catch (const std::exception&) {
        // The system gives no more threads: those made do the job.
        LiveWorkers.fetch_sub(1, std::memory_order_acq_rel);
        break;
      }
    }
    OsReleaseInterrupts();
  }
  int Count() const { return static_cast<int>(Threads.size()); }
  void Join() {
    for (std::thread& thread : Threads) {
      thread.join();
      LiveWorkers.fetch_sub(1, std::memory_order_acq_rel);
    }
    Threads.clear();
  }
  ~Crew() { Join(); }

 private:
  std::vector<std::thread> Threads;
};

// Before it sleeps, a thread that waits gives its processor away a few
// times, looking again each time: chunks come some microseconds apart, and
// a sleep and a wake-up cost the system as much. Bounded, so that a worker
// with nothing to do soon sleeps.
constexpr int YieldsBeforeSleep = 32;

template <class Ready>
void Await(std::unique_lock<std::mutex>& hold, std::condition_variable& changed, const Ready& ready) {
  for (int i = 0; i < YieldsBeforeSleep && !ready(); ++i) {
    hold.unlock();
    std::this_thread::yield();
    hold.lock();
  }
  changed.wait(hold, ready);
}

struct MapState {
  const OrderedMap* Map = nullptr;
  int Slots = 1;
  std::mutex Lock;
  std::condition_variable SlotFree;  // workers wait for a free slot (or the end)
  std::condition_variable Made;      // the calling thread waits for its chunk
  std::int64_t Next = 0;             // the next chunk a worker takes
  std::int64_t Taken = 0;            // chunks the calling thread is done with
  std::vector<std::int64_t> Holds;   // a slot's chunk once made, -1 before
  std::vector<int> Status;
  bool Stop = false;
  bool CallerWaits = false;
};

void MapWorker(MapState& s, int worker) {
  const OrderedMap& map = *s.Map;
  std::unique_lock<std::mutex> hold(s.Lock);
  for (;;) {
    // Chunk n goes into the slot of chunk n - Slots, free once that is taken.
    Await(hold, s.SlotFree, [&] { return s.Stop || s.Next >= map.Chunks || s.Next < s.Taken + s.Slots; });
    if (s.Stop || s.Next >= map.Chunks) return;
    const std::int64_t chunk = s.Next++;
    const int slot = static_cast<int>(chunk % s.Slots);
    hold.unlock();
    const int status = Guarded([&] { return map.Work(worker, slot, chunk); });
    hold.lock();
    s.Holds[static_cast<std::size_t>(slot)] = chunk;
    s.Status[static_cast<std::size_t>(slot)] = status;
    if (s.CallerWaits && chunk == s.Taken) s.Made.notify_one();
  }
}

}  // namespace

int PipelineWorkers(int most) {
  const int processors = OsUsableProcessors();
  if (processors < 2 || most < 1) return 0;
  return std::min(processors, most);
}

int PipelineLiveWorkers() {
  return LiveWorkers.load(std::memory_order_acquire);
}

int OrderedMapSlots(const OrderedMap& map) {
  if (map.Slots > 0) return map.Slots;
  return std::max(1, 2 * map.Workers);
}

int RunOrderedMap(const OrderedMap& map) {
  const int slots = OrderedMapSlots(map);
  auto workers = static_cast<int>(std::min<std::int64_t>(map.Workers, map.Chunks));
  // The probe: the first chunks on the calling thread, their work timed.
  std::int64_t first = 0;
  if (workers > 0 && map.Probe > 0) {
    const std::int64_t probe = std::min<std::int64_t>(map.Probe, map.Chunks);
    // The quickest chunk of the probe: the first ones pay for memory
    // touched the first time, which the rest do not.
    auto quickest = std::chrono::steady_clock::duration::max();
    for (; first < probe; ++first) {
      const int slot = static_cast<int>(first % slots);
      const auto start = std::chrono::steady_clock::now();
      const int status = Guarded([&] { return map.Work(0, slot, first); });
      quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
      if (!map.Take(slot, first, status)) return 0;
    }
    if (std::chrono::duration_cast<std::chrono::nanoseconds>(quickest).count() < ChunkWorthWorkersNanoseconds)
      workers = 0;
    workers = static_cast<int>(std::min<std::int64_t>(workers, map.Chunks - first));
  }
  MapState s;
  s.Map = &map;
  s.Slots = slots;
  s.Next = first;
  s.Taken = first;
  s.Holds.assign(static_cast<std::size_t>(slots), -1);
  s.Status.assign(static_cast<std::size_t>(slots), OsOk);
  Crew crew;
  if (workers > 0) crew.Start(workers, [&s](int worker) { MapWorker(s, worker); });
  // Stops and joins the workers however the takes end (an exception too).
  struct Ending {
    MapState& S;
    Crew& C;
    ~Ending() {
      {
        std::lock_guard<std::mutex> hold(S.Lock);
        S.Stop = true;
      }
      S.SlotFree.notify_all();
      C.Join();
    }
  } ending{s, crew};
  const bool alone = crew.Count() == 0;
  for (std::int64_t chunk = first; chunk < map.Chunks; ++chunk) {
    const int slot = static_cast<int>(chunk % slots);
    int status = OsOk;
    if (alone) {
      status = Guarded([&] { return map.Work(0, slot, chunk); });
    } else {
      std::unique_lock<std::mutex> hold(s.Lock);
      const auto made = [&] { return s.Holds[static_cast<std::size_t>(slot)] == chunk; };
      // Rather than sleep, the calling thread works the next chunk itself
      // where its slot is free: each sleep and wake-up costs the system
      // more than it gives.
      while (map.CallerWorks && !made() && s.Next < map.Chunks && s.Next < s.Taken + s.Slots) {
        const std::int64_t own = s.Next++;
        const int ownSlot = static_cast<int>(own % s.Slots);
        hold.unlock();
        const int ownStatus = Guarded([&] { return map.Work(map.Workers, ownSlot, own); });
        hold.lock();
        s.Holds[static_cast<std::size_t>(ownSlot)] = own;
        s.Status[static_cast<std::size_t>(ownSlot)] = ownStatus;
      }
      s.CallerWaits = true;
      Await(hold, s.Made, made);
      s.CallerWaits = false;
      status = s.Status[static_cast<std::size_t>(slot)];
    }
    const bool more = map.Take(slot, chunk, status);
    if (!alone) {
      {
        std::lock_guard<std::mutex> hold(s.Lock);
        s.Taken = chunk + 1;
      }
      s.SlotFree.notify_one();
    }
    if (!more) break;
  }
  return crew.Count();
}

int RunParts(int parts, int workers, const std::function<int(int part)>& work) {
  std::vector<int> status(static_cast<std::size_t>(std::max(parts, 0)), OsOk);
  std::atomic<int> next{0};
  const auto run = [&] {
    for (int part = next.fetch_add(1); part < parts; part = next.fetch_add(1))
      status[static_cast<std::size_t>(part)] = Guarded([&] { return work(part); });
  };
  {
    Crew crew;
    // The calling thread is one of them.
    const int helpers = std::min(workers, parts) - 1;
    if (helpers > 0) crew.Start(helpers, [&run](int) { run(); });
    run();
  }
  for (const int s : status) {
    if (s != OsOk) return s;
  }
  return OsOk;
}
