// The files a record file keeps beside its real name (its rollback journal)
// on Windows: the real name found from the open file itself, what lies at a
// name beside it looked at without following a reparse point, and a new one
// created only where nothing is. A final path here is the system's own UTF-16
// path in the form UWindowsPath.h keeps it.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <string_view>

#include "../UOsShared.h"
#include "../UWindowsPath.h"
#include "UOsSystem.h"

namespace {

std::string FinalPathOfUtf16Wide(const std::wstring& wide) {
  return FinalPathOfUtf16(std::u16string(wide.begin(), wide.end()));
}

constexpr DWORD SharingAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The final path of what `handle` has open, in the system's form (\\?\C:\...).
int FinalPathOfHandle(HANDLE handle, std::wstring* path) {
  std::wstring buffer(MAX_PATH, L'\0');
  // A path that grew between the calls asks for more room again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return LastErrorCode();
    if (length < buffer.size()) {
      buffer.resize(length);
      *path = buffer;
      return OsOk;
    }
    buffer.resize(length);  // the room asked for, its closing NUL included
  }
  return OsGeneralFailure;
}

// A name of the program (Windows-1251) or, with `systemName`, of the command
// line (the ANSI code page) as the system's full path of it.
int FullPathOfName(const std::string& name, bool systemName, std::wstring* full) {
  if (HasNul(name)) return OsInvalidName;
  if (!systemName) return SystemName(name, full);
  if (name.empty()) return OsPathNotFound;
  const int size = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0) return LastErrorCode();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size) != size)
    return LastErrorCode();
  // The same full path as the opening by this name was given (trailing
  // blanks and dots cut as it cut them).
  const DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (room == 0) return LastErrorCode();
  full->assign(room, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), room, full->data(), nullptr);
  if (length == 0 || length >= room) return LastErrorCode();
  full->resize(length);
  return OsOk;
}

bool SameFile(HANDLE one, HANDLE other, bool* same) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (!GetFileInformationByHandle(one, &first) || !GetFileInformationByHandle(other, &second)) return false;
  *same = first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
          first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
  return true;
}

// Where the system cannot tell the final path of an opening (a file system
// that does not answer), the full path of the name it was opened by, which
// must still lead to the file that is open: its links are then not resolved.
int FinalPathOfName(HANDLE handle, const std::string& name, bool systemName, std::wstring* path) {
  int status = FullPathOfName(name, systemName, path);
  if (status != OsOk) return status;
  HANDLE named =
      CreateFileW(path->c_str(), 0, SharingAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return IsNoSuchEntry(GetLastError()) ? OsFileNotFound : LastErrorCode();
  bool same = false;
  status = SameFile(handle, named, &same) ? OsOk : LastErrorCode();
  CloseHandle(named);
  if (status != OsOk) return status;
  return same ? OsOk : OsFileNotFound;  // renamed since it was opened
}

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalDeleter>;

// The owner of what `handle` has open, in *owner (inside *descriptor). A file
// system that keeps no owners (FAT) leaves *owner nullptr.
int OwnerOf(HANDLE handle, PSID* owner, LocalMemory* descriptor) {
  *owner = nullptr;
  PSECURITY_DESCRIPTOR held = nullptr;
  const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr,
                                      nullptr, nullptr, &held);
  if (error == ERROR_SUCCESS) {
    descriptor->reset(held);
    return OsOk;
  }
  *owner = nullptr;
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return OsOk;
  return static_cast<int>(error);
}

