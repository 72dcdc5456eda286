// The number syntax of answers and of imported texts.
#include "UNumberSyntax.h"

#include "UCompose.h"

// Sign, then prefix, then digits; the sign is applied only at the end, and *value is written only
// on success.
bool ParseIntegerText(std::string_view text, std::int32_t* value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hexadecimal = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hexadecimal = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexadecimal = true;
    i += 2;
  }
  // Empty text, a lone sign and a bare prefix such as "-0x" end here.
  if (i == text.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hexadecimal && HexDigitValue(c) >= 0) {
      digit = static_cast<unsigned>(HexDigitValue(c));
    } else {
      return false;
    }
    magnitude = magnitude * (hexadecimal ? 16 : 10) + digit;
    // Tested after each digit, so the 64-bit magnitude cannot wrap however long the text is.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  // Hexadecimal digits are a 32-bit pattern, not a magnitude: $FFFFFFFF gives -1, and so does -$1.
  if (hexadecimal) {
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    *value = static_cast<std::int32_t>(bits);
    return true;
  }
  // The negative side reaches one further: -2147483648 fits, 2147483648 does not.
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
  *value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude));
  return true;
}
