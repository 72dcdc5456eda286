// The locale's character set and the conversions between it and
// Windows-1251. Towards the locale a table of the 256 bytes' forms does the
// work; from it iconv turns the text into UTF-32 in bulk and the program's
// own table of Windows-1251 characters gives each character's byte. And
// today's date, as the locale's time tells it.
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>
#include <time.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "../UCp1251Characters.h"
#include "../UPlatform.h"
#include "UOsSystem.h"

namespace {

const iconv_t NoConverter = reinterpret_cast<iconv_t>(-1);

struct LocaleState {
  LocaleSet Set = LocaleSet::Ascii;
  const char* Codeset = "";
  iconv_t ToWide = NoConverter;  // the locale's set to UTF-32LE, for Other
};

bool IsOneOf(const char* codeset, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (strcasecmp(codeset, name) == 0) return true;
  }
  return false;
}

// The names the C library gives plain ASCII.
bool IsAscii(const char* codeset) {
  return IsOneOf(codeset, {"ANSI_X3.4-1968", "ASCII", "US-ASCII"});
}

}  // namespace

const char* ProgramCodeset(const char* localeName, const char* codeset) {
  if (localeName != nullptr && (std::strcmp(localeName, "C") == 0 || std::strcmp(localeName, "POSIX") == 0)) {
    return "UTF-8";
  }
  return codeset != nullptr ? codeset : "";
}

namespace {

LocaleState LookAtLocale() {
  LocaleState locale;
  const char* codeset = ProgramCodeset(std::setlocale(LC_CTYPE, nullptr), nl_langinfo(CODESET));
  if (*codeset == '\0' || IsAscii(codeset)) {
    locale.Set = LocaleSet::Ascii;
  } else if (IsOneOf(codeset, {"CP1251", "WINDOWS-1251"})) {
    locale.Set = LocaleSet::Cp1251;
  } else {
    locale.ToWide = iconv_open("UTF-32LE", codeset);
    locale.Set = locale.ToWide == NoConverter ? LocaleSet::Ascii : LocaleSet::Other;
    locale.Codeset = codeset;
  }
  return locale;
}

// Looked at once, when first needed (the program has taken the user's
// locale by then), and by one thread while the others that need it wait:
// the queries convert on several threads.
LocaleState& LocaleNow() {
  static LocaleState locale = LookAtLocale();
  return locale;
}

ByteFormTable MakeFormsNow() {
  const LocaleState& locale = LocaleNow();
  ByteFormTable forms{};
  if (locale.Set != LocaleSet::Other || !MakeCp1251Forms(locale.Codeset, forms)) {
    (void)MakeCp1251Forms("ANSI_X3.4-1968", forms);
  }
  return forms;
}

const ByteFormTable& FormsNow() {
  static const ByteFormTable forms = MakeFormsNow();
  return forms;
}

ByteForm Lacking() {
  ByteForm form = TextForm("?");
  form.Flag = 1;
  return form;
}

char32_t WideAt(const unsigned char* bytes) {
  return static_cast<char32_t>(bytes[0]) | static_cast<char32_t>(bytes[1]) << 8 |
         static_cast<char32_t>(bytes[2]) << 16 | static_cast<char32_t>(bytes[3]) << 24;
}

char Cp1251ByteOrMark(char32_t c, bool* whole) {
  const int byte = Cp1251ByteOf(c);
  if (byte >= 0) return static_cast<char>(byte);
  *whole = false;
  return '?';
}

}  // namespace

LocaleSet LocaleSetNow() {
  return LocaleNow().Set;
}

