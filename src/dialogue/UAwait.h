// Waiting for another thread of the program. The loads' and the sorts'
// threads hand each other work a fraction of a millisecond apart, so a
// thread that waits may first look again for a while (giving the processor
// away now and then) before it sleeps. It sleeps on a condition under a
// lock, so that no change is missed on any system; a change takes the lock
// only when a thread sleeps, which is seldom.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

inline constexpr int AwaitSpins = 1 << 12;

// A number that threads wait on: every change wakes the threads that sleep
// on it. Reading it takes no lock.
struct Signal {
  std::atomic<std::int64_t> Value{0};
  std::atomic<int> Sleepers{0};
  std::mutex Lock;
  std::condition_variable Changed;

  std::int64_t Get() const { return Value.load(std::memory_order_acquire); }
  void Set(std::int64_t value) {
    Value.store(value, std::memory_order_release);
    Wake();
  }
  // The value after adding `delta`.
  std::int64_t Add(std::int64_t delta) {
    const std::int64_t now = Value.fetch_add(delta, std::memory_order_acq_rel) + delta;
    Wake();
    return now;
  }
  // Wakes the threads that sleep, after a change of the value or of what
  // their test looks at.
  void Wake() {
    // A sleeper counts itself before its last look at the value, and the
    // change is made before this look at the sleepers: one of the two sees
    // the other. One that is about to sleep holds the lock until it sleeps.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (Sleepers.load(std::memory_order_relaxed) == 0) return;
    { std::lock_guard<std::mutex> hold(Lock); }
    Changed.notify_all();
  }
  // Returns once done() holds, done() being a test of this signal's value
  // (and of what changes only before a change of it). `spins`: look again
  // that many times first, giving the processor away now and then when
  // `yield`.
  template <class Done>
  void Await(Done done, int spins = AwaitSpins, bool yield = true) {
    for (int i = 0; i < spins; ++i) {
      if (done()) return;
      if (yield && (i & 15) == 15) std::this_thread::yield();
    }
    std::unique_lock<std::mutex> hold(Lock);
    Sleepers.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    Changed.wait(hold, done);
    Sleepers.fetch_sub(1, std::memory_order_relaxed);
  }
};
