// The program's only window on the operating system: console streams and their
// encoding, files, error numbers and the process. Everything here speaks the
// program's own terms (byte strings, 64-bit offsets, error numbers in the
// Windows numbering that the fatal report uses); one implementation per
// operating system lives in its own folder and is chosen by the build.
//
// The sections below are the concepts the implementation is cut by: every
// function of a section lives in the file of the section's name, the same
// file on every system (posix/ and win32/ hold the same files, and the
// layer check holds them to it). A function that only one system has is
// marked so at its declaration with the words "one system only".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "UErrorCodes.h"

// An open file as the operating system knows it; its meaning is private to the
// implementation. OsNoHandle is never a valid handle. Record files, journals,
// scratch files and the files written are held by an OsHandle.
using OsHandle = std::int64_t;
constexpr OsHandle OsNoHandle = -1;

// An input opened for reading only: the text a load reads (a file, a pipe,
// standard input) and the text an import reads. It is a type of its own so
// that the compiler tells it from a record file's handle: the calls below
// that take an OsInput read it and nothing else, and nothing outside this
// layer can make one of an OsHandle or take the handle out of one. The
// record store owns every positioned transfer, cut and reservation of an
// OsHandle; an input is read at a place of its own (OsReadAt on an OsInput)
// by whoever reads it, and the layer check, which tells the two handles
// apart by the declared type of what is handed in, holds every other folder
// to inputs. Its calls are the file calls on its handle (UOsInput.cpp).
class OsInput {
 public:
  bool IsOpen() const { return Handle != OsNoHandle; }

 private:
  friend struct OsInputAccess;  // the platform layer's own way in
  OsHandle Handle = OsNoHandle;
};

// ---- Process (UOsProcess.cpp) ----------------------------------------------

// First call of the program: remembers argv[0] for the report, sets the console
// up (the 1251 dialogue, conversion at terminal streams) and makes failed writes
// to closed pipes and over-size files come back as errors instead of signals.
void OsStartProcess(const char* argv0);

// The executable's file name without its directory, found once at start so
// that the fatal report can be made without allocating (memory may have run
// out when it is needed).
std::string_view OsExecutableName();

// Converts the fatal report, in place, from the system's ANSI code page to its
// OEM code page, where the system has such code pages.
void OsAnsiToOem(char* text, std::int64_t size);

[[noreturn]] void OsExit(int code);

// How many processors the process may run on (its affinity, not the
// machine's count): at least 1.
int OsUsableProcessors();

// Lets about `milliseconds` pass.
void OsPause(int milliseconds);

// A function found in a shared library, to be cast to its own type.
using OsFunction = void (*)();

// Loads the shared library named `library` (the system's own name of it,
// ASCII) and finds its functions `names[0..count)`, their addresses into
// `into[0..count)`. OsModuleNotFound when the library cannot be loaded;
// OsProcedureNotFound with *missing the index of the first name it lacks.
// A library loaded stays loaded until the process ends.
int OsLoadLibraryFunctions(const char* library, const char* const* names, OsFunction* into, int count,
                           int* missing);

// ---- Interruptions (UOsInterrupts.cpp) -------------------------------------

// From OsHoldInterrupts to the matching OsReleaseInterrupts, the requests
// that end the program from outside (Ctrl+C, SIGTERM and SIGHUP on POSIX; the
// console's control events on Windows: Ctrl+C, Ctrl+Break, the window
// closed) wait, so that a run of writes is never cut in the middle. Holds
// nest; when the outermost is released, a request that came meanwhile ends
// the program exactly as it would have ended at once. The program holds
// nothing while it waits for an answer, and the fatal report ends it in any
// case. SIGKILL, and a power cut, cannot be held.
void OsHoldInterrupts();
void OsReleaseInterrupts();

// Blocks, in the calling thread alone, every request that would end the
// program from outside: a thread that computes for another never takes one,
// so that a hold on the main thread holds them for the whole process.
// Windows runs each console event on a thread of its own: nothing to block.
void OsBlockInterruptsOfThisThread();

// ---- Console (UOsConsole.cpp) ----------------------------------------------

// Reads up to `capacity` bytes (at least 128) of standard input, as
// Windows-1251 bytes.
// *got is 0 at the end of input (a broken pipe counts as the end).
int OsReadStandardInput(char* buffer, std::int64_t capacity, std::int64_t* got);

// True when standard input is a terminal: a person types the answers there,
// and an answer the dialogue cannot take is asked again instead of ending the
// program.
bool OsStandardInputIsTerminal();

