// Waiting for another thread of the program. The loads' and the sorts'
// threads hand each other work a fraction of a millisecond apart, so a
// thread that waits may first look again for a while (giving the processor
// away now and then) before it sleeps. It sleeps on a condition under a
// lock, so that no change is missed on any system.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

inline constexpr int AwaitSpins = 1 << 12;

// A number that threads wait on: it changes under its lock, and every
// change wakes the threads that sleep on it. Reading it takes no lock.
struct Signal {
  std::atomic<std::int64_t> Value{0};
  std::mutex Lock;
  std::condition_variable Changed;

  std::int64_t Get() const { return Value.load(std::memory_order_acquire); }
  void Set(std::int64_t value) {
    {
      std::lock_guard<std::mutex> hold(Lock);
      Value.store(value, std::memory_order_release);
    }
    Changed.notify_all();
  }
  // The value after adding `delta`.
  std::int64_t Add(std::int64_t delta) {
    std::int64_t now = 0;
    {
      std::lock_guard<std::mutex> hold(Lock);
      now = Value.fetch_add(delta, std::memory_order_acq_rel) + delta;
    }
    Changed.notify_all();
    return now;
  }
  // Returns once done() holds, done() being a test of this signal's value
  // (and of what changes only before a change of it). `spin`: look again
  // a while first.
  template <class Done>
  void Await(Done done, bool spin = true) {
    if (spin) {
      for (int i = 0; i < AwaitSpins; ++i) {
        if (done()) return;
        if ((i & 15) == 15) std::this_thread::yield();
      }
    }
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait(hold, done);
  }
};
