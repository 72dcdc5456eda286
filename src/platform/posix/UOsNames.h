// File names between the program and a POSIX system. The program keeps every
// name in Windows-1251; the file system keeps names in the locale's character
// set, so a name is converted on its way to the system and the one name the
// program learns from it (its own) is converted back.
#pragma once

#include <string>

// The form in which the system knows `name`: converted from Windows-1251 to
// the locale's character set (UTF-8 under the C and POSIX locales), or the
// same bytes under a Windows-1251 locale or one of plain ASCII. Returns OsOk,
// or OsPathNotFound when the character set cannot hold one of the name's
// characters (then no system call may be made with it).
int SystemName(const std::string& name, std::string* system);

// A name as the system gave it, in Windows-1251; a character that
// Windows-1251 lacks, or a byte that is no character of the locale, becomes
// '?'. Bytes pass unchanged where SystemName passes them unchanged.
std::string NameFromSystem(const std::string& system);

// The folder part of a name in the system's form: "." for a name without
// one, "/" for a name right under the root.
std::string FolderOfPath(const std::string& path);

// The last name of a path, after its folder: the whole path when it has no
// folder.
std::string LastNameOfPath(const std::string& path);