// True when standard output is a terminal: the dialogue then delivers every
// show at once instead of keeping output pending, and the bytes of a record
// that could drive the terminal are shown as '?'.
bool OsStandardOutputIsTerminal();

// While `on`, and standard input is a terminal, Ctrl+C pressed while the
// program waits on standard input ends that read with ErrorAnswerInterrupted
// instead of ending the program: the person leaves the question, not the
// program. Off, the request ends the program as it always did.
void OsInterruptLeavesAnswer(bool on);

// Writes all `size` bytes (Windows-1251) to standard output.
int OsWriteStandardOutput(const char* data, std::int64_t size);

// Writes all `size` bytes to standard output exactly as given, whatever the
// stream is: the queries write text already in the encoding it must have. A
// reader that has gone is OsBrokenPipe.
int OsWriteStandardOutputBytes(const char* data, std::int64_t size);

// Writes all `size` bytes of Windows-1251 text to standard output converted
// to the system's encoding for text, whatever the stream is; a character the
// target lacks becomes '?'.
int OsWriteStandardOutputAsSystemText(const char* data, std::int64_t size);

// Writes to standard error; failures are ignored, as nothing is left to tell.
void OsWriteStandardError(const char* data, std::int64_t size);

// Shows a line of Windows-1251 text to the person at the terminal: on
// standard error in the terminal's encoding when standard error is a
// terminal, and nowhere otherwise, so that no redirected stream changes.
// Failures are ignored.
void OsNoteOnTerminal(std::string_view line);

// A handle of its own on standard input, for records or a load's input read
// from it exactly as they come (never through the console's conversion):
// reading it moves standard input on, and closing it leaves standard input
// open.
int OsOpenStandardInput(OsHandle* handle);

// ---- Terminal (UOsTerminal.cpp) --------------------------------------------

// True when the terminal says it shows colours: the environment has a TERM
// that is not "dumb" and no NO_COLOR (on Windows, a console that takes the
// escape sequences and no NO_COLOR).
bool OsTerminalHasColours();

// How many columns the terminal of standard output has: its window's width,
// else a COLUMNS of the environment that is a positive number, else 80.
int OsTerminalColumns();

// ---- Locale (UOsLocale.cpp) ------------------------------------------------

// Appends to `out` the Windows-1251 text converted to the system's encoding
// for text on standard output and standard error (the locale's codeset); a
// byte or character the target lacks becomes '?'.
void OsCp1251ToSystemText(std::string_view text, std::string& out);
// The same, put at `to`, which has room for OsSystemTextRoom bytes a byte of
// `text`; returns the end of what it put. Several threads may call it at once.
inline constexpr std::size_t OsSystemTextRoom = 8;
char* OsPutCp1251AsSystemText(char* to, std::string_view text);

// A command-line argument (in the system's encoding) as Windows-1251 text in
// *out; false when some character has no Windows-1251 form or a byte is no
// character at all (each then stands as '?').
bool OsSystemTextToCp1251(std::string_view text, std::string* out);

// Today's date in local time as "YYYY-MM-DD".
std::string OsTodayText();

// ---- Files (UOsFiles.cpp) --------------------------------------------------

// Every file name the functions of this header take is Windows-1251 text, as
// typed in the dialogue (those of OsOpenReadOnly, OsSyncFolderOfSystemName
// and the load's openings alone excepted, see there); it reaches the system
// converted to the system's own encoding of names (the locale's character
// set on POSIX, UTF-16 as a full path on Windows).

// Opens an existing file for reading and writing, shared with every other
// opening and without any lock.
int OsOpenReadWrite(const std::string& name, OsHandle* handle);

// Opens a file for reading and writing, creating it when it is missing; an
// existing file keeps its content (the caller cuts it under the file's lock),
// shared and without a lock.
int OsOpenOrCreateReadWrite(const std::string& name, OsHandle* handle);

// The import's text: an existing file opened for reading only, as an input
// (see OsInput), sharing it with readers only. The opening is refused
// (OsSharingViolation) when the file is the one that `openForWriting`
// (OsNoHandle for none) has open with the right to write.
int OsOpenForReading(const std::string& name, OsHandle openForWriting, OsInput* input);

// Opens an existing file for reading only, sharing it with readers and
// writers alike; nothing is created and the file is never written. A
// directory is refused with OsIsDirectory. Unlike the openings above, `name`
// is in the system's own encoding, as the command line gave it (the locale's
// bytes on POSIX, the ANSI code page on Windows), and is handed on unchanged.
int OsOpenReadOnly(const std::string& name, OsHandle* handle);

