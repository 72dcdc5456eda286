// The console on a POSIX system. The dialogue speaks Windows-1251; a terminal
// speaks the locale's encoding. Only at a standard stream that is a terminal,
// and only when the locale's codeset is not Windows-1251 already, text is
// converted there (UOsLocale.cpp); pipes and files carry the bytes unchanged.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "../UPlatform.h"
#include "UOsSystem.h"

namespace {

// A character split between two reads of a terminal waits here for the rest.
struct InputConversion {
  bool Active = false;
  char Pending[64] = {};
  std::size_t PendingSize = 0;
};

InputConversion Input;
bool ConvertOutput = false;  // standard output is a terminal of another encoding
bool InputIsTerminal = false;
bool OutputIsTerminal = false;
bool InterruptLeavesAnswer = false;
bool TypedCharacterLacked = false;
volatile sig_atomic_t AnswerInterrupted = 0;

void NoteAnswerInterrupted(int) {
  AnswerInterrupted = 1;
}

// Only at a terminal, and only when the locale's set is not Windows-1251
// itself, is the dialogue converted.
void SetUpConversions() {
  std::setlocale(LC_CTYPE, "");
  if (LocaleSetNow() == LocaleSet::Cp1251) return;
  Input.Active = InputIsTerminal;
  ConvertOutput = OutputIsTerminal;
}

int ReadRaw(char* buffer, std::size_t capacity, std::int64_t* got) {
  if (InterruptLeavesAnswer && InputIsTerminal && !AwaitInputOrInterrupt()) {
    *got = 0;
    return ErrorAnswerInterrupted;
  }
  ssize_t n = RetryInterrupted([&] { return ::read(0, buffer, capacity); });
  if (n >= 0) {
    *got = n;
    return OsOk;
  }
  *got = 0;
  if (errno == EPIPE) return OsOk;  // the writer has gone: the end of input
  if (errno == EBADF) return ErrorNotOpenForInput;
  return WindowsErrorCode(errno);
}

// Converts terminal bytes to Windows-1251 at `out`, which has room for as
// many bytes as the pending ones and `raw` together. A split character at
// the end waits in Pending for the next read, unless `final`.
std::size_t TerminalToCp1251(const char* raw, std::size_t rawSize, char* out, bool final) {
  char joined[sizeof(Input.Pending) + 4096];
  std::memcpy(joined, Input.Pending, Input.PendingSize);
  std::memcpy(joined + Input.PendingSize, raw, rawSize);
  const std::size_t size = Input.PendingSize + rawSize;
  LocaleConversion converted = LocaleToCp1251(std::string_view(joined, size), final, out);
  Input.PendingSize = size - converted.Used;
  if (Input.PendingSize >= sizeof(Input.Pending)) {
    // No character is that long: the bytes are no character at all.
    converted = LocaleToCp1251(std::string_view(joined, size), true, out);
    Input.PendingSize = 0;
  }
  if (!converted.Whole) NoteTypedCharacterLacked();
  std::memcpy(Input.Pending, joined + converted.Used, Input.PendingSize);
  return converted.Written;
}

// A byte with no character (0x98), or a character the locale's encoding
// lacks, is written as '?'. In slices through the stack: a slice's longest
// form is eight times its size.
int WriteConverted(const char* data, std::size_t size) {
  constexpr std::size_t chunk = 16384;
  while (size > 0) {
    char converted[8 * chunk];
    const std::size_t take = size < chunk ? size : chunk;
    bool whole = true;
    const char* end = PutCp1251AsLocale(converted, std::string_view(data, take), &whole);
    int status = WriteAll(1, converted, static_cast<std::size_t>(end - converted), ErrorNotOpenForOutput);
    if (status != OsOk) return status;
    data += take;
    size -= take;
  }
  return OsOk;
}

}  // namespace