// The owner's account for a message ("DOMAIN\name", in the ANSI code page),
// or its SID when the account is unknown.
std::string OwnerText(PSID owner) {
  char name[256];
  char domain[256];
  DWORD nameSize = sizeof(name);
  DWORD domainSize = sizeof(domain);
  SID_NAME_USE use{};
  if (LookupAccountSidA(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) {
    return domain[0] != '\0' ? std::string(domain) + "\\" + name : std::string(name);
  }
  char* text = nullptr;
  if (!ConvertSidToStringSidA(owner, &text)) return "?";
  const std::string sid = text;
  LocalFree(text);
  return sid;
}

// Owned as the record file is, or by the administrators or the system, whom
// nobody else can make an owner.
int LookAtOwner(HANDLE file, HANDLE found, OsBesideFacts* facts) {
  PSID fileOwner = nullptr;
  PSID foundOwner = nullptr;
  LocalMemory fileDescriptor;
  LocalMemory foundDescriptor;
  int status = OwnerOf(file, &fileOwner, &fileDescriptor);
  if (status == OsOk) status = OwnerOf(found, &foundOwner, &foundDescriptor);
  if (status != OsOk) return status;
  // A file system that keeps no owners lets anybody make any file: there is
  // no owner to tell one journal from another by, and every one counts as
  // the file's own, as on the FAT volumes record files are carried on.
  if (fileOwner == nullptr || foundOwner == nullptr) {
    facts->OwnedAlike = true;
    return OsOk;
  }
  facts->Owner = OwnerText(foundOwner);
  facts->OwnedAlike = EqualSid(foundOwner, fileOwner) ||
                      IsWellKnownSid(foundOwner, WinBuiltinAdministratorsSid) ||
                      IsWellKnownSid(foundOwner, WinLocalSystemSid);
  return OsOk;
}

// Whether the opening of `path` reached a file of another final path: a
// symbolic link that a Windows layer on another system (Wine) followed all
// the same, showing it as the file it leads to. Where the system cannot tell
// the final path, only the reparse point's mark tells a link.
bool ReachedElsewhere(HANDLE opened, const std::wstring& path) {
  std::wstring final;
  if (FinalPathOfHandle(opened, &final) != OsOk) return false;
  // The names of Windows are the same in either case.
  return CompareStringOrdinal(final.data(), static_cast<int>(final.size()), path.data(),
                              static_cast<int>(path.size()), TRUE) != CSTR_EQUAL;
}

// A name that OsCreateBeside found taken though no opening reaches it: under
// a Windows layer on another system (Wine), a symbolic link that leads
// nowhere, which every look but a creation takes for nothing at all. The
// next look at that name tells it as the link it is.
std::string Unreachable;

}  // namespace

bool WideOfFinalPath(const std::string& path, std::wstring* wide) {
  std::u16string units;
  if (!Utf16OfFinalPath(path, &units)) return false;
  wide->assign(units.begin(), units.end());
  return true;
}

int OsFinalPathOf(OsHandle handle, const std::string& name, bool systemName, std::string* path) {
  std::wstring final;
  int status = FinalPathOfHandle(AsHandle(handle), &final);
  if (status != OsOk) status = FinalPathOfName(AsHandle(handle), name, systemName, &final);
  if (status == OsOk) *path = FinalPathOfUtf16Wide(final);
  return status;
}

int OsFinalPathOfNew(const std::string& name, bool systemName, std::string* path) {
  std::wstring full;
  int status = FullPathOfName(name, systemName, &full);
  if (status != OsOk) return status;
  const std::size_t cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 == full.size()) return OsInvalidName;
  const std::wstring last = full.substr(cut + 1);
  // A root keeps its separator: "\\?\C:" alone would be the volume itself.
  std::wstring folder = full.substr(0, cut);
  if (folder.empty() || folder.back() == L':') folder.push_back(L'\\');
  HANDLE opened =
      CreateFileW(folder.c_str(), 0, SharingAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastErrorCode();
  std::wstring final;
  // A folder the system cannot name keeps the path it was reached by.
  if (FinalPathOfHandle(opened, &final) != OsOk) final = folder;
  CloseHandle(opened);
  if (final.empty() || final.back() != L'\\') final.push_back(L'\\');
  *path = FinalPathOfUtf16Wide(final + last);
  return OsOk;
}

std::string OsFinalPathText(const std::string& path) {
  return FinalPathShown(path);
}

int OsLinkCount(OsHandle handle, std::int64_t* links) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(AsHandle(handle), &info)) return LastErrorCode();
  *links = static_cast<std::int64_t>(info.nNumberOfLinks);
  return OsOk;
}

