// The files a record file keeps beside its real name (its rollback journal)
// on Windows: the real name asked of the open file itself, what lies at a
// name beside it looked at without following a reparse point, and a new one
// created only where nothing is.
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "../UOsShared.h"
#include "UOsWin32.h"

namespace {

bool IsNoSuchEntry(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE;
}

// The system's own path of an opening, every link and substitution on the
// way resolved (\\?\C:\...).
int FinalPathOfHandle(HANDLE handle, std::wstring* path) {
  std::wstring found(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, found.data(), static_cast<DWORD>(found.size()), VOLUME_NAME_DOS);
  if (length == 0) return LastErrorCode();
  if (length >= found.size()) return static_cast<int>(ERROR_FILENAME_EXCED_RANGE);
  found.resize(length);
  *path = found;
  return OsOk;
}

// A name as the system takes it: Windows-1251 through SystemName, or the
// command line's own (the ANSI code page) made a full path.
int FullSystemName(const std::string& name, bool systemName, std::wstring* path) {
  if (HasNul(name)) return OsInvalidName;
  if (!systemName) return SystemName(name, path);
  const int size = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0 && !name.empty()) return LastErrorCode();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (size > 0) MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
  const DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (room == 0) return LastErrorCode();
  std::wstring full(room, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), room, full.data(), nullptr);
  if (length == 0 || length >= room) return LastErrorCode();
  full.resize(length);
  *path = full;
  return OsOk;
}

// The owner of an opening (its security identifier), or null where the file
// system keeps none; *owned is then freed with LocalFree.
PSID OwnerOf(HANDLE handle, PSECURITY_DESCRIPTOR* owned) {
  PSID owner = nullptr;
  *owned = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      owned) != ERROR_SUCCESS) {
    return nullptr;
  }
  return owner;
}

// An owner's account name in Windows-1251 ('?' for what it lacks), or its
// identifier's text when it has none.
std::string OwnerText(PSID owner) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use{};
  std::wstring text;
  if (LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) {
    text = domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  } else {
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(owner, &sid)) return "?";
    text = sid;
    LocalFree(sid);
  }
  const int size =
      WideCharToMultiByte(1251, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, "?", nullptr);
  if (size <= 0) return "?";
  std::string cp1251(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(1251, 0, text.data(), static_cast<int>(text.size()), cp1251.data(), size, "?", nullptr);
  return cp1251;
}

// The owners of the record file and of what lies beside it: alike when one
// owns both or the administrators or the system own the second; a file
// system that keeps no owners (FAT) has none to tell apart.
void CompareOwners(HANDLE file, HANDLE beside, OsBesideFacts* facts) {
  PSECURITY_DESCRIPTOR fileOwned = nullptr;
  PSECURITY_DESCRIPTOR besideOwned = nullptr;
  PSID fileOwner = OwnerOf(file, &fileOwned);
  PSID besideOwner = OwnerOf(beside, &besideOwned);
  if (besideOwner == nullptr) {
    facts->OwnedAlike = fileOwner == nullptr;
  } else {
    facts->Owner = OwnerText(besideOwner);
    facts->OwnedAlike = (fileOwner != nullptr && EqualSid(fileOwner, besideOwner)) ||
                        IsWellKnownSid(besideOwner, WinBuiltinAdministratorsSid) ||
                        IsWellKnownSid(besideOwner, WinLocalSystemSid);
  }
  if (fileOwned != nullptr) LocalFree(fileOwned);
  if (besideOwned != nullptr) LocalFree(besideOwned);
}

constexpr DWORD BesideSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::string FinalPathOfWide(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string path(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), path.data(), size, nullptr,
                      nullptr);
  return path;
}

std::wstring WideOfFinalPath(const std::string& path) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
  return wide;
}

// The identity of an opening: its volume and its index there.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

