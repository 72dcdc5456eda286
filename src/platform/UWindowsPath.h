// How a file name of the program becomes the name a Windows system is handed:
// Windows-1251 converted to UTF-16 by the program's own table, never through
// the system's ANSI code page, and made a full path in the verbatim form
// (\\?\), in which the system neither cuts trailing blanks and dots nor holds
// the path to 260 characters; and the form a final path of the system is kept
// and shown in. Pure computation, so that any system can check it.
#pragma once

#include <string>
#include <string_view>

// UTF-16 of Windows-1251 text; false when a byte has no character (152).
bool Cp1251ToUtf16(std::string_view text, std::u16string* wide);

// True for a name such as "D:notes.txt", relative to the current folder of
// another drive: its base is that drive's current folder.
bool IsDriveRelative(std::string_view name);

// The full verbatim path of `name` (Windows-1251). `base` is the folder that
// relative names start from, as the system tells it ("C:\work",
// "\\server\share\work" or a verbatim form of them). Folders named "." and
// ".." are resolved here, since the system does not resolve them in a
// verbatim path, and '/' is a separator like '\'; every other character of
// the name is kept, trailing blanks and dots included. A name already in the
// verbatim or device form (\\?\, \\.\) is taken as it is. Returns OsOk, or
// OsPathNotFound when a byte of the name has no character.
int WindowsPath(std::string_view name, std::u16string_view base, std::u16string* path);

// A final path (the system's own UTF-16 path of a file) as the program keeps
// it: UTF-8, a surrogate without its pair as three bytes of its own, so that
// every path the system gives leads back to the very same name.
std::string FinalPathOfUtf16(std::u16string_view wide);
// The UTF-16 path of a final path; false for bytes that FinalPathOfUtf16
// never makes.
bool Utf16OfFinalPath(std::string_view path, std::u16string* wide);
// A final path as people write it, for a message: without the verbatim
// prefix (\\?\C:\..., \\?\UNC\server\... as \\server\...), in Windows-1251
// with '?' for what it lacks.
std::string FinalPathShown(std::string_view path);
