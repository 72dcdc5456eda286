// Waiting for another thread of the program: the loads' and the sorts'
// teams hand each other work a fraction of a millisecond apart, so a thread
// that waits first looks again for a while (giving the processor away now
// and then), and only then sleeps until the value it waits on changes.
#pragma once

#include <atomic>
#include <thread>

inline constexpr int AwaitSpins = 1 << 12;

// Returns once done() holds; `value` is what the thread that makes it hold
// changes, and notifies.
template <class T, class Done>
void Await(const std::atomic<T>& value, Done done) {
  for (int i = 0; i < AwaitSpins; ++i) {
    if (done()) return;
    if ((i & 15) == 15) std::this_thread::yield();
  }
  for (;;) {
    const T now = value.load(std::memory_order_acquire);
    if (done()) return;
    value.wait(now, std::memory_order_acquire);
  }
}
