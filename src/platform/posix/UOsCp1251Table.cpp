// The table of each Windows-1251 byte's form in the locale's encoding.
#include "UOsCp1251Table.h"

#include <iconv.h>

#include <cstring>

bool MakeCp1251Table(const char* codeset, Cp1251Table& table) {
  iconv_t converter = iconv_open(codeset, "CP1251");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  for (int b = 0; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    char* from = in;
    std::size_t fromSize = 1;
    char* to = table.Bytes[b];
    std::size_t room = sizeof(table.Bytes[b]);
    (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
    const bool converted = iconv(converter, &from, &fromSize, &to, &room) != static_cast<std::size_t>(-1) &&
                           iconv(converter, nullptr, nullptr, &to, &room) != static_cast<std::size_t>(-1);
    if (converted) {
      table.Size[b] = static_cast<unsigned char>(to - table.Bytes[b]);
    } else {
      table.Bytes[b][0] = '?';
      table.Size[b] = 1;
      table.Lacking[b] = 1;
    }
  }
  iconv_close(converter);
  table.Ready = true;
  return true;
}

bool PutThroughTable(const Cp1251Table& table, std::string_view text, char** to) {
  char* out = *to;
  unsigned lacking = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    std::memcpy(out, table.Bytes[b], sizeof(table.Bytes[b]));
    out += table.Size[b];
    lacking |= table.Lacking[b];
  }
  *to = out;
  return lacking == 0;
}

// In pieces through a buffer on the stack: room for the longest form of a
// whole text would be eight times the text, most of it never used.
bool AppendThroughTable(const Cp1251Table& table, std::string_view text, std::string& out) {
  constexpr std::size_t piece = 1024;
  bool whole = true;
  while (!text.empty()) {
    const std::string_view part = text.substr(0, piece);
    char converted[8 * piece];
    char* end = converted;
    whole = PutThroughTable(table, part, &end) && whole;
    out.append(converted, static_cast<std::size_t>(end - converted));
    text.remove_prefix(part.size());
  }
  return whole;
}
