// The look-up of a name before a command touches a file, and the sync of a
// new name.
#include "UFileNames.h"

#include "../platform/UPlatform.h"

bool NameExists(const std::string& name, Here where) {
  // A name the system cannot spell denotes no file and can never be created:
  // it ends the program before anything is touched, as a failed creation would.
  int status = OsCheckName(name);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
  bool exists = false;
  status = OsIsExistingFile(name, &exists);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
  return exists;
}

void SyncFolderOf(const std::string& name, Here where) {
  int status = OsSyncFolderOf(name);
  if (status != OsOk) FatalIoError(status, PlaceOf(where));
}
