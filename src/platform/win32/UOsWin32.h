// What the console, file and interruption parts of the Win32 layer share: the
// meaning of an OsHandle (a HANDLE's bits), the error number of a failed call,
// the folder part of a name, the system's form of a name and of a final path,
// the one loop that writes all of a run of bytes, and the wait of a console
// control event for the writes held.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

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

// "No such entry": the name, a folder on its path or its drive is missing.
inline bool IsNoSuchEntry(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE;
}

// The name (Windows-1251) as the system is handed it: UTF-16 converted by
// the program's own table and made a full verbatim path (see
// UOsWindowsPath.h), so that neither the ANSI code page nor the system's
// cutting of trailing blanks and dots changes it.
int SystemName(const std::string& name, std::wstring* system);

// A final path (see UPlatform.h) back as the system's UTF-16 path; false for
// bytes that no final path has.
bool WideOfFinalPath(const std::string& path, std::wstring* wide);

// The folder part of a name, with its separator; empty for a name without
// one. The same for a name of the program's (std::string) and for one of the
// system's (std::wstring).
template <class Name>
Name FolderOf(const Name& name) {
  using Unit = typename Name::value_type;
  constexpr Unit separators[] = {Unit('\\'), Unit('/'), Unit(':'), Unit(0)};
  const typename Name::size_type end = name.find_last_of(separators);
  return end == Name::npos ? Name() : name.substr(0, end + 1);
}

// One ReadFile or WriteFile moves at most this many bytes, so that every
// count fits the DWORD the calls take.
constexpr std::int64_t LargestTransfer = 1 << 30;

// Writes all `size` bytes to `handle`, as many requests as it takes. A failed
// request gives `failure()`, one that moved nothing `nothingMoved`.
inline int WriteAll(HANDLE handle, const char* data, std::int64_t size, int (*failure)(), int nothingMoved) {
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size < LargestTransfer ? size : LargestTransfer);
    DWORD put = 0;
    if (!WriteFile(handle, data, chunk, &put, nullptr)) return failure();
    if (put == 0) return nothingMoved;
    data += put;
    size -= put;
  }
  return OsOk;
}

// The failure of a write to standard output. A reader that has gone is told
// as ERROR_NO_DATA, ERROR_BROKEN_PIPE or ERROR_PIPE_NOT_CONNECTED by the kind
// of pipe and the system's version; the report names it one way, as the pipe
// being closed. A handle that is no open stream at all means standard output
// could not be opened.
inline int StandardOutputFailure() {
  DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA) {
    return OsBrokenPipe;
  }
  if (error == ERROR_INVALID_HANDLE) return ErrorNotOpenForOutput;
  return LastErrorCode();
}

// Called on the thread that the system runs a console control event on,
// before the event ends the program: while writes are held (see
// OsHoldInterrupts), a Ctrl+C, Ctrl+Break or closed window waits here for
// their end; any other event, and these when nothing is held, return at once.
void WaitForHeldWrites(DWORD event);

// Removes the new record file of OsRemoveIfUnfinished, if any; OsExit calls it.
void RemoveUnfinishedCreated();
