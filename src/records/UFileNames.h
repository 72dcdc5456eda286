// Whether a name denotes a file: the look-up that the create and open
// commands and the text import make before they touch anything; and making a
// newly created name durable.
#pragma once

#include <string>

#include "../base/UFailure.h"

// True when the name denotes an existing entry that is not a directory. Only a
// missing name or a missing folder on its path counts as absent: any other
// failed look-up ends the program before a file could be touched, and so does
// a name that the system's encoding of names cannot hold (code 3).
bool NameExists(const std::string& name, Here where = HereNow());
// The same test for a name a person typed at a terminal: a name the system
// cannot spell, or a look-up that fails, is returned as its error number
// instead of ending the program, so that the name can be asked again.
int TryNameExists(const std::string& name, bool* exists);

// Makes the name of a file just created survive a power cut (its folder is
// synced); a failure ends the program with its code.
void SyncFolderOf(const std::string& name, Here where = HereNow());
