// The command line's error line, in the system's encoding.
#include "UComplain.h"

#include <cstdint>

#include "../platform/UPlatform.h"
#include "UJoin.h"

// Turns Windows-1251 text into the system's encoding, the conversion appending to a string that
// may already hold text.
std::string SystemText(std::string_view cp1251) {
  std::string text;
  OsCp1251ToSystemText(cp1251, text);
  return text;
}

void Complain(std::string_view what, std::string_view message) {
  std::string line = "students: ";
  if (!what.empty()) line.append(Join(what, ": "));
  OsCp1251ToSystemText(message, line);
  line.push_back('\n');
  // The line is composed whole first, so it goes out in one call.
  OsWriteStandardError(line.data(), static_cast<std::int64_t>(line.size()));
}
