// What the console, file and interruption parts of the Win32 layer share: the
// meaning of an OsHandle (a HANDLE's bits), the error number of a failed call
// and the wait of a console control event for the writes held.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../UPlatform.h"

inline HANDLE AsHandle(OsHandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

inline OsHandle FromHandle(HANDLE handle) {
  return static_cast<OsHandle>(reinterpret_cast<std::intptr_t>(handle));
}

// The system's own number for the failure just reported. A failure that left
// no number behind must still not read as success: ERROR_GEN_FAILURE then.
inline int LastErrorCode() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
}

// One ReadFile or WriteFile moves at most this many bytes, so that every
// count fits the DWORD the calls take.
constexpr std::int64_t LargestTransfer = 1 << 30;

// Called on the thread that the system runs a console control event on,
// before the event ends the program: while writes are held (see
// OsHoldInterrupts), a Ctrl+C, Ctrl+Break or closed window waits here for
// their end; any other event, and these when nothing is held, return at once.
void WaitForHeldWrites(DWORD event);
