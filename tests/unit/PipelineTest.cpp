// The work pipeline: an ordered map gives every chunk's result once, in
// order, within its look-ahead, with its status; a probed map starts its
// workers only for chunks worth them; a fork-join does every part; workers
// start with the interrupts blocked and none outlives its job; with no
// worker the same work runs on the calling thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "base/UPipeline.h"
#include "platform/UPlatform.h"

namespace {

// Each case runs one map whose callbacks record what they see. The order vector is pushed without
// a lock, so the test also relies on takes never overlapping.
TEST(Pipeline, AnOrderedMapTakesEveryChunkOnceInOrderWithinItsLookAhead) {
  struct Case {
    std::int64_t Chunks;
    int Workers;
    int Slots;         // 0: two a worker
    int StopAfter;     // chunks taken before a take says stop; -1: none
    bool CallerWorks;  // the calling thread works chunks too, as worker Workers
  } cases[] = {
      {200, 4, 0, -1, false}, {200, 4, 1, -1, false},  {200, 3, 5, -1, false}, {200, 0, 0, -1, false},
      {1, 4, 0, -1, false},   {0, 4, 0, -1, false},    {3, 8, 0, -1, false},   {200, 4, 0, 17, false},
      {200, 0, 3, 1, false},  {200, 2, 2, 200, false}, {500, 3, 0, -1, true},  {500, 2, 1, -1, true},
      {500, 4, 0, 33, true},  {500, 0, 0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Chunks << " chunks, " << c.Workers << " workers, " << c.Slots
                                      << " slots, stop after " << c.StopAfter);
    OrderedMap map;
    map.Chunks = c.Chunks;
    map.Workers = c.Workers;
    map.Slots = c.Slots;
    map.CallerWorks = c.CallerWorks;
    // Asked only once the map's fields are set, because a Slots of 0 leaves the number to the map,
    // and the ring and the modulo checks need the real one.
    const int slots = OrderedMapSlots(map);
    std::vector<std::int64_t> ring(static_cast<std::size_t>(slots), -1);
    std::vector<std::atomic<int>> worked(static_cast<std::size_t>(c.Chunks) + 1);
    std::atomic<std::int64_t> taken{0};
    std::atomic<bool> beyondLookAhead{false};
    std::atomic<bool> badWorker{false};
    std::vector<std::int64_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    map.Work = [&](int worker, int slot, std::int64_t chunk) {
      // With 5 slots and 10 chunks taken, chunks 10 to 14 may be in work. Chunk 15 would share
      // slot 0 with chunk 10 and overwrite it before its take.
      if (chunk >= taken.load() + slots) beyondLookAhead = true;
      // Valid indexes are 0 to Workers - 1, plus Workers itself when the caller works too. With no
      // workers the calling thread is index 0 either way, hence the floor of 1.
      if (worker < 0 || worker >= std::max(1, c.Workers + (c.CallerWorks ? 1 : 0))) badWorker = true;
      if (worker == c.Workers && c.Workers > 0 && std::this_thread::get_id() != caller) badWorker = true;
      // The ring's elements are not atomic: the map's handover from work to take must order this
      // write before the read in Take.
      ring[static_cast<std::size_t>(slot)] = chunk;
      ++worked[static_cast<std::size_t>(chunk)];
      // Chunks 3, 10, 17 and so on fail. A failed chunk is still taken in its turn and does not
      // end the map, so the expected count ignores failures.
      return chunk % 7 == 3 ? OsDeviceError : OsOk;
    };
    map.Take = [&](int slot, std::int64_t chunk, int status) {
      EXPECT_EQ(slot, chunk % slots);
      // The slot holds what the chunk's work put there.
      EXPECT_EQ(ring[static_cast<std::size_t>(slot)], chunk);
      EXPECT_EQ(status, chunk % 7 == 3 ? OsDeviceError : OsOk) << "chunk " << chunk;
      order.push_back(chunk);
      // Advanced only after the slot has been read, since this is what lets the look-ahead check
      // accept the next chunk for the same slot.
      taken = chunk + 1;
      // The chunk whose take says stop counts as taken: with 17, the take of chunk 16 returns
      // false and order holds 17 entries. A StopAfter of -1 never matches a size.
      return static_cast<int>(order.size()) != c.StopAfter;
    };
    const int ran = RunOrderedMap(map);
    EXPECT_EQ(PipelineLiveWorkers(), 0);
    EXPECT_LE(ran, std::min<std::int64_t>(c.Workers, c.Chunks));
    const std::int64_t expected = c.StopAfter < 0 ? c.Chunks : std::min<std::int64_t>(c.StopAfter, c.Chunks);
    // An assertion, because the loop below indexes order up to expected.
    ASSERT_EQ(static_cast<std::int64_t>(order.size()), expected);
    for (std::int64_t i = 0; i < expected; ++i) {
      EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
      EXPECT_EQ(worked[static_cast<std::size_t>(i)].load(), 1) << "chunk " << i;
    }
    // Chunks past the stop may already have been worked within the look-ahead, so none or once are
    // both right, but never twice.
    for (std::int64_t i = expected; i < c.Chunks; ++i)
      EXPECT_LE(worked[static_cast<std::size_t>(i)].load(), 1);
    EXPECT_FALSE(beyondLookAhead.load()) << "a chunk was worked on before its slot was free";
    EXPECT_FALSE(badWorker.load());
  }
}

TEST(Pipeline, WithNoWorkerTheCallingThreadDoesTheWorkAndFailuresAreStatuses) {
  for (const int workers : {0, 3}) {
    SCOPED_TRACE(::testing::Message() << workers << " workers");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    std::atomic<int> live{0};
    OrderedMap map;
    map.Chunks = 40;
    map.Workers = workers;
    map.Work = [&](int, int, std::int64_t chunk) -> int {
      if (std::this_thread::get_id() == caller) ++onCaller;
      // Any sample taken on a worker should lie between 1 and workers, so the bounds checked below
      // hold whichever thread stores last.
      live = std::max(live.load(), PipelineLiveWorkers());
      // An exception leaving the work must become that chunk's status alone: chunk 9 reports the
      // lack of memory, while 8 and 10 stay OsOk and all 40 are taken.
      if (chunk == 9) throw std::bad_alloc();
      return OsOk;
    };
    std::vector<int> statuses;
    map.Take = [&](int, std::int64_t, int status) {
      statuses.push_back(status);
      return true;
    };
    EXPECT_EQ(RunOrderedMap(map), workers);
    ASSERT_EQ(statuses.size(), 40u);
    EXPECT_EQ(statuses[9], OsNotEnoughMemory);
    EXPECT_EQ(statuses[8], OsOk);
    EXPECT_EQ(statuses[10], OsOk);
    // CallerWorks is not set here, so with 3 workers the calling thread must work no chunk at all.
    EXPECT_EQ(onCaller.load(), workers == 0 ? 40 : 0);
    EXPECT_LE(live.load(), workers);
    EXPECT_GE(live.load(), workers > 0 ? 1 : 0);
    EXPECT_EQ(PipelineLiveWorkers(), 0);
  }
}

TEST(Pipeline, AProbedMapStartsItsWorkersOnlyForChunksWorthThem) {
  // A chunk's work: nothing, or busy for twice the least worth a worker.
  const auto busy = [](std::int64_t nanoseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(nanoseconds);
    while (std::chrono::steady_clock::now() < end) {
    }
  };
  // The third case leaves a single chunk after a probe of 2 out of 3, and that one must still go
  // to a worker.
  struct Case {
    std::int64_t WorkNanoseconds;
    int Probe;
    std::int64_t Chunks;
    int StopAfter;  // -1: none
    bool Workers;   // whether workers ran the rest
  } cases[] = {
      {0, 4, 60, -1, false},
      {2 * ChunkWorthWorkersNanoseconds, 4, 60, -1, true},
      {2 * ChunkWorthWorkersNanoseconds, 2, 3, -1, true},
      // Fewer chunks than the probe: all on the calling thread.
      {2 * ChunkWorthWorkersNanoseconds, 8, 5, -1, false},
      // A take that stops within the probe ends the map there.
      {2 * ChunkWorthWorkersNanoseconds, 4, 60, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.WorkNanoseconds << " ns a chunk, probe " << c.Probe << ", " << c.Chunks << " chunks");
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> worked(static_cast<std::size_t>(c.Chunks));
    std::vector<std::atomic<bool>> onCaller(static_cast<std::size_t>(c.Chunks));
    std::vector<std::int64_t> order;
    OrderedMap map;
    map.Chunks = c.Chunks;
    map.Workers = 3;
    map.Probe = c.Probe;
    map.Work = [&](int, int, std::int64_t chunk) {
      busy(c.WorkNanoseconds);
      ++worked[static_cast<std::size_t>(chunk)];
      onCaller[static_cast<std::size_t>(chunk)] = std::this_thread::get_id() == caller;
      return OsOk;
    };
    map.Take = [&](int, std::int64_t chunk, int) {
      order.push_back(chunk);
      return static_cast<int>(order.size()) != c.StopAfter;
    };
    const int ran = RunOrderedMap(map);
    EXPECT_EQ(PipelineLiveWorkers(), 0);
    // Only whether workers ran is checked, not how many, since few chunks may be left after the
    // probe.
    EXPECT_EQ(ran > 0, c.Workers);
    const std::int64_t expected = c.StopAfter < 0 ? c.Chunks : c.StopAfter;
    ASSERT_EQ(static_cast<std::int64_t>(order.size()), expected);
    std::int64_t byWorkers = 0;
    for (std::int64_t i = 0; i < c.Chunks; ++i) {
      if (i < expected) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(worked[static_cast<std::size_t>(i)].load(), 1) << "chunk " << i;
      } else {
        // Nothing is worked ahead during the probe: after a stop at 2, chunks 2 to 59 must be
        // untouched, where the stop of a map already running on workers allows some.
        EXPECT_EQ(worked[static_cast<std::size_t>(i)].load(), 0) << "chunk " << i << " past the stop";
      }
      // The probe's chunks are the calling thread's.
      if (i < std::min<std::int64_t>(c.Probe, expected)) {
        EXPECT_TRUE(onCaller[static_cast<std::size_t>(i)]) << "chunk " << i;
      }
      // A chunk never worked also has onCaller false, so the worked count must be tested first or
      // it would pass for a worker's.
      if (worked[static_cast<std::size_t>(i)] != 0 && !onCaller[static_cast<std::size_t>(i)]) ++byWorkers;
    }
    EXPECT_EQ(byWorkers > 0, c.Workers);
  }
}

