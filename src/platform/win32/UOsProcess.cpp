// The process on Windows: its start (no message box for a drive without its
// medium, the console), its name for the report, its end (the console put
// back, what must not outlive it, the coverage counts), the processors of its
// affinity mask (which a start with an affinity or a job object may make
// fewer than the machine has), the passing of time and the libraries it
// loads when it needs them.
#include <bit>
#include <cstring>
#include <string>

#include "UOsSystem.h"

namespace {

std::string ExecutableName;

// The name in the ANSI code page, as the report is converted from it; it is
// learnt through the wide functions, which know paths of any length.
void FindExecutableName() {
  static wchar_t path[32768];
  DWORD length = GetModuleFileNameW(nullptr, path, sizeof(path) / sizeof(path[0]));
  if (length == 0 || length >= sizeof(path) / sizeof(path[0])) return;
  int size = WideCharToMultiByte(CP_ACP, 0, path, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  std::string full(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, path, static_cast<int>(length), full.data(), size, nullptr, nullptr);
  ExecutableName = full.substr(FolderOf(full).size());
}

}  // namespace

void OsStartProcess(const char*) {
  // A drive without its medium must fail the opening with an error number
  // for the report, not stop the run with a message box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  StartConsole();
  FindExecutableName();
}

std::string_view OsExecutableName() {
  return ExecutableName;
}

void OsAnsiToOem(char* text, std::int64_t size) {
  // Where both code pages are one (the multi-byte ones among them) there is
  // nothing to convert; elsewhere both are single-byte and the converted text
  // has as many bytes as the original.
  if (size <= 0 || GetACP() == GetOEMCP()) return;
  static wchar_t wide[2048];
  static char converted[2048];
  if (size > static_cast<std::int64_t>(sizeof(converted))) return;
  int count = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size), wide, 2048);
  if (count <= 0) return;
  int length = WideCharToMultiByte(CP_OEMCP, 0, wide, count, converted, sizeof(converted), nullptr, nullptr);
  if (length == static_cast<int>(size)) std::memcpy(text, converted, static_cast<std::size_t>(size));
}

void OsExit(int code) {
  // Every end of the program but the console events passes here: the normal
  // end and the fatal report alike.
  RestoreConsole();
  RemoveUnfinishedCreated();
#ifdef STUDENTS_COVERAGE
  WriteCoverageCounts();
#endif
  ExitProcess(static_cast<UINT>(code));
}

int OsUsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 1;
  const int count = std::popcount(static_cast<std::uint64_t>(process));
  return count > 0 ? count : 1;
}

void OsPause(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

// The Windows program links its workbook library in; this serves a library
// that is loaded all the same.
int OsLoadLibraryFunctions(const char* library, const char* const* names, OsFunction* into, int count,
                           int* missing) {
  HMODULE loaded = LoadLibraryA(library);
  if (loaded == nullptr) return OsModuleNotFound;
  for (int i = 0; i < count; ++i) {
    FARPROC found = GetProcAddress(loaded, names[i]);
    if (found == nullptr) {
      *missing = i;
      FreeLibrary(loaded);
      return OsProcedureNotFound;
    }
    into[i] = reinterpret_cast<OsFunction>(found);
  }
  return OsOk;
}
