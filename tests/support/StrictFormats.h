// Test support: readers of CSV (RFC 4180) and JSON Lines that accept exactly
// what the standards allow and throw on anything else, written apart from the
// program's own readers, so that what the queries and the report write is
// checked by code that shares nothing with them.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Utf8.h"

namespace strict {

// ---- RFC 4180 ------------------------------------------------------------------------

using CsvRow = std::vector<std::string>;

// Rows end with CRLF; a quoted field may hold commas, quotes (doubled) and
// line ends; anything else malformed throws.
inline std::vector<CsvRow> ParseCsv(std::string_view text) {
  // Each pass of the outer loop reads one row and each pass of the inner one a field, so a row has
  // at least one field: "a,\r\n" gives "a" and an empty field, and a lone "\r\n" gives one empty
  // field. Empty text gives no rows.
  std::vector<CsvRow> rows;
  std::size_t i = 0;
  while (i < text.size()) {
    CsvRow row;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) throw std::runtime_error("unterminated quoted field");
          if (text[i] == '"') {
            // A doubled quote is tested before a closing one, so """" (four quotes) reads as a
            // field of one quote. Commas and line ends fall through to the plain copy below.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          field.push_back(text[i++]);
        }
      } else {
        // Either half of a line end stops the field. The check after the field then insists on
        // both together, so a bare CR or LF is refused there.
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') throw std::runtime_error("a quote inside an unquoted field");
          field.push_back(text[i++]);
        }
      }
      row.push_back(field);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      // This also catches text after a closing quote, such as "a"b, and a last row cut off before
      // its line end: at the end of the text substr gives an empty view, which differs from CRLF.
      if (text.substr(i, 2) != "\r\n") throw std::runtime_error("a row that does not end with CRLF");
      i += 2;
      break;
    }
    rows.push_back(row);
  }
  return rows;
}

// ---- JSON ----------------------------------------------------------------------------

struct Json;
using JsonObject = std::map<std::string, Json>;
using JsonArray = std::vector<Json>;
// A number with a fraction or an exponent, as its text.
struct JsonDecimal {
  std::string Text;
  // Compares the spelling and not the value: 1.50 and 1.5 are unequal here, so a test sees exactly
  // how many digits were written.
  bool operator==(const JsonDecimal&) const = default;
};
// One parsed value; default-constructed it is null. The accessors do not convert: asking for
// another kind than the one held throws std::bad_variant_access, and operator[] throws
// std::out_of_range for a key the object lacks, so a wrong shape ends a test instead of passing as
// a default.
struct Json {
  std::variant<std::monostate, std::int64_t, JsonDecimal, std::string, JsonArray, JsonObject> Value;
  bool IsNull() const { return std::holds_alternative<std::monostate>(Value); }
  std::int64_t Int() const { return std::get<std::int64_t>(Value); }
  const std::string& Decimal() const { return std::get<JsonDecimal>(Value).Text; }
  const std::string& Str() const { return std::get<std::string>(Value); }
  const JsonArray& Arr() const { return std::get<JsonArray>(Value); }
  const Json& operator[](const std::string& key) const { return std::get<JsonObject>(Value).at(key); }
  std::size_t Keys() const { return std::get<JsonObject>(Value).size(); }
};

