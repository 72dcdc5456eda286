// The look-up of a name before a command touches a file, and the sync of a
// new name.
#include "UFileNames.h"

#include "../platform/UPlatform.h"

bool NameExists(const std::string& name, Here where) {
  // A name the system cannot spell denotes no file and can never be created:
  // it ends the program before anything is touched, as a failed creation would.
  FailUnless(OsCheckName(name), where);
  bool exists = false;
  FailUnless(OsIsExistingFile(name, &exists), where);
  return exists;
}

int TryNameExists(const std::string& name, bool* exists) {
  *exists = false;
  const int status = OsCheckName(name);
  if (status != OsOk) return status;
  return OsIsExistingFile(name, exists);
}

void SyncFolderOf(const std::string& name, Here where) {
  FailUnless(OsSyncFolderOf(name), where);
}