int OsFinalPathOf(OsHandle handle, const std::string& name, bool systemName, std::string* path) {
  // The opening knows its own path: no name needs to be resolved again.
  std::wstring wide;
  int status = FinalPathOfHandle(AsHandle(handle), &wide);
  if (status == OsOk) {
    *path = FinalPathOfWide(wide);
    return OsOk;
  }
  // A system that cannot tell a long path so (Wine beyond 260 characters):
  // the name's full path, which must still be the file that is open.
  status = FullSystemName(name, systemName, &wide);
  if (status != OsOk) return status;
  HANDLE named = CreateFileW(wide.c_str(), 0, BesideSharing, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const int error = LastErrorCode();
    return IsNoSuchEntry(static_cast<DWORD>(error)) ? OsFileNotFound : error;
  }
  const bool same = SameFile(AsHandle(handle), named);
  CloseHandle(named);
  if (!same) return OsFileNotFound;  // renamed or removed since it was opened
  *path = FinalPathOfWide(wide);
  return OsOk;
}

int OsFinalPathOfNew(const std::string& name, bool systemName, std::string* path) {
  std::wstring full;
  int status = FullSystemName(name, systemName, &full);
  if (status != OsOk) return status;
  const std::wstring folder = FolderOf(full);
  const std::wstring last = full.substr(folder.size());
  // A folder opens for no access at all with backup semantics.
  HANDLE opened = CreateFileW(folder.c_str(), 0, BesideSharing, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastErrorCode();
  std::wstring resolved;
  status = FinalPathOfHandle(opened, &resolved);
  CloseHandle(opened);
  // A system that cannot tell a long path so (Wine beyond 260 characters):
  // the folder's full path as given.
  if (status != OsOk) resolved = folder;
  if (resolved.empty() || resolved.back() != L'\\') resolved.push_back(L'\\');
  *path = FinalPathOfWide(resolved + last);
  return OsOk;
}

std::string OsFinalPathText(const std::string& path) {
  std::wstring wide = WideOfFinalPath(path);
  // The verbatim prefix is the system's, not the user's.
  if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    wide.replace(0, 8, L"\\\\");
  } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
    wide.erase(0, 4);
  }
  const int size =
      WideCharToMultiByte(1251, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, "?", nullptr);
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(1251, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, "?", nullptr);
  return text;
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
  if (HasNul(path)) return OsInvalidName;
  const std::wstring wide = WideOfFinalPath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return IsNoSuchEntry(GetLastError()) ? OsOk : LastErrorCode();  // nothing there
  }
  // The reparse point itself is opened, never what it leads to.
  HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ, BesideSharing, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    if (IsNoSuchEntry(GetLastError())) return OsOk;
    return LastErrorCode();
  }
  // Whatever took the name since the look is looked at through the opening.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info)) {
    const int failure = LastErrorCode();
    CloseHandle(opened);
    return failure;
  }
  facts->Links = static_cast<std::int64_t>(info.nNumberOfLinks);
  CompareOwners(AsHandle(file), opened, facts);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    facts->Kind = OsEntryKind::Link;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
             GetFileType(opened) != FILE_TYPE_DISK) {
    facts->Kind = OsEntryKind::Other;
  } else {
    facts->Kind = OsEntryKind::File;
    *handle = FromHandle(opened);
    return OsOk;
  }
  CloseHandle(opened);
  return OsOk;
}

int OsCreateBeside(const std::string& path, OsHandle* handle) {
  if (HasNul(path)) return OsInvalidName;
  const std::wstring wide = WideOfFinalPath(path);
  // CREATE_NEW fails on any entry at the name, a reparse point included.
  HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, BesideSharing, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return OsFileExists;
    return LastErrorCode();
  }
  *handle = FromHandle(opened);
  return OsOk;
}

int OsRemovePath(const std::string& path) {
  if (HasNul(path)) return OsInvalidName;
  if (DeleteFileW(WideOfFinalPath(path).c_str())) return OsOk;
  const int error = LastErrorCode();
  return IsNoSuchEntry(static_cast<DWORD>(error)) ? OsOk : error;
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
  // journal with the file: there is no folder to sync.
  return OsOk;
}
