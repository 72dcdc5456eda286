// Conversion of file names between Windows-1251 and the locale's character
// set, with iconv. The character set is the one the locale names at the time
// of the call (the start of the process chooses the user's locale); the
// converters are kept for as long as it stays the same.
#include "UOsNames.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "../UPlatform.h"

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

struct NameConverters {
  std::string Charset;  // the locale's character set they were made for
  bool PassBytes = true;
  iconv_t ToSystem = NoConverter;      // Windows-1251 to the character set
  iconv_t FromSystem = NoConverter;    // the character set to UTF-32
  iconv_t WideToCp1251 = NoConverter;  // UTF-32 to Windows-1251
};

NameConverters Converters;

// Under these a name's bytes are the file system's bytes already: the C and
// POSIX locales know no characters beyond ASCII, and a Windows-1251 locale
// shares the program's own.
bool PassesBytes(const char* charset) {
  static const char* const same[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "CP1251", "WINDOWS-1251"};
  if (*charset == '\0') return true;
  for (const char* name : same) {
    if (strcasecmp(charset, name) == 0) return true;
  }
  return false;
}

void Release(iconv_t& converter) {
  if (converter != NoConverter) iconv_close(converter);
  converter = NoConverter;
}

NameConverters& ConvertersNow() {
  const char* charset = nl_langinfo(CODESET);
  if (charset == nullptr) charset = "";
  if (Converters.Charset == charset && (Converters.PassBytes || Converters.ToSystem != NoConverter)) {
    return Converters;
  }
  Release(Converters.ToSystem);
  Release(Converters.FromSystem);
  Release(Converters.WideToCp1251);
  Converters.Charset = charset;
  Converters.PassBytes = PassesBytes(charset);
  if (!Converters.PassBytes) {
    Converters.ToSystem = iconv_open(charset, "CP1251");
    Converters.FromSystem = iconv_open("UTF-32LE", charset);
    Converters.WideToCp1251 = iconv_open("CP1251", "UTF-32LE");
    // A character set iconv does not know leaves the bytes as they are,
    // which is all that could be done before.
    if (Converters.ToSystem == NoConverter || Converters.FromSystem == NoConverter ||
        Converters.WideToCp1251 == NoConverter) {
      Release(Converters.ToSystem);
      Release(Converters.FromSystem);
      Release(Converters.WideToCp1251);
      Converters.PassBytes = true;
    }
  }
  return Converters;
}

}  // namespace

int SystemName(const std::string& name, std::string* system) {
  NameConverters& converters = ConvertersNow();
  if (converters.PassBytes) {
    *system = name;
    return OsOk;
  }
  iconv(converters.ToSystem, nullptr, nullptr, nullptr, nullptr);
  // No character set iconv offers takes more than eight bytes for one.
  std::string out(name.size() * 8 + 8, '\0');
  char* in = const_cast<char*>(name.data());
  std::size_t inLeft = name.size();
  char* to = out.data();
  std::size_t room = out.size();
  if (iconv(converters.ToSystem, &in, &inLeft, &to, &room) == static_cast<std::size_t>(-1) ||
      iconv(converters.ToSystem, nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1)) {
    // A byte Windows-1251 gives no character (152), or a character the
    // locale's set lacks: no file can have this name here.
    return OsPathNotFound;
  }
  out.resize(out.size() - room);
  *system = out;
  return OsOk;
}

std::string NameFromSystem(const std::string& system) {
  NameConverters& converters = ConvertersNow();
  if (converters.PassBytes) return system;
  iconv(converters.FromSystem, nullptr, nullptr, nullptr, nullptr);
  std::string result;
  char* in = const_cast<char*>(system.data());
  std::size_t inLeft = system.size();
  while (inLeft > 0) {
    char wide[4 * 64];
    char* wideOut = wide;
    std::size_t wideRoom = sizeof(wide);
    std::size_t status = iconv(converters.FromSystem, &in, &inLeft, &wideOut, &wideRoom);
    int failure = status == static_cast<std::size_t>(-1) ? errno : 0;
    for (char* c = wide; c + 4 <= wideOut; c += 4) {
      char* one = c;
      std::size_t oneLeft = 4;
      char byte = '?';
      char* byteOut = &byte;
      std::size_t byteRoom = 1;
      iconv(converters.WideToCp1251, nullptr, nullptr, nullptr, nullptr);
      if (iconv(converters.WideToCp1251, &one, &oneLeft, &byteOut, &byteRoom) ==
          static_cast<std::size_t>(-1)) {
        byte = '?';
      }
      result.push_back(byte);
    }
    if (failure == EILSEQ || failure == EINVAL) {
      // A byte that starts no character of the locale, or a character cut off
      // at the end of the name.
      result.push_back('?');
      ++in;
      --inLeft;
    } else if (failure != 0 && failure != E2BIG) {
      break;
    }
  }
  return result;
}

std::string FolderOfPath(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
