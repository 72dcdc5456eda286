// The console on a POSIX system. The dialogue speaks Windows-1251; a terminal
// speaks the locale's encoding. Only at a standard stream that is a terminal,
// and only when the locale's codeset is not Windows-1251 already, text is
// converted there with iconv; pipes and files carry the bytes unchanged.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "../UPlatform.h"
#include "UOsCoverage.h"
#include "UOsCp1251Table.h"
#include "UOsErrors.h"
#include "UOsNames.h"
#include "UOsRetry.h"

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

// Input runs through UTF-32 so that a character the terminal sent but
// Windows-1251 lacks, and a byte that is no character of the locale at all,
// can each be replaced by one '?' without knowing the locale's encoding.
struct InputConversion {
  bool Active = false;
  iconv_t ToWide = NoConverter;
  iconv_t ToCp1251 = NoConverter;
  char Pending[64] = {};  // start of a character split between two reads
  std::size_t PendingSize = 0;
};

struct OutputConversion {
  bool Active = false;
  Cp1251Table FromCp1251;
};

InputConversion Input;
OutputConversion Output;
bool OutputIsTerminal = false;
std::string ExecutableName;

// A standard stream the program was started without would let the first
// file opened take its number, and the dialogue or the fatal report would
// then be read from or written into that file. Each missing one is taken by
// the null device opened the other way round, so that its reads or writes
// fail (EBADF) just as on a closed descriptor and reach no file.
void TakeMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (RetryInterrupted([&] { return ::fcntl(fd, F_GETFD); }) != -1 || errno != EBADF) continue;
    const int direction = fd == 0 ? O_WRONLY : O_RDONLY;
    int taken = RetryInterrupted([&] { return ::open("/dev/null", direction | O_NOCTTY); });
    if (taken != fd) {
      // Without the null device nothing can stand in: end before any file
      // could be reached through the missing stream.
      std::_Exit(1);
    }
  }
}

void FindExecutableName(const char* argv0) {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string full =
      n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv0 != nullptr ? argv0 : "");
  std::string::size_type slash = full.find_last_of('/');
  // The report is Windows-1251 text like the rest of the program's output.
  ExecutableName = NameFromSystem(slash == std::string::npos ? full : full.substr(slash + 1));
}

bool IsCp1251(const char* codeset) {
  return strcasecmp(codeset, "CP1251") == 0 || strcasecmp(codeset, "WINDOWS-1251") == 0;
}

void SetUpConversions() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0' || IsCp1251(codeset)) return;
  if (::isatty(0) == 1) {
    Input.ToWide = iconv_open("UTF-32LE", codeset);
    Input.ToCp1251 = iconv_open("CP1251", "UTF-32LE");
    Input.Active = Input.ToWide != NoConverter && Input.ToCp1251 != NoConverter;
  }
  if (OutputIsTerminal) {
    Output.Active = MakeCp1251Table(codeset, Output.FromCp1251);
  }
}

int ReadRaw(char* buffer, std::size_t capacity, std::int64_t* got) {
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

// Converts UTF-32 characters to Windows-1251, one '?' for each character that
// has no Windows-1251 form. Returns the bytes written to `out`.
std::size_t WideToCp1251(char* wide, std::size_t wideSize, char* out, std::size_t outCapacity) {
  char* outStart = out;
  while (wideSize >= 4 && outCapacity > 0) {
    std::size_t before = outCapacity;
    std::size_t result = iconv(Input.ToCp1251, &wide, &wideSize, &out, &outCapacity);
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == EILSEQ && outCapacity == before) {
      *out++ = '?';
      --outCapacity;
      wide += 4;
      wideSize -= 4;
    } else if (errno != EILSEQ) {
      break;
    }
  }
  return static_cast<std::size_t>(out - outStart);
}

