// Files on Windows: the openings, the one request of each transfer and the
// whole transfers over it, sizes and cuts, syncing and reserving room, and
// what a handle's file is. Record files are opened for reading and writing, shared
// for reading and writing with every other opening (their only lock is the
// advisory byte of OsLock, far beyond the data); text
// files share with readers only. So the system itself refuses (error 32) a
// text file that is the record file open at that moment, and the
// `openForWriting` handle need not be looked at.
#include <string>

#include "../UOsShared.h"
#include "UOsSystem.h"

namespace {

// Windows itself refuses to write to a file with the read-only attribute,
// whoever asks; a Windows layer on another system (Wine) run by its
// superuser only reports the attribute. Asking first makes both refuse alike.
bool IsReadOnlyFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int OpenWith(const std::string& name, DWORD access, DWORD sharing, DWORD disposition, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  std::wstring path;
  int named = SystemName(name, &path);
  if (named != OsOk) return named;
  if ((access & GENERIC_WRITE) != 0 && IsReadOnlyFile(path)) return OsAccessDenied;
  HANDLE opened =
      CreateFileW(path.c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return OpeningFailure(path);
  *handle = FromHandle(opened);
  return OsOk;
}

DWORD ChunkOf(std::int64_t size) {
  return static_cast<DWORD>(size < LargestTransfer ? size : LargestTransfer);
}

// Where room cannot be reserved, the free space of the file's volume is
// looked at instead: a disk that plainly cannot hold `growth` more bytes
// refuses them before anything is written, though nothing is kept for this
// file against other writers. When the space cannot be learnt, the writes
// meet a full disk, if any, as they come.
int FreeSpaceFor(HANDLE file, std::int64_t growth) {
  std::wstring path(32768, L'\0');
  DWORD length =
      GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), VOLUME_NAME_DOS);
  if (length == 0 || length >= path.size()) return OsOk;
  path.resize(length);
  const std::wstring folder = FolderOf(path);
  if (!folder.empty()) path = folder;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return OsOk;
  return available.QuadPart < static_cast<ULONGLONG>(growth) ? OsDiskFull : OsOk;
}

constexpr DWORD RecordSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD TextSharing = FILE_SHARE_READ;

}  // namespace

int OsOpenReadWrite(const std::string& name, OsHandle* handle) {
  return OpenWith(name, GENERIC_READ | GENERIC_WRITE, RecordSharing, OPEN_EXISTING, handle);
}

int OsOpenOrCreateReadWrite(const std::string& name, OsHandle* handle) {
  // A file with the read-only attribute is refused with error 5.
  return OpenWith(name, GENERIC_READ | GENERIC_WRITE, RecordSharing, OPEN_ALWAYS, handle);
}

int OsOpenForReading(const std::string& name, OsHandle, OsInput* input) {
  OsHandle handle = OsNoHandle;
  const int status = OpenWith(name, GENERIC_READ, TextSharing, OPEN_EXISTING, &handle);
  if (status == OsOk) OsInputAccess::Take(input, handle);
  return status;
}

int OsCreateForWriting(const std::string& name, OsHandle, OsHandle* handle, OsReplacement* replacement) {
  *replacement = OsReplacement{};
  // A refused opening happens before the file would be emptied.
  auto inPlace = [&] {
    replacement->InPlace = true;
    return OpenWith(name, GENERIC_WRITE, TextSharing, CREATE_ALWAYS, handle);
  };
  OsHandle probe = OsNoHandle;
  int status = OpenWith(name, GENERIC_WRITE, TextSharing, OPEN_EXISTING, &probe);
  if (status == OsOk) {
    // The opening refuses what would refuse the old file's replacement (a
    // read-only file, the record file open for writing); a device or a file with
    // other hard links is written in place, as before.
    BY_HANDLE_FILE_INFORMATION information{};
    const bool plain = GetFileType(AsHandle(probe)) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(AsHandle(probe), &information) &&
                       information.nNumberOfLinks <= 1 &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    CloseHandle(AsHandle(probe));
    if (!plain) return inPlace();
  } else if (status != ERROR_FILE_NOT_FOUND) {
    return status;
  }
  replacement->Target = name;
  std::wstring target;
  if (SystemName(name, &target) == OsOk) {
    // What an export ended between its text's last flush and the renaming
    // left.
    RemoveLeftTemporaries(FolderOf(target));
  }
  // A name that is taken (by a program that happened on it, as none can
  // guess it) is tried again with a fresh one.
  HANDLE opened = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && opened == INVALID_HANDLE_VALUE; ++attempt) {
    std::wstring path;
    const int unnamed = TemporaryNameIn(FolderOf(name), "", &replacement->Temporary);
    if (unnamed != 0) return unnamed;
    if (SystemName(replacement->Temporary, &path) != OsOk) break;
    opened = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, TextSharing, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  // A folder that takes no new entries may still hold a file one may write;
  // otherwise the old opening gives the error it always gave.
  if (opened == INVALID_HANDLE_VALUE) {
    *replacement = OsReplacement{};
    return inPlace();
  }
  // Deleted by the system if the program ends before the text is whole.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(opened, FileDispositionInfo, &disposition, sizeof(disposition));
  *handle = FromHandle(opened);
  return OsOk;
}

