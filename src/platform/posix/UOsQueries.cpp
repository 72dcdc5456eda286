// The read-only queries' part of the POSIX layer: a read-only opening that
// refuses directories, unconverted standard output, and the conversions
// between Windows-1251 and the locale's codeset.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "../UPlatform.h"
#include "UOsCp1251Table.h"
#include "UOsErrors.h"

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

struct Converters {
  bool Looked = false;
  bool Same = false;       // the locale's codeset is Windows-1251 itself
  Cp1251Table FromCp1251;  // not ready when iconv lacks the conversion
  iconv_t ToCp1251 = NoConverter;
};

Converters Codeset;

bool IsCp1251Name(std::string_view codeset) {
  auto lower = [](std::string_view text) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
  };
  std::string name = lower(codeset);
  return name == "cp1251" || name == "windows-1251";
}

// The locale was set at the start of the process (OsStartProcess); the
// converters are opened on first use and kept for the run.
Converters& Looked() {
  if (!Codeset.Looked) {
    Codeset.Looked = true;
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0') codeset = "ASCII";
    Codeset.Same = IsCp1251Name(codeset);
    if (!Codeset.Same) {
      (void)MakeCp1251Table(codeset, Codeset.FromCp1251);
      Codeset.ToCp1251 = iconv_open("CP1251", codeset);
    }
  }
  return Codeset;
}

// Runs `text` through the converter, one '?' for every byte at which the
// conversion stops (a byte with no character, or one the target lacks).
// Returns false when there was such a byte.
bool Convert(iconv_t converter, std::string_view text, std::string& out) {
  bool whole = true;
  if (converter == NoConverter) {
    for (char c : text) {
      bool ascii = static_cast<unsigned char>(c) < 0x80;
      out.push_back(ascii ? c : '?');
      whole = whole && ascii;
    }
    return whole;
  }
  (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  std::size_t inSize = text.size();
  while (inSize > 0) {
    char converted[4096];
    char* to = converted;
    std::size_t room = sizeof(converted);
    std::size_t result = iconv(converter, &in, &inSize, &to, &room);
    int failure = result == static_cast<std::size_t>(-1) ? errno : 0;
    out.append(converted, static_cast<std::size_t>(to - converted));
    if (failure == EILSEQ || failure == EINVAL) {
      out.push_back('?');
      whole = false;
      ++in;
      --inSize;
    } else if (failure != 0 && failure != E2BIG) {
      return false;
    }
  }
  return whole;
}

}  // namespace

int OsOpenReadOnly(const std::string& name, OsHandle* handle) {
  if (name.find('\0') != std::string::npos) return OsInvalidName;
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return WindowsErrorCode(errno, &name);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return OsIsDirectory;
  }
  *handle = fd;
  return OsOk;
}

int OsWriteStandardOutputBytes(const char* data, std::int64_t size) {
  while (size > 0) {
    ssize_t put = ::write(1, data, static_cast<std::size_t>(size));
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EBADF) return ErrorNotOpenForOutput;
      return WindowsErrorCode(errno);
    }
    data += put;
    size -= put;
  }
  return OsOk;
}

void OsCp1251ToSystemText(std::string_view text, std::string& out) {
  Converters& codeset = Looked();
  if (codeset.Same) {
    out.append(text);
    return;
  }
  if (codeset.FromCp1251.Ready) {
    (void)AppendThroughTable(codeset.FromCp1251, text, out);
  } else {
    (void)Convert(NoConverter, text, out);
  }
}

bool OsSystemTextToCp1251(std::string_view text, std::string* out) {
  Converters& codeset = Looked();
  out->clear();
  if (codeset.Same) {
    out->assign(text);
    return true;
  }
  return Convert(codeset.ToCp1251, text, *out);
}
