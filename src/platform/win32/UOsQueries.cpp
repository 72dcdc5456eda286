// The read-only queries' part of the Win32 layer: a read-only opening that
// refuses directories, whether a file can be read at any offset, unconverted
// standard output, and the conversions between Windows-1251 and the system's
// code page (the console's output code page when standard output is a
// console, the ANSI code page otherwise).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../UOsShared.h"
#include "UOsWin32.h"

namespace {

constexpr UINT Cp1251 = 1251;

UINT SystemCodePage() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0) {
    UINT console = GetConsoleOutputCP();
    if (console != 0) return console;
  }
  return GetACP();
}

// Converts between two code pages through UTF-16; false when a character had
// no form in the target (it then stands as '?') or a byte was no character.
bool Recode(std::string_view text, UINT from, UINT to, std::string& out) {
  if (text.empty()) return true;
  if (from == to) {
    out.append(text);
    return true;
  }
  int length = static_cast<int>(text.size());
  int wideLength = MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
  if (wideLength <= 0) {
    out.append(text.size(), '?');
    return false;
  }
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(from, 0, text.data(), length, wide.data(), wideLength);
  bool whole = true;
  for (wchar_t& c : wide) {
    if (c == 0xFFFD) whole = false;  // a byte with no character
  }
  BOOL lacking = FALSE;
  BOOL* lackingFlag = (to == CP_UTF8 || to == CP_UTF7) ? nullptr : &lacking;
  int outLength = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, "?", lackingFlag);
  if (outLength <= 0) {
    out.append(text.size(), '?');
    return false;
  }
  std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(outLength));
  WideCharToMultiByte(to, 0, wide.data(), wideLength, out.data() + start, outLength, "?", lackingFlag);
  return whole && !lacking;
}

}  // namespace

int OsOpenReadOnly(const std::string& name, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return OsIsDirectory;
  HANDLE opened = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastErrorCode();
  *handle = FromHandle(opened);
  return OsOk;
}

int OsCanSeek(OsHandle handle, bool* seekable) {
  const DWORD type = GetFileType(AsHandle(handle));
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return LastErrorCode();
  *seekable = type == FILE_TYPE_DISK;
  return OsOk;
}

int OsPlaceOf(OsHandle handle, std::int64_t* offset) {
  LARGE_INTEGER place{};
  if (!SetFilePointerEx(AsHandle(handle), LARGE_INTEGER{}, &place, FILE_CURRENT)) return LastErrorCode();
  *offset = place.QuadPart;
  return OsOk;
}

int OsMoveTo(OsHandle handle, std::int64_t offset) {
  LARGE_INTEGER place{};
  place.QuadPart = offset;
  return SetFilePointerEx(AsHandle(handle), place, nullptr, FILE_BEGIN) ? OsOk : LastErrorCode();
}

int OsWriteStandardOutputBytes(const char* data, std::int64_t size) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) == FILE_TYPE_UNKNOWN) {
    return ErrorNotOpenForOutput;
  }
  return WriteAll(output, data, size, StandardOutputFailure, ERROR_WRITE_FAULT);
}

int OsWriteStandardOutputAsSystemText(const char* data, std::int64_t size) {
  std::string converted;
  (void)Recode(std::string_view(data, static_cast<std::size_t>(size)), Cp1251, SystemCodePage(), converted);
  return OsWriteStandardOutputBytes(converted.data(), static_cast<std::int64_t>(converted.size()));
}

void OsCp1251ToSystemText(std::string_view text, std::string& out) {
  (void)Recode(text, Cp1251, SystemCodePage(), out);
}

char* OsPutCp1251AsSystemText(char* to, std::string_view text) {
  std::string converted;
  (void)Recode(text, Cp1251, SystemCodePage(), converted);
  const std::size_t size = std::min(converted.size(), text.size() * OsSystemTextRoom);
  std::memcpy(to, converted.data(), size);
  return to + size;
}

bool OsSystemTextToCp1251(std::string_view text, std::string* out) {
  out->clear();
  // The command line reaches the program in the ANSI code page.
  return Recode(text, GetACP(), Cp1251, *out);
}

bool OsTerminalHasColours() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0 &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int OsTerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) &&
      info.srWindow.Right >= info.srWindow.Left) {
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  return ColumnsOfEnvironment();
}

std::string OsTodayText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u", static_cast<unsigned>(now.wYear),
                static_cast<unsigned>(now.wMonth), static_cast<unsigned>(now.wDay));
  return text;
}

int OsMakeScratchFolder(std::string* path) {
  char folder[MAX_PATH + 1];
  const DWORD size = GetTempPathA(sizeof(folder), folder);
  if (size == 0 || size > MAX_PATH) return LastErrorCode();
  // A name of the process and the clock's ticks, made anew while one of
  // that name is there: the folder under the user's own temporary folder
  // is the user's alone.
  for (unsigned attempt = 0;; ++attempt) {
    std::string name = std::string(folder) + "students-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
    if (CreateDirectoryA(name.c_str(), nullptr)) {
      *path = name;
      return OsOk;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) return LastErrorCode();
  }
}

void OsRemoveScratchFolder(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") DeleteFileA((path + "\\" + name).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}