int OsPutInPlace(OsHandle* handle, OsReplacement* replacement) {
  HANDLE file = AsHandle(*handle);
  *handle = OsNoHandle;
  int status = OsSyncFile(FromHandle(file));
  if (status == OsOk && !replacement->InPlace) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = FALSE;
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)))
      status = LastErrorCode();
  }
  const int closed = CloseHandle(file) ? OsOk : LastErrorCode();
  if (status == OsOk && !replacement->InPlace) {
    std::wstring from;
    std::wstring to;
    status = SystemName(replacement->Temporary, &from);
    if (status == OsOk) status = SystemName(replacement->Target, &to);
    if (status == OsOk &&
        !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      status = LastErrorCode();
      DeleteFileW(from.c_str());
    }
  }
  *replacement = OsReplacement{};
  return status != OsOk ? status : closed;
}

namespace {

// One ReadFile, at `offset` or, when it is below 0, where the handle stands.
// A read that starts at or past the end is reported so, and a pipe whose
// writer has gone so: each is the end, a short read like any other.
int ReadRequest(HANDLE handle, std::int64_t offset, char* into, std::int64_t size, std::int64_t* moved) {
  OVERLAPPED where = OverlappedAt(offset);
  DWORD got = 0;
  if (!ReadFile(handle, into, ChunkOf(size), &got, offset < 0 ? nullptr : &where)) {
    const DWORD error = GetLastError();
    *moved = 0;
    if (error == ERROR_HANDLE_EOF || (offset < 0 && error == ERROR_BROKEN_PIPE)) return OsOk;
    return LastErrorCode();
  }
  *moved = got;
  return OsOk;
}

// One WriteFile, at `offset` or, when it is below 0, where the handle
// stands. A failed request gives `failure()`.
int WriteRequest(HANDLE handle, std::int64_t offset, const char* from, std::int64_t size, std::int64_t* moved,
                 int (*failure)()) {
  OVERLAPPED where = OverlappedAt(offset);
  DWORD put = 0;
  if (!WriteFile(handle, from, ChunkOf(size), &put, offset < 0 ? nullptr : &where)) return failure();
  *moved = put;
  return OsOk;
}

}  // namespace

int WriteAll(HANDLE handle, const char* data, std::int64_t size, int (*failure)(), int nothingMoved) {
  std::int64_t done = 0;
  const int status = TransferAll(size, &done, [&](std::int64_t at, std::int64_t left, std::int64_t* moved) {
    return WriteRequest(handle, -1, data + at, left, moved, failure);
  });
  if (status != OsOk) return status;
  return done < size ? nothingMoved : OsOk;
}

int OsReadAt(OsHandle handle, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done) {
  char* into = static_cast<char*>(buffer);
  return TransferAll(size, done, [&](std::int64_t at, std::int64_t left, std::int64_t* moved) {
    return ReadRequest(AsHandle(handle), offset + at, into + at, left, moved);
  });
}

int OsWriteAt(OsHandle handle, std::int64_t offset, const void* data, std::int64_t size, std::int64_t* done) {
  const char* from = static_cast<const char*>(data);
  return TransferAll(size, done, [&](std::int64_t at, std::int64_t left, std::int64_t* moved) {
    return WriteRequest(AsHandle(handle), offset + at, from + at, left, moved, LastErrorCode);
  });
}

int OsRead(OsHandle handle, void* buffer, std::int64_t size, std::int64_t* done) {
  *done = 0;
  return ReadRequest(AsHandle(handle), -1, static_cast<char*>(buffer), size, done);
}

int OsWrite(OsHandle handle, const void* data, std::int64_t size) {
  return WriteAll(AsHandle(handle), static_cast<const char*>(data), size, LastErrorCode, OsDiskFull);
}

int OsFileSize(OsHandle handle, std::int64_t* size) {
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(AsHandle(handle), &length)) return LastErrorCode();
  *size = length.QuadPart;
  return OsOk;
}

