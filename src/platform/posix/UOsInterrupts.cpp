// Holding the requests to end the program (Ctrl+C, SIGTERM, SIGHUP) while a
// run of writes goes on. They are blocked, not caught: a request that comes
// meanwhile stays pending, and unblocking it lets the system end the program
// with that very signal, exactly as it would have at once.
#include <pthread.h>
#include <signal.h>

#include "../UPlatform.h"

namespace {

int HoldDepth = 0;
// The mask as the outermost hold found it: a signal the program was started
// with blocked stays blocked after the release.
sigset_t FoundMask;

sigset_t Interrupts() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void OsHoldInterrupts() {
  if (HoldDepth++ > 0) return;
  const sigset_t set = Interrupts();
  (void)sigprocmask(SIG_BLOCK, &set, &FoundMask);
}

void OsBlockInterruptsOfThisThread() {
  const sigset_t set = Interrupts();
  (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void OsReleaseInterrupts() {
  if (HoldDepth == 0 || --HoldDepth > 0) return;
  (void)sigprocmask(SIG_SETMASK, &FoundMask, nullptr);
}