// Opens the file a load writes, by a name in the system's encoding as the
// command line gave it, for reading and writing, shared and without a lock:
// an existing file, or with `create` a new one (OsFileExists when the name
// is taken by then). A directory is OsIsDirectory.
int OsOpenLoadTarget(const std::string& name, bool create, OsHandle* handle);

// Reads all `size` bytes at `offset`, in as many requests as the system
// needs (UOsTransfer.h); *done tells how many moved, fewer only at the end of
// the file, which is no error. The record store's alone (the layer check).
int OsReadAt(OsHandle handle, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done);
// Opens the file of `handle` again, for reading, as an opening of its own
// (of the same file, whatever its name is now): the threads that read one
// file each through an opening of their own do not share the system's
// count of its users. OsNotSupported where there is no such opening.
int OsOpenAgainForReading(OsHandle handle, OsHandle* again);
// Writes all `size` bytes at `offset` the same way; a request that moves
// nothing (a full disk) ends it with *done below `size`, which the caller
// names. The record store's alone, as are the cut and the reservations.
int OsWriteAt(OsHandle handle, std::int64_t offset, const void* data, std::int64_t size, std::int64_t* done);

// Sequential reading and writing: one request of a read (*done 0 at the
// end), the whole of a write (a request that moves nothing is OsDiskFull).
int OsRead(OsHandle handle, void* buffer, std::int64_t size, std::int64_t* done);
int OsWrite(OsHandle handle, const void* data, std::int64_t size);

int OsFileSize(OsHandle handle, std::int64_t* size);
int OsSetFileSize(OsHandle handle, std::int64_t size);
int OsClose(OsHandle handle);

// Sets a sequential reading back to the file's first byte, so that a text can
// be read through twice. A stream that cannot go back (a pipe, a FIFO, a
// terminal) is OsSeekError, with nothing read.
int OsRewind(OsHandle handle);

// Whether the handle's file can be read at any offset and hold a lock, in
// *seekable: a file on a disk (or a disk itself). A pipe, a FIFO, a terminal
// or a socket can only be read in order, from where it stands.
int OsCanSeek(OsHandle handle, bool* seekable);
// Where the next sequential read of a file on a disk reads, and moving it.
int OsPlaceOf(OsHandle handle, std::int64_t* offset);
int OsMoveTo(OsHandle handle, std::int64_t offset);

// Whether the handle's file is a plain file on a disk, in *plain (not a
// device, a pipe or a terminal): only such a file has a journal beside it.
int OsIsPlainFile(OsHandle handle, bool* plain);

// The identity of the file a handle has open, the same for every opening of
// it on this machine: locks on two files are taken in the order of their
// identities, so that two commands can never wait for each other.
int OsFileIdentity(OsHandle handle, std::uint64_t* volume, std::uint64_t* index);

// A text file written under a name of its own beside the file it replaces,
// and given that file's name only once it is whole and synced: a kill or a
// power cut leaves the old text or the new one, never a cut one. Its fields
// are the platform's own.
struct OsReplacement {
  std::string Target;     // the name that gets the new text, in the system's form
  std::string Temporary;  // the written file's own name, empty while it has none
  bool InPlace = false;   // written straight into Target (see OsCreateForWriting)
};

// Opens for writing only, sharing with readers only, a new file that is to
// replace `name` (or to take it, when no file has it): refused like
// OsOpenForReading, and with the error the opening of `name` itself for
// writing would give; then nothing is created or changed. The new file is
// beside `name`, with its permissions; it has no name the user sees until
// OsPutInPlace. A name that is not a plain file of its own (a device, a
// FIFO, a file with other hard links) is written in place as before, cut to
// length 0 at once; so is a file in a folder that refuses new entries. The
// new file's hidden name (given at once, or by OsPutInPlace) has a random
// part and is created only where nothing has it; before it is made, the
// hidden files that ended processes left in that folder are removed.
int OsCreateForWriting(const std::string& name, OsHandle openForWriting, OsHandle* handle,
                       OsReplacement* replacement);

// Makes the written file durable, gives it the name it replaces, syncs that
// name's folder and closes the handle (OsNoHandle after it, whatever the
// outcome). A failure before the renaming leaves the old file as it was.
int OsPutInPlace(OsHandle* handle, OsReplacement* replacement);

// ---- Durability and room (UOsFiles.cpp) ------------------------------------

