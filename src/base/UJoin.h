// Texts of the queries' and the load's messages made of parts: Windows-1251
// texts and numbers, one after the other.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

inline void JoinPart(std::string& out, std::string_view part) {
  out.append(part);
}
inline void JoinPart(std::string& out, std::int64_t number) {
  char digits[20];  // a sign and 19 digits
  const auto written = std::to_chars(digits, digits + sizeof(digits), number);
  // By its length: the form that takes two pointers makes GCC 12 at -O3 warn
  // of an overlapping copy that cannot happen.
  out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}
inline void JoinPart(std::string& out, int number) {
  JoinPart(out, static_cast<std::int64_t>(number));
}

// The most bytes a part can take, so that a text is made in one allocation.
inline std::size_t JoinRoom(std::string_view part) {
  return part.size();
}
inline std::size_t JoinRoom(std::int64_t) {
  return 20;
}
inline std::size_t JoinRoom(int) {
  return 11;
}

// The parts (texts and numbers) as one text.
template <class... Parts>
std::string Join(const Parts&... parts) {
  std::string out;
  out.reserve((std::size_t{0} + ... + JoinRoom(parts)));
  (JoinPart(out, parts), ...);
  return out;
}
