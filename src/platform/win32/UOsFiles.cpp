// Files on Windows. Record files are opened for reading and writing, shared
// for reading and writing with every other opening (their only lock is the
// advisory byte of OsLock, far beyond the data); text
// files share with readers only. So the system itself refuses (error 32) a
// text file that is the record file open at that moment, and the
// `openForWriting` handle need not be looked at.
#include <string>

#include "../UOsShared.h"
#include "UOsTemporary.h"
#include "UOsWin32.h"
#include "UOsWindowsPath.h"

namespace {

// What the system answers for `path` as a folder name ("C:" gives that
// drive's current folder); empty when it cannot tell.
std::u16string FullPathOf(const wchar_t* path) {
  DWORD size = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (size == 0) return std::u16string();
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(path, size, full.data(), nullptr);
  if (length == 0 || length >= size) return std::u16string();
  return std::u16string(full.begin(), full.begin() + length);
}

}  // namespace

int SystemName(const std::string& name, std::wstring* system) {
  std::u16string base;
  if (IsDriveRelative(name)) {
    const wchar_t drive[] = {static_cast<wchar_t>(static_cast<unsigned char>(name[0])), L':', L'\0'};
    base = FullPathOf(drive);
  } else {
    base = FullPathOf(L".");
  }
  std::u16string path;
  int status = WindowsPath(name, base, &path);
  if (status != OsOk) return status;
  system->assign(path.begin(), path.end());
  return OsOk;
}

namespace {

// A name longer than the file system takes fails as a path that cannot be
// used, the same code as on other systems. The system's own numbers for it
// differ with the file system and the system's version (Wine says "file not
// found"), but no file system keeps a name of more than 255 characters.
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

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return where;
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

int OsOpenForReading(const std::string& name, OsHandle, OsHandle* handle) {
  return OpenWith(name, GENERIC_READ, TextSharing, OPEN_EXISTING, handle);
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

int OsReadAt(OsHandle handle, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done) {
  char* into = static_cast<char*>(buffer);
  std::int64_t total = 0;
  while (total < size) {
    OVERLAPPED where = At(offset + total);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle), into + total, ChunkOf(size - total), &got, &where)) {
      // A read that starts at or past the end is reported so; it is a short
      // read like any other.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      *done = total;
      return LastErrorCode();
    }
    if (got == 0) break;
    total += got;
  }
  *done = total;
  return OsOk;
}

int OsWriteAt(OsHandle handle, std::int64_t offset, const void* data, std::int64_t size, std::int64_t* done) {
  const char* from = static_cast<const char*>(data);
  std::int64_t total = 0;
  while (total < size) {
    OVERLAPPED where = At(offset + total);
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle), from + total, ChunkOf(size - total), &put, &where)) {
      *done = total;
      return LastErrorCode();
    }
    if (put == 0) break;
    total += put;
  }
  *done = total;
  return OsOk;
}

int OsRead(OsHandle handle, void* buffer, std::int64_t size, std::int64_t* done) {
  *done = 0;
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle), buffer, ChunkOf(size), &got, nullptr)) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return OsOk;
    return LastErrorCode();
  }
  *done = got;
  return OsOk;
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

int OsSyncFolderOf(const std::string&) {
  // The file systems of Windows record a new name in their journal with the
  // file; the file's own flush makes it durable.
  return OsOk;
}

int OsSyncFolderOfSystemName(const std::string& name) {
  return OsSyncFolderOf(name);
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

int OsCheckName(const std::string& name) {
  std::wstring path;
  return SystemName(name, &path);
}

int OsIsExistingFile(const std::string& name, bool* exists) {
  *exists = false;
  if (HasNul(name)) return OsOk;  // no entry can have such a name
  std::wstring path;
  int spelled = SystemName(name, &path);
  if (spelled != OsOk) return spelled;
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsNoSuchEntry(GetLastError()) ? OsOk : LastErrorCode();
  *exists = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return OsOk;
}

int OsIsSameFile(OsHandle handle, const std::string& name, bool* same) {
  *same = false;
  BY_HANDLE_FILE_INFORMATION heldInfo{};
  if (!GetFileInformationByHandle(AsHandle(handle), &heldInfo)) return LastErrorCode();
  if (HasNul(name)) return OsOk;
  std::wstring path;
  int spelled = SystemName(name, &path);
  if (spelled != OsOk) return spelled;
  // Opened for no access at all, the look-up conflicts with no sharing mode
  // of the opening it is compared with; a folder can be opened so as well.
  HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return IsNoSuchEntry(GetLastError()) ? OsOk : LastErrorCode();
  BY_HANDLE_FILE_INFORMATION namedInfo{};
  bool known = GetFileInformationByHandle(named, &namedInfo) != 0;
  int status = known ? OsOk : LastErrorCode();
  CloseHandle(named);
  if (status != OsOk) return status;
  *same = heldInfo.dwVolumeSerialNumber == namedInfo.dwVolumeSerialNumber &&
          heldInfo.nFileIndexHigh == namedInfo.nFileIndexHigh &&
          heldInfo.nFileIndexLow == namedInfo.nFileIndexLow;
  return OsOk;
}

namespace {
std::wstring Created;  // a new record file, until its first change is made
std::wstring CreatedJournal;
}  // namespace

void OsRemoveIfUnfinished(const std::string& name, const std::string& journalPath) {
  std::wstring path;
  if (HasNul(name) || SystemName(name, &path) != OsOk) return;
  Created = path;
  if (HasNul(journalPath) || !WideOfFinalPath(journalPath, &CreatedJournal)) CreatedJournal.clear();
}

void OsKeepCreated() {
  Created.clear();
  CreatedJournal.clear();
}

void RemoveUnfinishedCreated() {
  if (Created.empty()) return;
  DeleteFileW(Created.c_str());
  if (!CreatedJournal.empty()) DeleteFileW(CreatedJournal.c_str());
  Created.clear();
  CreatedJournal.clear();
}

int OsIsPlainFile(OsHandle handle, bool* plain) {
  *plain = GetFileType(AsHandle(handle)) == FILE_TYPE_DISK;
  return OsOk;
}

int OsLock(OsHandle handle, bool exclusive) {
  OVERLAPPED where = At(LockByteOffset);
  DWORD flags = exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  return LockFileEx(AsHandle(handle), flags, 0, 1, 0, &where) ? OsOk : LastErrorCode();
}

int OsTryLock(OsHandle handle, bool exclusive, bool* had) {
  OVERLAPPED where = At(LockByteOffset);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  *had = LockFileEx(AsHandle(handle), flags, 0, 1, 0, &where) != 0;
  if (*had) return OsOk;
  const int error = LastErrorCode();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? OsOk : error;
}

void OsPause(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

int OsFileIdentity(OsHandle handle, std::uint64_t* volume, std::uint64_t* index) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(handle), &info)) return LastErrorCode();
  *volume = info.dwVolumeSerialNumber;
  *index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return OsOk;
}

int OsUnlock(OsHandle handle) {
  OVERLAPPED where = At(LockByteOffset);
  return UnlockFileEx(AsHandle(handle), 0, 1, 0, &where) ? OsOk : LastErrorCode();
}