int OsOpenBesideForReading(const std::string& path, OsHandle file, OsHandle* handle, OsBesideFacts* facts) {
  *handle = OsNoHandle;
  *facts = OsBesideFacts{};
  std::wstring wide;
  if (HasNul(path) || !WideOfFinalPath(path, &wide)) return OsInvalidName;
  // A reparse point (a symbolic link, a junction) is opened itself, never
  // what it leads to; a folder can be opened too, to be told as one.
  constexpr DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ, SharingAll, nullptr, OPEN_EXISTING, flags, nullptr);
  bool readable = true;
  if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    // What this user may not read may still be looked at, so that another
    // user's file is told as such.
    readable = false;
    opened = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, SharingAll, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) {
    if (!IsNoSuchEntry(GetLastError())) return readable ? LastErrorCode() : OsAccessDenied;
    if (path == Unreachable) facts->Kind = OsEntryKind::Link;
    Unreachable.clear();
    return OsOk;
  }
  // A pipe or a device (a FIFO, under a Windows layer on another system)
  // has none of a file's facts to ask for.
  if (GetFileType(opened) != FILE_TYPE_DISK) {
    CloseHandle(opened);
    facts->Kind = OsEntryKind::Other;
    return OsOk;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  int status = GetFileInformationByHandle(opened, &info) ? OsOk : LastErrorCode();
  if (status == OsOk) status = LookAtOwner(AsHandle(file), opened, facts);
  if (status != OsOk) {
    CloseHandle(opened);
    *facts = OsBesideFacts{};
    return status;
  }
  facts->Links = static_cast<std::int64_t>(info.nNumberOfLinks);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || ReachedElsewhere(opened, wide)) {
    facts->Kind = OsEntryKind::Link;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts->Kind = OsEntryKind::Other;
  } else {
    facts->Kind = OsEntryKind::File;
  }
  if (facts->Kind != OsEntryKind::File) {
    CloseHandle(opened);
    return OsOk;
  }
  if (!readable) {
    CloseHandle(opened);
    // A file of one's own that one may not read cannot be played back or
    // told apart; a foreign one is told by its owner or its names alone.
    if (facts->OwnedAlike && facts->Links == 1) {
      *facts = OsBesideFacts{};
      return OsAccessDenied;
    }
    return OsOk;
  }
  *handle = FromHandle(opened);
  return OsOk;
}

int OsCreateBeside(const std::string& path, OsHandle* handle) {
  std::wstring wide;
  if (HasNul(path) || !WideOfFinalPath(path, &wide)) return OsInvalidName;
  // CREATE_NEW fails at any name that is taken, a link or a junction
  // included, so nothing is followed.
  HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, SharingAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return LastErrorCode();
    HANDLE there = CreateFileW(wide.c_str(), 0, SharingAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (there != INVALID_HANDLE_VALUE) {
      CloseHandle(there);
    } else if (IsNoSuchEntry(GetLastError())) {
      Unreachable = path;
    }
    return OsFileExists;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const int status = GetFileInformationByHandle(opened, &info) ? OsOk : LastErrorCode();
  // What a filter of the file system made of the new name is not a plain
  // file of this program's: it is left as it is.
  if (status != OsOk || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      GetFileType(opened) != FILE_TYPE_DISK) {
    CloseHandle(opened);
    return status != OsOk ? status : OsFileExists;
  }
  *handle = FromHandle(opened);
  return OsOk;
}

int OsRemovePath(const std::string& path) {
  std::wstring wide;
  if (HasNul(path) || !WideOfFinalPath(path, &wide)) return OsInvalidName;
  // A symbolic link is removed itself, never what it leads to.
  if (DeleteFileW(wide.c_str())) return OsOk;
  return IsNoSuchEntry(GetLastError()) ? OsOk : LastErrorCode();
}

int OsMayChangeFolderOfPath(const std::string& path, bool* may) {
  if (HasNul(path)) return OsInvalidName;
  // Windows keeps the right to remove a file with the file (and its ACLs);
  // a removal it refuses fails as any other.
  *may = true;
  return OsOk;
}

int OsSyncFolderOfPath(const std::string&) {
  // The file systems of Windows record a new or removed name in their
  // journal with the file; the file's own flush makes it durable.
  return OsOk;
}
