// What the files of the Win32 layer share among themselves, and nobody above
// the layer sees: the meaning of an OsHandle (a HANDLE's bits), the error
// number of a failed call, the system's form of a name and of a final path,
// the one request of each transfer and the writing of all of a run of bytes
// over it, the hidden files' names, the conversion between code pages, and
// what the console, the interruptions and the end of the process tell each
// other.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "../UOsTransfer.h"
#include "../UPlatform.h"

// ---- Handles (every file) -------------------------------------------------------

inline HANDLE AsHandle(OsHandle handle) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

inline OsHandle FromHandle(HANDLE handle) {
  return static_cast<OsHandle>(reinterpret_cast<std::intptr_t>(handle));
}

// ---- Error numbers (UOsErrors.cpp) ---------------------------------------------

// The system's own number for the failure just reported. A failure that left
// no number behind must still not read as success: ERROR_GEN_FAILURE then.
int LastErrorCode();

// "No such entry": the name, a folder on its path or its drive is missing.
inline bool IsNoSuchEntry(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE;
}

// A failed opening of `path`: a name longer than the file system takes fails
// as a path that cannot be used, the same code as on other systems.
int OpeningFailure(const std::wstring& path);

// The failure of a write to standard output. A reader that has gone is told
// as ERROR_NO_DATA, ERROR_BROKEN_PIPE or ERROR_PIPE_NOT_CONNECTED by the kind
// of pipe and the system's version; the report names it one way, as the pipe
// being closed. A handle that is no open stream at all means standard output
// could not be opened.
int StandardOutputFailure();

// ---- Names (UOsNames.cpp, UOsBeside.cpp) ----------------------------------------

// The name (Windows-1251) as the system is handed it: UTF-16 converted by
// the program's own table and made a full verbatim path (see
// UWindowsPath.h), so that neither the ANSI code page nor the system's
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

// Removes the new record file of OsRemoveIfUnfinished, if any; OsExit calls it.
void RemoveUnfinishedCreated();

// ---- Transfers (UOsFiles.cpp) ---------------------------------------------------

// One ReadFile or WriteFile moves at most this many bytes, so that every
// count fits the DWORD the calls take.
constexpr std::int64_t LargestTransfer = 1 << 30;

// Where a positioned request starts.
inline OVERLAPPED OverlappedAt(std::int64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return where;
}

// Writes all `size` bytes where the handle stands, through the one loop
// (UOsTransfer.h). A failed request gives `failure()`, one that moved
// nothing `nothingMoved`.
int WriteAll(HANDLE handle, const char* data, std::int64_t size, int (*failure)(), int nothingMoved);

// ---- Hidden files (UOsTemporary.cpp) --------------------------------------------

// A fresh name beside `folder` (a name's folder part as FolderOf gives it,
// in the program's Windows-1251) for a file of this process: ".students-"
// `kind` PID "-" sixteen hexadecimal digits from the system's random source
// ".tmp". 0, or the system's error number of the random source.
int TemporaryNameIn(const std::string& folder, std::string_view kind, std::string* name);

// Removes from `folder` (the system's full form, ending in its separator)
// the hidden files of every kind that a process left there: its number in
// the name and no such process, or untouched for more than a day (the
// number may have been given to another process since). Whatever cannot be
// removed (another user's, one still open) is left alone.
void RemoveLeftTemporaries(const std::wstring& folder);

// ---- Locale (UOsLocale.cpp) -----------------------------------------------------

// The program's own code page, the dialogue's.
constexpr UINT Cp1251 = 1251;

// The code page of text on standard output: the console's output code page
// when standard output is a console, the ANSI code page otherwise.
UINT SystemCodePage();

// Converts between two code pages through UTF-16, appending to `out`; false
// when a character had no form in the target (it then stands as '?') or a
// byte was no character.
bool Recode(std::string_view text, UINT from, UINT to, std::string& out);

// ---- The console, the interruptions and the end (UOsConsole.cpp, UOsInterrupts.cpp)

// Switches the console to the dialogue's code page, takes its control events
// and looks at the standard handles once, before any file is opened; the
// start of the process calls it.
void StartConsole();
// Puts the console's code pages back as the program found them; every end
// of the program calls it.
void RestoreConsole();

// Called on the thread that the system runs a console control event on,
// before the event ends the program: while writes are held (see
// OsHoldInterrupts), a Ctrl+C, Ctrl+Break or closed window waits here for
// their end; any other event, and these when nothing is held, return at once.
void WaitForHeldWrites(DWORD event);

// ---- Coverage counts (UOsCoverage.cpp) ------------------------------------------

// Writes the counts gathered so far into the build's count files. Only the
// coverage build (STUDENTS_COVERAGE) has it.
void WriteCoverageCounts();
