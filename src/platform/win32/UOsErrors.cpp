// The error numbers of the Win32 layer: the system's own numbers are already
// the Windows numbering the report speaks, so only the failures that one
// call reports several ways are made one here.
#include "UOsSystem.h"

int LastErrorCode() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(error);
}

// The system's own numbers for a name too long differ with the file system
// and the system's version (Wine says "file not found"), but no file system
// keeps a name of more than 255 characters.
int OpeningFailure(const std::wstring& path) {
  int error = LastErrorCode();
  if (error == ERROR_FILENAME_EXCED_RANGE) return OsPathNotFound;
  if (error == ERROR_INVALID_NAME || error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) {
    std::size_t part = 0;
    for (wchar_t c : path) {
      part = c == L'\\' ? 0 : part + 1;
      if (part > 255) return OsPathNotFound;
    }
  }
  return error;
}

int StandardOutputFailure() {
  DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA) {
    return OsBrokenPipe;
  }
  if (error == ERROR_INVALID_HANDLE) return ErrorNotOpenForOutput;
  return LastErrorCode();
}