// Hands everything written through the handle to the disk itself, with what
// is needed to find it again (the file's length included), and returns when
// the disk has it: a power cut after OsOk keeps it. A handle that has nothing
// to keep (a device, a pipe) is OsOk.
int OsSyncFile(OsHandle handle);
// Starts writing [offset, offset + size) of the file to the disk, without
// waiting for it: a file written through and synced at its end then has
// less left to wait for at the sync. Only a hint: nothing is reported, and
// a system without it does nothing.
void OsStartWriteBack(OsHandle handle, std::int64_t offset, std::int64_t size);
// How much is written between two starts: a start costs about as much as a
// write request, so it is worth it only for many of them.
constexpr std::int64_t OsWriteBackBytes = std::int64_t{8} << 20;

// Makes room on the disk for the file to grow to `size` bytes, without
// changing its length or its content, so that writing up to `size` cannot
// run out of room half-way. OsDiskFull when the disk cannot hold it, and
// OsFileTooLarge beyond the largest file the process may write. Where the
// file system cannot reserve room, nothing is reserved: the disk's free
// space is compared with the growth instead (OsDiskFull when it is plainly
// too small), and otherwise the writes meet a full disk as they come. A
// handle that is no file (a device, a pipe) is OsOk.
int OsReserve(OsHandle handle, std::int64_t size);
// Gives the disk back every block the file holds past its end, such as
// those of a reservation that a crash or a failure left behind: the file is
// cut to the length it has (its length and content unchanged). A reservation
// that OsReserve refuses gives its blocks back itself. A handle that is no
// file is OsOk.
int OsGiveBackBeyondEnd(OsHandle handle);

// ---- Inputs (UOsInput.cpp, the same on every system) -----------------------

// The load's input by a name in the system's encoding, and standard input,
// opened as OsOpenReadOnly and OsOpenStandardInput open them.
int OsOpenReadOnly(const std::string& name, OsInput* input);
int OsOpenStandardInput(OsInput* input);

// One request of a sequential read, as OsRead; *done is 0 at the end.
int OsRead(const OsInput& input, void* buffer, std::int64_t size, std::int64_t* done);
// An input that is a file on a disk read at a place of its own, all `size`
// bytes but at its end (as OsReadAt reads), by several threads at once.
int OsReadAt(const OsInput& input, std::int64_t offset, void* buffer, std::int64_t size, std::int64_t* done);
// As the calls of the same names on a handle.
int OsCanSeek(const OsInput& input, bool* seekable);
int OsPlaceOf(const OsInput& input, std::int64_t* offset);
int OsMoveTo(const OsInput& input, std::int64_t offset);
int OsRewind(const OsInput& input);
int OsFileSize(const OsInput& input, std::int64_t* size);
int OsFileIdentity(const OsInput& input, std::uint64_t* volume, std::uint64_t* index);
// Closes the input, which is no longer open after it, whatever the outcome.
int OsClose(OsInput& input);

// ---- Names (UOsNames.cpp) --------------------------------------------------

// OsOk when the system's encoding of names can hold `name`; otherwise
// OsPathNotFound, the code every opening of that name fails with.
int OsCheckName(const std::string& name);

// Whether the name denotes an existing entry that is not a directory, in
// *exists. Only "no such entry" (the name or a folder on its path is missing)
// counts as absent; any other failed look-up is returned as its error number,
// so that no caller mistakes an unreadable entry for a free name. Nothing is
// opened or changed.
int OsIsExistingFile(const std::string& name, bool* exists);

// Whether `name` denotes the very file that `handle` has open, found by the
// file's identity rather than by spelling, in *same. A name that denotes no
// entry is another file; any other failed look-up is returned as its error.
int OsIsSameFile(OsHandle handle, const std::string& name, bool* same);

// Makes the name of a newly created file durable as well: the folder that
// holds `name` (Windows-1251, converted like every name) is synced. OsOk on a
// system whose file system keeps new names with the file itself (Windows),
// and where the folder cannot be opened to sync it.
int OsSyncFolderOf(const std::string& name);
// The same for a name in the system's encoding, as the command line gives it.
int OsSyncFolderOfSystemName(const std::string& name);

// Removes the file of that name (in the system's encoding): a load takes
// back a file it created and could not fill.
int OsRemoveFile(const std::string& name);

// A record file that a command has just created (its name in Windows-1251)
// is removed, with its journal (at `journalPath`, see above), when the
// program ends through OsExit before OsKeepCreated: a command that fails
// before its change is made leaves no new file behind. One such file at a
// time.
void OsRemoveIfUnfinished(const std::string& name, const std::string& journalPath);
void OsKeepCreated();

// ---- Files beside a record file (UOsBeside.cpp) ----------------------------