int OsSetFileSize(OsHandle handle, std::int64_t size) {
  // A file of that length that holds no room past its end has nothing to
  // cut or give back. Setting its end all the same is no help, and a Windows
  // layer on another system (Wine) sets an end by writing a byte there
  // first, which fails on a full disk: a rollback there must still work.
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(AsHandle(handle), FileStandardInfo, &standard, sizeof(standard)) &&
      standard.EndOfFile.QuadPart == size && standard.AllocationSize.QuadPart <= size) {
    return OsOk;
  }
  // Record files are read and written at explicit offsets only, so moving
  // the file pointer here disturbs nothing.
  LARGE_INTEGER position{};
  position.QuadPart = size;
  if (!SetFilePointerEx(AsHandle(handle), position, nullptr, FILE_BEGIN)) return LastErrorCode();
  if (!SetEndOfFile(AsHandle(handle))) return LastErrorCode();
  return OsOk;
}

// Every opening of a file reads it as fast here: the crew shares one.
int OsOpenAgainForReading(OsHandle, OsHandle*) {
  return OsNotSupported;
}

int OsClose(OsHandle handle) {
  return CloseHandle(AsHandle(handle)) ? OsOk : LastErrorCode();
}

int OsRewind(OsHandle handle) {
  // Only a file on a disk can be read again; a pipe or a console cannot.
  if (GetFileType(AsHandle(handle)) != FILE_TYPE_DISK) return OsSeekError;
  LARGE_INTEGER start{};
  return SetFilePointerEx(AsHandle(handle), start, nullptr, FILE_BEGIN) ? OsOk : LastErrorCode();
}

// Windows writes the file cache out on its own schedule: nothing to start.
void OsStartWriteBack(OsHandle, std::int64_t, std::int64_t) {}

int OsSyncFile(OsHandle handle) {
#ifdef STUDENTS_NO_SYNC
  // The fuzz build: what reaches the disk is no part of what it checks.
  return OsOk;
#endif
  // A pipe's buffers would be flushed by waiting for its reader; a device
  // keeps nothing to sync.
  if (GetFileType(AsHandle(handle)) != FILE_TYPE_DISK) return OsOk;
  return FlushFileBuffers(AsHandle(handle)) ? OsOk : LastErrorCode();
}

int OsReserve(OsHandle handle, std::int64_t size) {
  HANDLE file = AsHandle(handle);
  if (size <= 0 || GetFileType(file) != FILE_TYPE_DISK) return OsOk;
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)))
    return LastErrorCode();
  // Only room beyond the end is asked for: an allocation size below the end
  // of the file would cut the file.
  if (size <= standard.EndOfFile.QuadPart || size <= standard.AllocationSize.QuadPart) return OsOk;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = size;
  if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof(allocation))) {
    DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
      (void)OsGiveBackBeyondEnd(handle);  // what a refusal part-way got goes back
      return OsDiskFull;
    }
    // A file system (or a Windows layer on another system) that keeps no
    // allocation apart from the length: nothing can be reserved.
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_CALL_NOT_IMPLEMENTED) {
      return FreeSpaceFor(file, size - standard.EndOfFile.QuadPart);
    }
    const int refused = LastErrorCode();
    (void)OsGiveBackBeyondEnd(handle);
    return refused;
  }
  // A Windows layer on another system may take the allocation for the end of
  // the file; the length is put back, and the room counts as not reserved.
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file, &length)) return LastErrorCode();
  if (length.QuadPart != standard.EndOfFile.QuadPart)
    return OsSetFileSize(handle, standard.EndOfFile.QuadPart);
  return OsOk;
}

int OsGiveBackBeyondEnd(OsHandle handle) {
  HANDLE file = AsHandle(handle);
  if (GetFileType(file) != FILE_TYPE_DISK) return OsOk;
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard)))
    return LastErrorCode();
  // An allocation of the file's own length keeps its content and frees
  // the clusters past it.
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = standard.EndOfFile.QuadPart;
  if (!SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof(allocation))) {
    const DWORD error = GetLastError();
    // Where the allocation is not kept apart from the length, nothing lies
    // past the end.
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_CALL_NOT_IMPLEMENTED)
      return OsOk;
    return LastErrorCode();
  }
  return OsOk;
}

int OsIsPlainFile(OsHandle handle, bool* plain) {
  *plain = GetFileType(AsHandle(handle)) == FILE_TYPE_DISK;
  return OsOk;
}

int OsFileIdentity(OsHandle handle, std::uint64_t* volume, std::uint64_t* index) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(handle), &info)) return LastErrorCode();
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return OsOk;
}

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

int OsOpenLoadTarget(const std::string& name, bool create, OsHandle* handle) {
  if (HasNul(name)) return OsInvalidName;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return OsIsDirectory;
  HANDLE opened = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastErrorCode();
  *handle = FromHandle(opened);
  return OsOk;
}