TEST(Pipeline, WorkersStartWithTheInterruptsBlocked) {
  OrderedMap map;
  map.Chunks = 8;
  map.Workers = 4;
  std::atomic<int> unblocked{0};
  map.Work = [&](int, int, std::int64_t) {
    sigset_t mask;
    // With a null set the call changes nothing and only reads the current thread's mask; the first
    // argument is then ignored.
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) unblocked += sigismember(&mask, signal) ? 0 : 1;
    return OsOk;
  };
  map.Take = [](int, std::int64_t, int) { return true; };
  // Asserted first, as the count of unblocked signals says something about workers only if workers
  // ran.
  ASSERT_EQ(RunOrderedMap(map), 4);
  EXPECT_EQ(unblocked.load(), 0);
  // The calling thread's own mask is as it was.
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  // This expects the test process itself to have been started with SIGINT unblocked.
  EXPECT_FALSE(sigismember(&mask, SIGINT));
}

TEST(Pipeline, AForkJoinDoesEveryPartAndGivesTheFirstFailureInOrder) {
  struct Case {
    int Parts;
    int Workers;
    // Part n fails with 100 + n, so the status names the part. With 6 and 2 failing the result
    // must be 102, the lowest part, whichever finishes first.
    std::set<int> Failing;
    int Expected;
  } cases[] = {
      {8, 4, {}, OsOk},    {8, 1, {}, OsOk}, {1, 4, {}, OsOk},       {0, 4, {}, OsOk},
      {8, 4, {6, 2}, 102}, {8, 0, {5}, 105}, {3, 8, {0, 1, 2}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Parts << " parts, " << c.Workers << " workers");
    std::vector<std::atomic<int>> done(static_cast<std::size_t>(c.Parts));
    std::mutex lock;
    std::set<std::thread::id> threads;
    const int status = RunParts(c.Parts, c.Workers, [&](int part) {
      ++done[static_cast<std::size_t>(part)];
      {
        // Parts may run at the same time, and the set of thread ids is shared between them.
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
      }
      return c.Failing.count(part) != 0 ? 100 + part : OsOk;
    });
    EXPECT_EQ(status, c.Expected);
    // A failure does not cancel the other parts: with parts 0, 1 and 2 all failing, each has still
    // run once.
    for (int part = 0; part < c.Parts; ++part) EXPECT_EQ(done[static_cast<std::size_t>(part)].load(), 1);
    // 3 parts with 8 workers may use at most 3 threads; with 0 workers the one thread allowed is
    // the caller.
    EXPECT_LE(static_cast<int>(threads.size()), std::max(1, std::min(c.Workers, c.Parts)));
    EXPECT_EQ(PipelineLiveWorkers(), 0);
  }
}