bool MakeCp1251Forms(const char* codeset, ByteFormTable& forms) {
  const bool ascii = IsAscii(codeset);
  iconv_t converter = ascii ? NoConverter : iconv_open(codeset, "UTF-32LE");
  if (!ascii && converter == NoConverter) return false;
  for (int b = 0; b < 256; ++b) {
    ByteForm& form = forms[static_cast<std::size_t>(b)];
    const char32_t c = Cp1251Characters[static_cast<std::size_t>(b)];
    form = Lacking();
    if (c == NoCp1251Character) continue;
    if (ascii) {
      const char byte = static_cast<char>(b);
      if (c < 0x80) form = TextForm(std::string_view(&byte, 1));
      continue;
    }
    unsigned char wide[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                             static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
    char* from = reinterpret_cast<char*>(wide);
    std::size_t fromSize = sizeof(wide);
    char converted[16];
    char* to = converted;
    std::size_t room = sizeof(converted);
    (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const bool done = iconv(converter, &from, &fromSize, &to, &room) != static_cast<std::size_t>(-1) &&
                      iconv(converter, nullptr, nullptr, &to, &room) != static_cast<std::size_t>(-1);
    const auto size = static_cast<std::size_t>(to - converted);
    if (done && size <= sizeof(form.Bytes)) form = TextForm(std::string_view(converted, size));
  }
  if (converter != NoConverter) iconv_close(converter);
  return true;
}

char* PutThroughForms(const ByteFormTable& forms, char* to, std::string_view text, bool* whole) {
  unsigned lacking = 0;
  for (char c : text) {
    const ByteForm& form = forms[static_cast<unsigned char>(c)];
    to = PutForm(to, form);
    lacking |= form.Flag;
  }
  if (lacking != 0) *whole = false;
  return to;
}

char* PutCp1251AsLocale(char* to, std::string_view text, bool* whole) {
  if (LocaleSetNow() == LocaleSet::Cp1251) {
    std::memcpy(to, text.data(), text.size());
    return to + text.size();
  }
  return PutThroughForms(FormsNow(), to, text, whole);
}

// In chunks through a buffer on the stack: room for the longest form of a
// whole text would be eight times the text, most of it never used.
bool AppendCp1251AsLocale(std::string_view text, std::string& out) {
  constexpr std::size_t chunk = 1024;
  bool whole = true;
  while (!text.empty()) {
    const std::string_view part = text.substr(0, chunk);
    char converted[8 * chunk];
    const char* end = PutCp1251AsLocale(converted, part, &whole);
    out.append(converted, static_cast<std::size_t>(end - converted));
    text.remove_prefix(part.size());
  }
  return whole;
}

LocaleConversion LocaleToCp1251(std::string_view text, bool final, char* out) {
  LocaleState& locale = LocaleNow();
  LocaleConversion result{0, 0, true};
  if (locale.Set != LocaleSet::Other) {
    for (char c : text) {
      const bool ascii = static_cast<unsigned char>(c) < 0x80;
      out[result.Written++] = locale.Set == LocaleSet::Cp1251 || ascii ? c : '?';
      if (locale.Set != LocaleSet::Cp1251 && !ascii) result.Whole = false;
    }
    result.Used = text.size();
    return result;
  }
  (void)iconv(locale.ToWide, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  std::size_t left = text.size();
  while (left > 0) {
    unsigned char wide[4 * 256];
    char* to = reinterpret_cast<char*>(wide);
    std::size_t room = sizeof(wide);
    const std::size_t status = iconv(locale.ToWide, &in, &left, &to, &room);
    const int failure = status == static_cast<std::size_t>(-1) ? errno : 0;
    for (const unsigned char* c = wide; c + 4 <= reinterpret_cast<unsigned char*>(to); c += 4) {
      out[result.Written++] = Cp1251ByteOrMark(WideAt(c), &result.Whole);
    }
    if (failure == 0 || failure == E2BIG) continue;
    if (failure == EINVAL && !final) break;  // the rest of the character comes later
    // A byte that starts no character, or a character cut off at the very end.
    out[result.Written++] = '?';
    result.Whole = false;
    ++in;
    --left;
  }
  result.Used = text.size() - left;
  return result;
}

bool LocaleTextToCp1251(std::string_view text, std::string* out) {
  out->resize(text.size());
  const LocaleConversion converted = LocaleToCp1251(text, true, out->data());
  out->resize(converted.Written);
  return converted.Whole;
}

// The queries' side of the platform interface.

void OsCp1251ToSystemText(std::string_view text, std::string& out) {
  (void)AppendCp1251AsLocale(text, out);
}

char* OsPutCp1251AsSystemText(char* to, std::string_view text) {
  bool whole = true;
  return PutCp1251AsLocale(to, text, &whole);
}

bool OsSystemTextToCp1251(std::string_view text, std::string* out) {
  return LocaleTextToCp1251(text, out);
}

std::string OsTodayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof(text), "%Y-%m-%d", &local);
  return text;
}
