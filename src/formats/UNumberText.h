// The numbers of the load's fields as text: decimal digits, and the whole
// syntax with a sign, a fraction and an exponent that other tools write
// whole numbers in. A value is capped at a ceiling far beyond every limit the
// load has, so that reading one never overflows. Pure computation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace loadformats {

// Beyond every limit a number of the load has: a larger value is capped here,
// so that reading one can never overflow.
inline constexpr std::uint64_t NumberCeiling = std::uint64_t{1} << 62;

// The value with one more digit, capped at NumberCeiling (or a little above
// it, still far from overflowing) once it gets there.
inline std::uint64_t AddDigit(std::uint64_t value, unsigned digit) {
  return value >= NumberCeiling / 10 ? NumberCeiling : value * 10 + digit;
}

// Decimal digits only, nothing else; a value beyond NumberCeiling stays there.
inline bool ParseDigits(std::string_view text, std::uint64_t* value) {
  if (text.size() == 1) {  // a mark, a session, an exam: most numbers are one digit
    const auto digit = static_cast<unsigned>(text[0] - '0');
    *value = digit;
    return digit < 10;
  }
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = AddDigit(v, static_cast<unsigned>(c - '0'));
  }
  *value = v;
  return true;
}

// What a number field holds: a whole number (`1`, and as other tools write
// one, `1.0` or `1e0`), a number with a fraction, or no number at all.
enum class NumberKind : std::uint8_t { None, Whole, Fraction };

struct NumberValue {
  NumberKind Kind = NumberKind::None;
  bool Negative = false;    // below zero: -0 is 0
  std::uint64_t Value = 0;  // its magnitude, capped at NumberCeiling
};

// The number I.F × 10^(±E) of the digits `integer` and `fraction`; the
// exponent is capped far beyond any number of digits a line may have.
inline NumberValue NumberOf(bool negative, std::string_view integer, std::string_view fraction,
                            bool exponentNegative, std::uint64_t exponent) {
  const auto digits = static_cast<std::int64_t>(integer.size() + fraction.size());
  const auto e = static_cast<std::int64_t>(exponent);
  // The digits before the point once the exponent has moved it.
  const std::int64_t point = static_cast<std::int64_t>(integer.size()) + (exponentNegative ? -e : e);
  auto digit = [&](std::int64_t i) {
    return static_cast<unsigned>((i < static_cast<std::int64_t>(integer.size())
                                      ? integer[static_cast<std::size_t>(i)]
                                      : fraction[static_cast<std::size_t>(i) - integer.size()]) -
                                 '0');
  };
  NumberValue number;
  number.Kind = NumberKind::Whole;
  for (std::int64_t i = std::max<std::int64_t>(point, 0); i < digits; ++i) {
    if (digit(i) != 0) number.Kind = NumberKind::Fraction;
  }
  std::uint64_t value = 0;
  for (std::int64_t i = 0; i < std::min(point, digits) && value < NumberCeiling; ++i)
    value = AddDigit(value, digit(i));
  for (std::int64_t i = digits; i < point && value != 0 && value < NumberCeiling; ++i)
    value = AddDigit(value, 0);
  number.Value = value;
  number.Negative = negative && (value != 0 || number.Kind == NumberKind::Fraction);
  return number;
}

// A number as text: [-]digits[.digits][(e|E)[+|-]digits], leading zeros
// allowed. *end gets where it stops; the kind is None when no number starts
// at `p` or its fraction or exponent has no digits.
inline NumberValue ScanNumber(const char* p, const char* end, const char** stop) {
  const char* start = p;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* integer = p;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  const std::string_view whole(integer, static_cast<std::size_t>(p - integer));
  std::string_view fraction;
  bool good = !whole.empty();
  if (p < end && *p == '.') {
    const char* from = ++p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    fraction = std::string_view(from, static_cast<std::size_t>(p - from));
    good = good && !fraction.empty();
  }
  bool exponentNegative = false;
  std::uint64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) exponentNegative = *p++ == '-';
    const char* from = p;
    while (p < end && *p >= '0' && *p <= '9') {
      if (exponent < NumberCeiling / 16) exponent = exponent * 10 + static_cast<unsigned>(*p - '0');
      ++p;
    }
    good = good && p > from;
  }
  *stop = good ? p : start;
  if (!good) return NumberValue{};
  return NumberOf(negative, whole, fraction, exponentNegative, exponent);
}

// A CSV field that is a number and nothing else, blanks around it aside.
inline NumberValue CsvNumber(std::string_view text) {
  std::uint64_t value = 0;
  if (ParseDigits(text, &value)) return NumberValue{NumberKind::Whole, false, value};  // what list writes
  const char* stop = nullptr;
  NumberValue number = ScanNumber(text.data(), text.data() + text.size(), &stop);
  if (stop != text.data() + text.size()) return NumberValue{};
  return number;
}

inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace loadformats
