// The locale's encoding on a POSIX system and the one conversion of text
// between it and Windows-1251, which the terminal, the file names, the
// command line and the queries' text all use. The character set is looked up
// once, at its first use after the start of the process chose the user's
// locale, and its converter is opened once for the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "../UByteTables.h"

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
