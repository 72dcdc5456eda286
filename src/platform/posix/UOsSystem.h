// What the files of the POSIX layer share among themselves, and nobody
// above the layer sees: the one rule for interrupted calls, the one
// translation of error numbers, the system's form of names, the locale's
// conversion, the console's wait for a key, the hidden files' names, what is
// removed at the end, and the writing of all of a run of bytes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../UByteTables.h"
#include "../UErrorCodes.h"
#include "../UOsTransfer.h"

// ---- Interrupted calls (every file) -------------------------------------------

// The one rule for system calls that a signal interrupts: the call is made
// again, so that an EINTR never reaches the fatal report. Every call of the
// POSIX layer that can be interrupted goes through it (close excepted: on
// Linux an interrupted close has released the descriptor all the same).
template <class Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// "No such entry": the name is missing, or a folder on its path is (or is a
// file).
inline bool IsNoSuchEntry(int error) {
  return error == ENOENT || error == ENOTDIR;
}

inline int StatByName(const std::string& name, struct stat* info) {
  return RetryInterrupted([&] { return ::stat(name.c_str(), info); });
}

inline int StatOpen(std::int64_t handle, struct stat* info) {
  return RetryInterrupted([&] { return ::fstat(static_cast<int>(handle), info); });
}

// ---- Error numbers (UOsErrors.cpp) --------------------------------------------

// Translation of POSIX error numbers into the Windows numbering that the fatal
// report speaks; the whole mapping is the one table in UOsErrors.cpp.

// `path`, when given, is the name the failed call worked on: a missing entry is
// "file not found" when its folder exists and "path not found" otherwise.
int WindowsErrorCode(int posixError, const std::string* path = nullptr);

// ---- Names (UOsNames.cpp) -----------------------------------------------------

// File names between the program and a POSIX system. The program keeps every
// name in Windows-1251; the file system keeps names in the locale's character
// set, so a name is converted on its way to the system and the one name the
// program learns from it (its own) is converted back.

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

// ---- Locale (UOsLocale.cpp) ---------------------------------------------------

// The locale's encoding on a POSIX system and the one conversion of text
// between it and Windows-1251, which the terminal, the file names, the
// command line and the queries' text all use. The character set is looked up
// once, at its first use after the start of the process chose the user's
// locale, and its converter is opened once for the run.

// What the locale's character set is to the program. A set that iconv does
// not know is taken as plain ASCII.
enum class LocaleSet : unsigned char {
  Ascii,   // a locale of plain ASCII other than C: no characters beyond it
  Cp1251,  // Windows-1251 itself: the program's bytes are the locale's
  Other,   // converted (UTF-8, KOI8-R, ...)
};
LocaleSet LocaleSetNow();

// The character set the program speaks under the locale of LC_CTYPE named
// `localeName`, whose set the C library calls `codeset`. The C and POSIX
// locales are what a process gets with no locale set at all (cron, a bare
// container, env -i) or a locale that is not installed; their ASCII could
// show none of the program's text, so they are taken as UTF-8, the set of
// nearly every terminal and file name today. Their name tells them
// apart from a real locale whose set is ASCII, which keeps it.
const char* ProgramCodeset(const char* localeName, const char* codeset);

// The form of every Windows-1251 byte in a character set, made once with
// iconv: text is then converted with one table lookup a byte, and the
// encodings of locales are stateless, so a byte's form does not depend on its
// neighbours. A form's Flag is 1 where the set lacks the byte's character and
// the form is '?'. False when iconv does not know the set.
bool MakeCp1251Forms(const char* codeset, ByteFormTable& forms);

// Puts `text` at `to` through the forms, which has room for 8 bytes per byte
// of `text`; *whole becomes false when some byte's character was lacking.
char* PutThroughForms(const ByteFormTable& forms, char* to, std::string_view text, bool* whole);

// Appends the Windows-1251 text in the locale's encoding, '?' for each byte
// whose character the set lacks (byte 152 has none anywhere). Returns false
// when there was such a byte.
bool AppendCp1251AsLocale(std::string_view text, std::string& out);

// The same at `to`, which has room for 8 bytes per byte of `text` (some of it
// used as scratch beyond the end returned).
char* PutCp1251AsLocale(char* to, std::string_view text, bool* whole);

// Text in the locale's encoding converted to Windows-1251 at `out`, which
// has room for text.size() bytes: one byte per character, '?' for every
// character the set lacks and for every byte that is no character. Unless
// `final`, a character cut off at the end of `text` is left for the next
// call: Used tells how many bytes of `text` were taken.
struct LocaleConversion {
  std::size_t Written;
  std::size_t Used;
  bool Whole;  // no '?' was put for a lacking character or a stray byte
};
LocaleConversion LocaleToCp1251(std::string_view text, bool final, char* out);

// The same for a whole text, into *out.
bool LocaleTextToCp1251(std::string_view text, std::string* out);

// ---- The console's wait for a key (UOsConsole.cpp) ----------------------------

// What the console's reading and the line editor share on a POSIX system:
// the wait for a key that Ctrl+C may end.

// Notes that a typed answer held a character Windows-1251 lacks (see
// OsTakeTypedCharacterLacked).
void NoteTypedCharacterLacked();

// Whether Ctrl+C ends the wait for an answer now (OsInterruptLeavesAnswer)
// rather than the program.
bool InterruptEndsAnswer();

// Waits until standard input has bytes to read or Ctrl+C is pressed; false
// when Ctrl+C came.
bool AwaitInputOrInterrupt();

// ---- Hidden files (UOsTemporary.cpp) ------------------------------------------

// The hidden files this program names beside the files it writes (the
// export's new text until it takes the old one's name, the load's scratch
// file where the file system has no unnamed files): names no other program
// can guess, and the removal of those a process left behind when it was
// killed before it could remove them.

// A fresh name in `folder` (the system's form) for a file of this process:
// ".students-" `kind` PID "-" sixteen hexadecimal digits from the system's
// random source ".tmp". 0, or the error number of the random source.
int TemporaryNameIn(const std::string& folder, std::string_view kind, std::string* name);

// Removes from `folder` the hidden files of every kind that a process left
// there: its number in the name and no such process, or untouched for more
// than a day (the number may have been given to another process since).
// Whatever cannot be removed (another user's, a folder) is left alone.
void RemoveLeftTemporaries(const std::string& folder);

// ---- Removed at the end (UOsNames.cpp) ----------------------------------------

// What the POSIX layer removes when the program ends: a named file that was
// only ever meant to live while the program wrote it.

// Remembers `path` (empty: nothing) as the file to remove when the program
// ends through OsExit.
void RemoveAtExit(const std::string& path);
// Removes that file, if any; OsExit calls it.
void RemovePendingFile();

// ---- Coverage counts (UOsCoverage.cpp) ----------------------------------------

// The coverage build's way out: the counts of lines and branches run are
// written by the C library's exit, which the program's end (_Exit) skips.

// Writes the counts gathered so far into the build's count files. Only the
// coverage build (STUDENTS_COVERAGE) has it.
void WriteCoverageCounts();

// ---- Transfers (UOsFiles.cpp) ------------------------------------------------

// Writes all `size` bytes where the descriptor stands, through the one loop
// (UOsTransfer.h): the console, standard output, the pager and the text
// files use it. A request that moves nothing is a full disk.
int WriteAll(int fd, const char* data, std::size_t size, int closed);

// ---- The console's start (UOsConsole.cpp) -----------------------------------

// Looks at the standard streams and sets up the conversion of a terminal's
// text; the start of the process calls it once the locale is the user's.
void StartConsole();
