// Every error number the program knows, in one table: the operating system's
// numbers in the Windows numbering, which the fatal report shows on every
// system, and the program's own codes 1, 100 to 110 and 131. Zero means
// success.
#pragma once

// ---- Numbers of the operating system (the Windows numbering) ----------------
constexpr int OsOk = 0;
constexpr int OsFileNotFound = 2;
constexpr int OsPathNotFound = 3;
constexpr int OsTooManyOpenFiles = 4;
constexpr int OsAccessDenied = 5;
constexpr int OsInvalidHandle = 6;
constexpr int OsNotEnoughMemory = 8;
constexpr int OsNotReady = 21;
constexpr int OsSeekError = 25;
constexpr int OsGeneralFailure = 31;
constexpr int OsSharingViolation = 32;
constexpr int OsLockViolation = 33;
constexpr int OsNotSupported = 50;
constexpr int OsFileExists = 80;
constexpr int OsInvalidParameter = 87;
constexpr int OsDiskFull = 112;
constexpr int OsInvalidName = 123;
constexpr int OsModuleNotFound = 126;
constexpr int OsProcedureNotFound = 127;
constexpr int OsFileTooLarge = 223;
constexpr int OsBrokenPipe = 232;
constexpr int OsIsDirectory = 267;
constexpr int OsDeviceError = 1117;
constexpr int OsCannotResolveName = 1921;

// ---- The program's own codes ----------------------------------------------------
constexpr int ErrorCloseFailed = 1;
constexpr int ErrorReadBeyondEnd = 100;
constexpr int ErrorDiskFull = 101;
constexpr int ErrorNotBound = 102;
constexpr int ErrorNotOpen = 103;
constexpr int ErrorNotOpenForInput = 104;
constexpr int ErrorNotOpenForOutput = 105;
constexpr int ErrorInvalidNumber = 106;
// A whole rollback journal lies beside the file, and this run may not play
// it back (the file or its folder cannot be written): the records on disk
// are not the file's.
constexpr int ErrorUnfinishedChange = 107;
// What lies at the journal's name beside the file is not the file's own
// journal (another user's, a link, no file, a journal of another file): it
// is left alone, and the file is neither read nor changed.
constexpr int ErrorForeignJournal = 108;
// The file has more than one name (hard links): no one journal name serves
// them all, so it is read but never changed.
constexpr int ErrorSeveralNames = 109;
// A write or cut outside what the change declared and journaled: refused,
// never made.
constexpr int ErrorNotJournaled = 110;
// A change of a record file asked for while workers of the pipeline live:
// refused, never made (every change is the calling thread's alone).
constexpr int ErrorWorkersAlive = 111;
constexpr int ErrorNegativePosition = 131;
// Ctrl+C pressed at a terminal while an answer was awaited, where that
// leaves the question (OsInterruptLeavesAnswer); never reported.
constexpr int ErrorAnswerInterrupted = 190;