TEST(Pipeline, WorkersAreThoseOfTheProcessorsTheProcessMayUse) {
  cpu_set_t found;
  ASSERT_EQ(sched_getaffinity(0, sizeof found, &found), 0);
  const int usable = OsUsableProcessors();
  EXPECT_EQ(usable, CPU_COUNT(&found));
  // The argument is an upper limit: with 8 usable processors, 1000 gives 8 and 1 gives 1. A single
  // processor gives 0, so the work stays on the calling thread.
  EXPECT_EQ(PipelineWorkers(1000), usable > 1 ? usable : 0);
  EXPECT_EQ(PipelineWorkers(1), usable > 1 ? 1 : 0);
  // Pinned to one processor: no worker at all.
  int first = 0;
  while (!CPU_ISSET(first, &found)) ++first;
  // The processor chosen is the lowest in the mask found above, so it is one this thread is
  // already allowed to use.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // The checks while pinned are expectations, not assertions, so a failure still reaches the call
  // that restores the mask.
  EXPECT_EQ(OsUsableProcessors(), 1);
  EXPECT_EQ(PipelineWorkers(8), 0);
  // Without this, later tests in the same process would stay on one processor, and threads they
  // start would inherit that.
  ASSERT_EQ(sched_setaffinity(0, sizeof found, &found), 0);
}

}  // namespace
