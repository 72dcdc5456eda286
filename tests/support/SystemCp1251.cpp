// Windows-1251 through iconv, for the tests' expected texts.
#include "SystemCp1251.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "Utf8.h"

// Runs Windows-1251 bytes through iconv in pieces of up to 64 output bytes. The single-character
// lookup is filled once from this conversion, a byte at a time, and the UTF-8 form is built from
// that lookup, so both rest on iconv's mapping.
std::string Cp1251ToCodeset(const char* codeset, std::string_view cp1251) {
  iconv_t converter = iconv_open(codeset, "CP1251");
  if (converter == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error(std::string("iconv cannot convert Windows-1251 to ") + codeset);
  std::string out;
  char* in = const_cast<char*>(cp1251.data());
  std::size_t inSize = cp1251.size();
  while (inSize > 0) {
    char converted[64];
    char* to = converted;
    std::size_t room = sizeof(converted);
    // A full buffer (E2BIG) only ends this piece: iconv has advanced in and inSize, so the next
    // round carries on from there.
    const bool stopped =
        iconv(converter, &in, &inSize, &to, &room) == static_cast<std::size_t>(-1) && errno != E2BIG;
    out.append(converted, static_cast<std::size_t>(to - converted));
    if (stopped) {
      out.push_back('?');
      ++in;
      --inSize;
    }
  }
  iconv_close(converter);
  return out;
}

char32_t Cp1251Character(unsigned char byte) {
  static const std::array<char32_t, 256> characters = [] {
    std::array<char32_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
      const char in = static_cast<char>(b);
      const std::string wide = Cp1251ToCodeset("UTF-32LE", std::string_view(&in, 1));
      auto unit = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(wide[i])); };
      // A refused byte comes back as a lone '?', size 1 instead of 4; byte 0xC0 gives 10 04 00 00,
      // so 0x410.
      table[b] = wide.size() == 4 ? unit(0) | unit(1) << 8 | unit(2) << 16 | unit(3) << 24 : NoCharacter;
    }
    return table;
  }();
  return characters[byte];
}

std::string Cp1251AsUtf8(std::string_view cp1251) {
  std::string out;
  for (char b : cp1251) {
    const char32_t c = Cp1251Character(static_cast<unsigned char>(b));
    // NoCharacter is beyond the range AppendUtf8 encodes, so it is replaced first.
    AppendUtf8(out, c == NoCharacter ? 0xFFFD : c);
  }
  return out;
}