// Waits until standard input has bytes to read or Ctrl+C is pressed. SIGINT
// is caught only within the wait, and let through only by ppoll itself, so
// that a press just before the wait is not lost and one after it (while the
// program works) ends the program as always. False when Ctrl+C came.
bool AwaitInputOrInterrupt() {
  sigset_t interrupt, found;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  (void)sigprocmask(SIG_BLOCK, &interrupt, &found);
  struct sigaction catching {
  }, previous{};
  catching.sa_handler = NoteAnswerInterrupted;
  sigemptyset(&catching.sa_mask);
  (void)sigaction(SIGINT, &catching, &previous);
  AnswerInterrupted = 0;
  sigset_t waiting = found;
  sigdelset(&waiting, SIGINT);
  pollfd input{0, POLLIN, 0};
  while (AnswerInterrupted == 0 && ::ppoll(&input, 1, nullptr, &waiting) < 0 && errno == EINTR) {
  }
  (void)sigaction(SIGINT, &previous, nullptr);
  (void)sigprocmask(SIG_SETMASK, &found, nullptr);
  return AnswerInterrupted == 0;
}

void NoteTypedCharacterLacked() {
  TypedCharacterLacked = true;
}

bool OsTakeTypedCharacterLacked() {
  const bool lacked = TypedCharacterLacked;
  TypedCharacterLacked = false;
  return lacked;
}

void StartConsole() {
  InputIsTerminal = ::isatty(0) == 1;
  OutputIsTerminal = ::isatty(1) == 1;
  SetUpConversions();
}

bool InterruptEndsAnswer() {
  return InterruptLeavesAnswer && InputIsTerminal;
}

int OsReadStandardInput(char* buffer, std::int64_t capacity, std::int64_t* got) {
  if (!Input.Active) return ReadRaw(buffer, static_cast<std::size_t>(capacity), got);
  // Converted text is never longer than the bytes it came from, a split
  // character kept from the last read included.
  char raw[4096];
  std::size_t room = static_cast<std::size_t>(capacity) - sizeof(Input.Pending);
  std::size_t want = room < sizeof(raw) ? room : sizeof(raw);
  for (;;) {
    std::int64_t n = 0;
    int status = ReadRaw(raw, want, &n);
    if (status != OsOk) return status;
    std::size_t produced = TerminalToCp1251(raw, static_cast<std::size_t>(n), buffer, n == 0);
    if (produced > 0 || n == 0) {
      *got = static_cast<std::int64_t>(produced);
      return OsOk;
    }
  }
}

bool OsStandardInputIsTerminal() {
  return InputIsTerminal;
}

bool OsStandardOutputIsTerminal() {
  return OutputIsTerminal;
}

void OsInterruptLeavesAnswer(bool on) {
  InterruptLeavesAnswer = on;
}

int OsWriteStandardOutput(const char* data, std::int64_t size) {
  if (ConvertOutput) return WriteConverted(data, static_cast<std::size_t>(size));
  return WriteAll(1, data, static_cast<std::size_t>(size), ErrorNotOpenForOutput);
}

int OsWriteStandardOutputAsSystemText(const char* data, std::int64_t size) {
  return WriteConverted(data, static_cast<std::size_t>(size));
}

void OsWriteStandardError(const char* data, std::int64_t size) {
  (void)WriteAll(2, data, static_cast<std::size_t>(size), ErrorNotOpenForOutput);
}

void OsNoteOnTerminal(std::string_view line) {
  if (::isatty(2) != 1) return;
  std::string text;
  OsCp1251ToSystemText(line, text);
  text += '\n';
  (void)WriteAll(2, text.data(), text.size(), ErrorNotOpenForOutput);
}

int OsOpenStandardInput(OsHandle* handle) {
  // A standard input the program was started without is the null device
  // opened for writing (see OsStartProcess): no input at all.
  const int mode = RetryInterrupted([] { return ::fcntl(0, F_GETFL); });
  if (mode < 0 || (mode & O_ACCMODE) == O_WRONLY) return ErrorNotOpenForInput;
  // Above the standard descriptors, so that none of them is taken.
  const int fd = RetryInterrupted([] { return ::fcntl(0, F_DUPFD_CLOEXEC, 3); });
  if (fd < 0) return WindowsErrorCode(errno);
  *handle = fd;
  return OsOk;
}

int OsWriteStandardOutputBytes(const char* data, std::int64_t size) {
  return WriteAll(1, data, static_cast<std::size_t>(size), ErrorNotOpenForOutput);
}
