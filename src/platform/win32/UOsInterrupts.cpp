// Holding the console's control events (Ctrl+C, Ctrl+Break, the window
// closed) while a run of writes goes on. The system runs each event on a
// thread of its own; that thread waits here until the writes are done, then
// the event ends the program as it always does. The main thread, on its
// side, goes no further once an event has come: at the release it waits to
// be ended, so nothing it does after the writes is seen.
#include <atomic>

#include "UOsSystem.h"

namespace {

std::atomic<int> HoldDepth{0};          // changed by the main thread only
std::atomic<bool> EventCame{false};     // an event that ends the program is waiting
std::atomic<HANDLE> Released{nullptr};  // manual-reset event, set while nothing is held

bool IsHeldEvent(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT;
}

// The event's own thread ends the program; this one waits for it.
[[noreturn]] void AwaitTheEnd() {
  for (;;) Sleep(INFINITE);
}

}  // namespace

void OsHoldInterrupts() {
  if (HoldDepth.load() == 0) {
    if (Released.load() == nullptr) Released.store(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (Released.load() != nullptr) ResetEvent(Released.load());
  }
  HoldDepth.fetch_add(1);
  // An event that came before the hold ends the program before any write:
  // its thread either saw nothing held and is ending it, or waits for this.
  if (EventCame.load()) {
    HoldDepth.store(0);
    if (Released.load() != nullptr) SetEvent(Released.load());
    AwaitTheEnd();
  }
}

void OsReleaseInterrupts() {
  if (HoldDepth.load() == 0 || HoldDepth.fetch_sub(1) > 1) return;
  if (Released.load() != nullptr) SetEvent(Released.load());
  if (EventCame.load()) AwaitTheEnd();
}

void WaitForHeldWrites(DWORD event) {
  if (!IsHeldEvent(event)) return;
  EventCame.store(true);
  HANDLE released = Released.load();
  // Without the event object (it could not be made) nothing can be waited
  // for: the program ends at once, as it did before writes were held.
  if (HoldDepth.load() > 0 && released != nullptr) WaitForSingleObject(released, INFINITE);
}

// The console's control events come on a thread of their own, never on a
// worker: there is nothing to block.
void OsBlockInterruptsOfThisThread() {}