// A recursive-descent reader with At as its one cursor. Each reading method starts at the first
// character of its piece and leaves At just after the last one. No blanks are skipped between
// tokens, so only compact text is read. Text is a view: the characters must outlive the reader.
struct JsonReader {
  std::string_view Text;
  std::size_t At = 0;

  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string(what) + " at " + std::to_string(At));
  }
  // At the end gives '\0', which matches no character the grammar asks for, so callers can compare
  // without a bounds check of their own.
  char Peek() const { return At < Text.size() ? Text[At] : '\0'; }
  void Expect(char c) {
    if (Peek() != c) Fail("unexpected character");
    ++At;
  }
  bool Digit() const { return Peek() >= '0' && Peek() <= '9'; }
  // Called with At just after the u. The length is checked once up front, which is what lets the
  // loop index Text directly. For 0041 the code goes 0, 0, 4, then 4 * 16 + 1 = 65.
  std::uint32_t Hex4() {
    if (At + 4 > Text.size()) Fail("short \\u escape");
    std::uint32_t code = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = Text[At++];
      const int v = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
      if (v < 0) Fail("not a hex digit in \\u");
      code = code * 16 + static_cast<std::uint32_t>(v);
    }
    return code;
  }
  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      // Tests the position instead of Peek(), so that a raw NUL byte inside the string is reported
      // as a control character and not as the end.
      if (At >= Text.size()) Fail("unterminated string");
      // Unsigned, since with a signed char the UTF-8 bytes from 0x80 up would be negative and fail
      // the control character test below.
      auto c = static_cast<unsigned char>(Text[At++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("a raw control character in a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      // After a backslash that ends the text, Peek() gives '\0' and At moves one past the end.
      // That is harmless because the default case throws before Text is read again.
      char e = Peek();
      ++At;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': AppendUtf8(out, Hex4()); break;
        default: Fail("unknown escape");
      }
    }
  }
  // The first character decides the kind of value, and arrays and objects call back into this
  // method for their items. What follows the value is left to the caller to judge.
  Json Value() {
    char c = Peek();
    if (c == '"') return Json{String()};
    if (c == '[') {
      ++At;
      JsonArray items;
      if (Peek() == ']') {
        ++At;
        return Json{items};
      }
      // A comma must be followed by another value, so [1,] fails when Value() meets the bracket.
      for (;;) {
        items.push_back(Value());
        if (Peek() == ',') {
          ++At;
          continue;
        }
        Expect(']');
        return Json{items};
      }
    }
    if (c == '{') {
      ++At;
      JsonObject members;
      if (Peek() == '}') {
        ++At;
        return Json{members};
      }
      for (;;) {
        std::string key = String();
        Expect(':');
        // emplace leaves the first member in place and answers false for a key already there; that
        // answer turns a repeated key into an error instead of a silent loss.
        if (!members.emplace(key, Value()).second) Fail("a repeated key");
        if (Peek() == ',') {
          ++At;
          continue;
        }
        Expect('}');
        return Json{members};
      }
    }
    if (Text.substr(At, 4) == "null") {
      At += 4;
      return Json{};
    }
    if (c == '-' || Digit()) {
      // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
      const std::size_t start = At;
      if (c == '-') ++At;
      if (!Digit()) Fail("a minus without digits");
      // A leading zero must stand alone: 0 and 0.5 pass, 012 fails.
      if (Peek() == '0') {
        ++At;
        if (Digit()) Fail("a number with a leading zero");
      }
      while (Digit()) ++At;
      // Cleared by a fraction or an exponent. The spelling decides, not the value: 1e2 is kept as
      // the text "1e2", while 100 becomes an integer.
      bool whole = true;
      if (Peek() == '.') {
        ++At;
        if (!Digit()) Fail("a point without digits after it");
        while (Digit()) ++At;
        whole = false;
      }
      if (Peek() == 'e' || Peek() == 'E') {
        ++At;
        if (Peek() == '+' || Peek() == '-') ++At;
        if (!Digit()) Fail("an exponent without digits");
        while (Digit()) ++At;
        whole = false;
      }
      const std::string text(Text.substr(start, At - start));
      if (!whole) return Json{JsonDecimal{text}};
      // An integer beyond 64 bits makes std::stoll throw std::out_of_range, so it is never cut to
      // fit.
      return Json{std::stoll(text)};
    }
    Fail("not a JSON value");
  }
};

// JSON Lines: one whole value per line, each line ended by LF.
inline std::vector<Json> ParseJsonLines(std::string_view text) {
  // Empty text gives no values. An empty line is an error, since Value() finds nothing to read on
  // it.
  std::vector<Json> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) throw std::runtime_error("a last line without its line feed");
    // The reader sees one line without its LF, so a value cannot run on into the next line, and
    // the position in its error messages counts from the start of that line.
    JsonReader reader{text.substr(start, end - start)};
    values.push_back(reader.Value());
    // Value() stops after the first value, so this refuses leftovers such as a second value,
    // trailing blanks or a CR before the LF.
    if (reader.At != end - start) throw std::runtime_error("text after the value on its line");
    start = end + 1;
  }
  return values;
}

}  // namespace strict