// Converts terminal bytes to Windows-1251. Each input byte yields at most one
// output byte, so `out` needs no more room than the input has bytes. A split
// character at the end waits in Pending for the next read, unless `final`.
std::size_t TerminalToCp1251(const char* raw, std::size_t rawSize, char* out, bool final) {
  char joined[sizeof(Input.Pending) + 4096];
  std::size_t produced = 0;
  while (rawSize > 0 || (final && Input.PendingSize > 0)) {
    std::size_t take = rawSize < 4096 ? rawSize : 4096;
    std::memcpy(joined, Input.Pending, Input.PendingSize);
    std::memcpy(joined + Input.PendingSize, raw, take);
    raw += take;
    rawSize -= take;
    char* in = joined;
    std::size_t inSize = Input.PendingSize + take;
    Input.PendingSize = 0;
    while (inSize > 0) {
      char wide[4 * 256];
      char* wideOut = wide;
      std::size_t wideRoom = sizeof(wide);
      std::size_t result = iconv(Input.ToWide, &in, &inSize, &wideOut, &wideRoom);
      int failure = result == static_cast<std::size_t>(-1) ? errno : 0;
      std::size_t wideBytes = sizeof(wide) - wideRoom;
      produced += WideToCp1251(wide, wideBytes, out + produced, wideBytes / 4);
      if (failure == EILSEQ) {
        out[produced++] = '?';
        ++in;
        --inSize;
      } else if (failure == EINVAL) {
        if (final || inSize >= sizeof(Input.Pending)) {
          out[produced++] = '?';
          ++in;
          --inSize;
        } else {
          std::memcpy(Input.Pending, in, inSize);
          Input.PendingSize = inSize;
          inSize = 0;
        }
      } else if (failure != 0 && failure != E2BIG) {
        out[produced++] = '?';
        ++in;
        --inSize;
      }
    }
  }
  return produced;
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = RetryInterrupted([&] { return ::write(fd, data, size); });
    if (put < 0) {
      if (errno == EBADF) return ErrorNotOpenForOutput;
      return WindowsErrorCode(errno);
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return OsOk;
}

// A byte with no character (0x98), or a character the terminal's encoding
// lacks, is written as '?'.
int WriteConverted(const char* data, std::size_t size) {
  constexpr std::size_t piece = 4096;
  while (size > 0) {
    char converted[8 * piece];
    const std::size_t take = size < piece ? size : piece;
    char* end = converted;
    (void)PutThroughTable(Output.FromCp1251, std::string_view(data, take), &end);
    int status = WriteAll(1, converted, static_cast<std::size_t>(end - converted));
    if (status != OsOk) return status;
    data += take;
    size -= take;
  }
  return OsOk;
}

}  // namespace

void OsStartProcess(const char* argv0) {
  TakeMissingStandardDescriptors();
  // A reader that has gone, and a file over its size limit, must fail the
  // write they concern (and so reach the fatal report) rather than kill us.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  OutputIsTerminal = ::isatty(1) == 1;
  SetUpConversions();
  // Only now is the locale the user's, whose character set names are in.
  FindExecutableName(argv0);
}

std::string_view OsExecutableName() {
  return ExecutableName;
}

void OsAnsiToOem(char*, std::int64_t) {
  // This system has no ANSI and OEM code pages: the report, the executable's
  // name included, is Windows-1251 like every other output.
}

void OsExit(int code) {
#ifdef STUDENTS_COVERAGE
  WriteCoverageCounts();
#endif
  std::_Exit(code);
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

int OsReadStandardInputBytes(char* buffer, std::int64_t capacity, std::int64_t* got) {
  return ReadRaw(buffer, static_cast<std::size_t>(capacity), got);
}

bool OsStandardOutputIsTerminal() {
  return OutputIsTerminal;
}

int OsWriteStandardOutput(const char* data, std::int64_t size) {
  if (Output.Active) return WriteConverted(data, static_cast<std::size_t>(size));
  return WriteAll(1, data, static_cast<std::size_t>(size));
}

void OsWriteStandardError(const char* data, std::int64_t size) {
  (void)WriteAll(2, data, static_cast<std::size_t>(size));
}
