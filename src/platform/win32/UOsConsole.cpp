// The console on Windows: the standard streams. The console itself is switched to
// the Windows-1251 code page, so the dialogue's bytes go through the standard
// handles unchanged, whatever the handles are (console, pipe or file): no
// text-mode translation of any runtime library stands in between.
#include <atomic>
#include <cstring>
#include <string>

#include "UOsSystem.h"

namespace {

constexpr UINT DialogueCodePage = 1251;

// A standard stream is looked at once, at start, before any file is opened;
// what it was found to be holds for the whole run.
struct StandardStream {
  DWORD Which;
  bool Looked = false;
  HANDLE Handle = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE: cannot be used
};

// The console's code pages as the program found them (0: no console), put
// back however the program ends, so that the user's console is left as it was.
UINT FoundInputCodePage = 0;
UINT FoundOutputCodePage = 0;

void RestoreCodePages() {
  if (FoundInputCodePage != 0) (void)SetConsoleCP(FoundInputCodePage);
  if (FoundOutputCodePage != 0) (void)SetConsoleOutputCP(FoundOutputCodePage);
}

// Ctrl+C, Ctrl+Break, the console window closed, the user logging off or the
// system shutting down: once the writes held have ended, the code pages go
// back, then the system's own handling ends the process.
// While an answer is awaited and Ctrl+C leaves it, the press ends the
// console's read instead of the program.
std::atomic<bool> InterruptLeavesAnswer{false};
std::atomic<bool> AnswerInterrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT && InterruptLeavesAnswer.load()) {
    AnswerInterrupted.store(true);
    return TRUE;
  }
  WaitForHeldWrites(event);
  RestoreCodePages();
  return FALSE;
}

StandardStream Input{STD_INPUT_HANDLE};
StandardStream Output{STD_OUTPUT_HANDLE};
StandardStream Error{STD_ERROR_HANDLE};
bool InputIsTerminal = false;
bool OutputIsTerminal = false;

// A handle the system cannot tell the kind of (none at all, a closed one)
// cannot be read or written as a stream.
HANDLE UsableHandle(StandardStream& stream) {
  if (!stream.Looked) {
    stream.Looked = true;
    HANDLE handle = GetStdHandle(stream.Which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN) {
      stream.Handle = handle;
    }
  }
  return stream.Handle;
}

// A standard handle that is a console, where a person types or reads.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void StartConsole() {
  // Without a console (a detached process) these fail; the program goes on
  // all the same, its bytes are Windows-1251 either way.
  FoundInputCodePage = GetConsoleCP();
  FoundOutputCodePage = GetConsoleOutputCP();
  (void)SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  (void)SetConsoleCP(DialogueCodePage);
  (void)SetConsoleOutputCP(DialogueCodePage);
  // A standard handle the program was started without may hold a number
  // that a file opened later gets; looked at later, it would then reach that
  // file. All three are looked at now, before any file is opened, and a
  // missing one stays unusable for the whole run.
  (void)UsableHandle(Input);
  (void)UsableHandle(Output);
  (void)UsableHandle(Error);
  InputIsTerminal = IsConsole(STD_INPUT_HANDLE);
  OutputIsTerminal = IsConsole(STD_OUTPUT_HANDLE);
}

void RestoreConsole() {
  RestoreCodePages();
}

int OsReadStandardInput(char* buffer, std::int64_t capacity, std::int64_t* got) {
  *got = 0;
  HANDLE input = UsableHandle(Input);
  if (input == INVALID_HANDLE_VALUE) return ErrorNotOpenForInput;
  DWORD want = static_cast<DWORD>(capacity < LargestTransfer ? capacity : LargestTransfer);
  DWORD read = 0;
  AnswerInterrupted.store(false);
  const bool done = ReadFile(input, buffer, want, &read, nullptr) != 0;
  if (InputIsTerminal && AnswerInterrupted.exchange(false)) return ErrorAnswerInterrupted;
  if (!done) {
    DWORD error = GetLastError();
    // The writer of a pipe has gone, or a file has no more: the end of input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return OsOk;
    if (error == ERROR_INVALID_HANDLE) return ErrorNotOpenForInput;
    return LastErrorCode();
  }
  *got = read;
  return OsOk;
}

// Standard input as it was found at start, so that no file opened since can
// stand in for a missing one.
int OsOpenStandardInput(OsHandle* handle) {
  HANDLE input = UsableHandle(Input);
  if (input == INVALID_HANDLE_VALUE) return ErrorNotOpenForInput;
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return LastErrorCode();
  *handle = FromHandle(own);
  return OsOk;
}

bool OsStandardInputIsTerminal() {
  return InputIsTerminal;
}

bool OsStandardOutputIsTerminal() {
  return OutputIsTerminal;
}

void OsInterruptLeavesAnswer(bool on) {
  InterruptLeavesAnswer.store(on && InputIsTerminal);
}

int OsWriteStandardOutput(const char* data, std::int64_t size) {
  HANDLE output = UsableHandle(Output);
  if (output == INVALID_HANDLE_VALUE) return ErrorNotOpenForOutput;
  return WriteAll(output, data, size, StandardOutputFailure, ERROR_WRITE_FAULT);
}

void OsWriteStandardError(const char* data, std::int64_t size) {
  HANDLE error = UsableHandle(Error);
  if (error == INVALID_HANDLE_VALUE) return;
  (void)WriteAll(error, data, size, StandardOutputFailure, ERROR_WRITE_FAULT);
}

void OsNoteOnTerminal(std::string_view line) {
  HANDLE error = UsableHandle(Error);
  DWORD mode = 0;
  if (error == INVALID_HANDLE_VALUE || GetConsoleMode(error, &mode) == 0) return;
  // As UTF-16, the console shows it whatever its code page.
  std::wstring text(line.size() + 2, L'\0');
  const int length = MultiByteToWideChar(1251, 0, line.data(), static_cast<int>(line.size()), text.data(),
                                         static_cast<int>(line.size()));
  if (length < 0) return;
  text.resize(static_cast<std::size_t>(length));
  text += L"\r\n";
  DWORD written = 0;
  (void)WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool OsTakeTypedCharacterLacked() {
  // The console hands its input over in its own code page, Windows-1251,
  // having put '?' for what that lacks itself: nothing tells it apart here.
  return false;
}

int OsWriteStandardOutputBytes(const char* data, std::int64_t size) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) == FILE_TYPE_UNKNOWN) {
    return ErrorNotOpenForOutput;
  }
  return WriteAll(output, data, size, StandardOutputFailure, ERROR_WRITE_FAULT);
}

int OsWriteStandardOutputAsSystemText(const char* data, std::int64_t size) {
  std::string converted;
  (void)Recode(std::string_view(data, static_cast<std::size_t>(size)), Cp1251, SystemCodePage(), converted);
  return OsWriteStandardOutputBytes(converted.data(), static_cast<std::int64_t>(converted.size()));
}