// A file the record layer keeps beside a record file (its rollback journal) is
// named after the record file's real name, its "final path": the platform's
// own form of the path of the file itself, every symbolic link on the way
// resolved, so that every name of the file leads to one journal. A final path
// with a suffix appended is the path of such a file.

// The final path of the file `handle` has open, which the caller opened by
// `name` (Windows-1251, or with `systemName` the system's encoding). A file
// that no name reaches any more (removed since) is OsFileNotFound.
int OsFinalPathOf(OsHandle handle, const std::string& name, bool systemName, std::string* path);
// The final path a file that is not there yet would have under `name`: its
// folder resolved, its last name as given.
int OsFinalPathOfNew(const std::string& name, bool systemName, std::string* path);
// A final path as Windows-1251 text, for a message ('?' for what it lacks).
std::string OsFinalPathText(const std::string& path);
// How many names (hard links) the file of `handle` has.
int OsLinkCount(OsHandle handle, std::int64_t* links);

enum class OsEntryKind : std::uint8_t {
  Missing,  // nothing at the name
  File,     // a regular file
  Link,     // a symbolic link (Windows: a reparse point), never followed
  Other,    // a folder, a FIFO, a device, a socket
};
struct OsBesideFacts {
  OsEntryKind Kind = OsEntryKind::Missing;
  std::int64_t Links = 0;   // its names (hard links)
  bool OwnedAlike = false;  // owned by the record file's owner or by the superuser (administrators)
  std::string Owner;        // its owner's name or number, for a message
};
// Looks at what lies at `path` (a final path and a suffix) beside the record
// file `file` without following a link or waiting on a FIFO or a device, in
// *facts. A regular file is opened for reading (*handle), checked through
// the opening itself; anything else leaves *handle OsNoHandle.
int OsOpenBesideForReading(const std::string& path, OsHandle file, OsHandle* handle, OsBesideFacts* facts);
// Creates a new file at `path` for reading and writing, only where nothing at
// all is at that name (no link followed): OsFileExists otherwise.
int OsCreateBeside(const std::string& path, OsHandle* handle);
// Removes the file at `path` and makes the removal durable (its folder
// synced). A file that is gone already is OsOk.
int OsRemovePath(const std::string& path);
// Whether this process may add and remove names in the folder of `path`.
int OsMayChangeFolderOfPath(const std::string& path, bool* may);
// Makes a new or removed name in the folder of `path` durable.
int OsSyncFolderOfPath(const std::string& path);

// ---- Scratch files and folders (UOsTemporary.cpp) --------------------------

// A new folder of this process's own for scratch files, which no other user
// may enter, under the system's folder for temporary files: its name in the
// system's form, for a library that writes a file by its name.
int OsMakeScratchFolder(std::string* path);
// Removes a folder OsMakeScratchFolder made and the files in it.
void OsRemoveScratchFolder(const std::string& path);

// Opens, for reading and writing, a new empty file in the folder of `name`
// (a name in the system's encoding, as the command line gave it) that no
// other program can open by name and that is gone when it is closed or the
// process ends, however it ends (an unnamed file where the file system has
// them, else a name removed at once; on Windows deleted on close). The file
// being beside `name` puts it on the same disk.
int OsOpenScratchBeside(const std::string& name, OsHandle* handle);
// Opens, as OsOpenScratchBeside does, a new empty file in the temporary
// folder (TMPDIR when it is an absolute path, else /tmp; on Windows the
// system's temporary folder), whose name, as messages show it, goes into
// *folder: the runs of a sort too large for its memory, a listing paged
// after its lock was given back.
int OsOpenTemporaryScratch(OsHandle* handle, std::string* folder);
// Gives a scratch file of OsOpenScratchBeside the name `name` (beside which
// it was made), when no file has that name, and syncs the name's folder.
// *named tells whether the name was given: where it was not because it
// cannot be (the name is taken, the system cannot name such a file) nothing
// has changed and the status is OsOk; another failure of the naming is
// returned, and so is a failure of the sync after it, with *named true.
int OsNameScratch(OsHandle handle, const std::string& name, bool* named);
// The load's input, when it is a file on a disk, read at a place of its

// ---- Locks (UOsLocks.cpp) --------------------------------------------------

// An advisory lock on one byte far beyond any record the file can hold, so
// that copies of this program that edit one file wait for each other while
// nobody else is refused anything. `exclusive` for writers, shared for
// readers; waits until the lock is had. Closing the handle releases it too.
int OsLock(OsHandle handle, bool exclusive);
// The same lock without waiting: *had tells whether it was had.
int OsTryLock(OsHandle handle, bool exclusive, bool* had);
int OsUnlock(OsHandle handle);
