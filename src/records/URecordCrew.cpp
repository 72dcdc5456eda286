// The crew of threads that read a record file a window at a time: a ring of
// one or two slots a thread; thread t reads windows t, t + T, t + 2T, ... into their
// slots and works on each, once the calling thread has taken what the slot
// held before. A thread that waits looks again a while, giving its
// processor away now and then, before it sleeps: windows come some
// microseconds apart, and the waking of a sleeper costs as much (listed
// into a file, a million records took half as long again with threads that
// slept at once).
#include "URecordCrew.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "../dialogue/UAwait.h"
#include "../platform/UPlatform.h"
#include "URecordStore.h"

namespace {

struct Crew {
  const CrewJob* Job = nullptr;
  std::int64_t Windows = 0;
  int Slots = 0;
  std::vector<StudentRecord> Ring;
  std::unique_ptr<Signal[]> Ready;     // the window a slot holds, read and worked on
  std::unique_ptr<Signal[]> Consumed;  // the window the calling thread has taken from a slot
  std::unique_ptr<CrewWindow[]> Done;
  std::atomic<bool> Stop{false};
};

std::uint32_t NumberAt(const CrewJob& job, std::int64_t i) {
  std::uint32_t number = 0;
  std::memcpy(&number, reinterpret_cast<const char*>(job.Numbers) + static_cast<std::size_t>(i) * job.Stride,
              sizeof number);
  return number;
}

void ReadWindow(Crew& crew, RecordStore& store, std::int64_t w, int slot) {
  const CrewJob& job = *crew.Job;
  StudentRecord* into = &crew.Ring[static_cast<std::size_t>(slot * job.Window)];
  CrewWindow& window = crew.Done[slot];
  window = CrewWindow{into, 0, w * job.Window, OsOk, false};
  const std::int64_t count = std::min(job.Window, job.Count - window.First);
  if (job.Numbers == nullptr) {
    window.Status = StoreReadUpTo(store, job.First + window.First, into, count, &window.Count);
    window.Short = window.Status == OsOk && window.Count < count;
    return;
  }
  // A sort's records, a request each: a number the file no longer reaches
  // is a failed read, as for one thread.
  for (std::int64_t i = 0; i < count; ++i) {
    window.Status = StoreRead(store, std::int64_t{NumberAt(job, window.First + i)} - 1, &into[i], 1);
    if (window.Status != OsOk) return;
    ++window.Count;
  }
}

void RunWorker(Crew* crew, int worker) {
  Crew& c = *crew;
  const CrewJob& job = *c.Job;
  // Through an opening of its own where the system gives one: threads
  // that share one opening share the system's count of its users, which
  // each request changes.
  RecordStore own;
  if (OsOpenAgainForReading(job.Store->Handle, &own.Handle) != OsOk) own.Handle = job.Store->Handle;
  for (std::int64_t w = worker; w < c.Windows; w += job.Threads) {
    const int slot = static_cast<int>(w % c.Slots);
    // The slot is free once the calling thread has taken the window before in it.
    c.Consumed[slot].Await(
        [&] { return c.Stop.load(std::memory_order_acquire) || c.Consumed[slot].Get() >= w - c.Slots; });
    if (c.Stop.load(std::memory_order_acquire)) return;
    ReadWindow(c, own, w, slot);
    if (job.Work != nullptr) job.Work(job.Context, worker, slot, c.Done[slot]);
    c.Ready[slot].Set(w);
  }
  if (own.Handle != job.Store->Handle) (void)OsClose(own.Handle);
}

// A thread that waits for a slot wakes as the slot's value changes, and
// sees Stop.
void StopCrew(Crew& c, std::vector<std::thread>& threads) {
  c.Stop.store(true, std::memory_order_release);
  for (int s = 0; s < c.Slots; ++s) c.Consumed[s].Set(std::numeric_limits<std::int64_t>::max());
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

bool RunCrew(const CrewJob& job) {
  Crew c;
  c.Job = &job;
  c.Windows = job.Count <= 0 ? 0 : (job.Count + job.Window - 1) / job.Window;
  c.Slots = CrewSlots(job);
  c.Ready = std::make_unique<Signal[]>(static_cast<std::size_t>(c.Slots));
  c.Consumed = std::make_unique<Signal[]>(static_cast<std::size_t>(c.Slots));
  c.Done = std::make_unique<CrewWindow[]>(static_cast<std::size_t>(c.Slots));
  for (int s = 0; s < c.Slots; ++s) {
    c.Ready[s].Set(-1);
    c.Consumed[s].Set(-1);
  }
  if (c.Windows == 0) return true;
  c.Ring.resize(static_cast<std::size_t>(c.Slots * job.Window));
  std::vector<std::thread> threads;
  try {
    for (int t = 0; t < job.Threads; ++t) threads.emplace_back(RunWorker, &c, t);
  } catch (const std::exception&) {
    // The windows of a thread that was not made would never come.
    StopCrew(c, threads);
    return false;
  }
  for (std::int64_t w = 0; w < c.Windows; ++w) {
    const int slot = static_cast<int>(w % c.Slots);
    c.Ready[slot].Await([&] { return c.Ready[slot].Get() >= w; });
    const CrewWindow& window = c.Done[slot];
    const bool more = job.Take(job.Context, slot, window) && window.Status == OsOk && !window.Short;
    c.Consumed[slot].Set(w);
    if (!more) break;
  }
  StopCrew(c, threads);
  return true;
}
