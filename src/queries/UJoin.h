// Texts of the queries' and the load's messages made of parts: Windows-1251
// texts and numbers, one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline void JoinPart(std::string& out, std::string_view part) {
  out.append(part);
}
inline void JoinPart(std::string& out, std::int64_t number) {
  out.append(std::to_string(number));
}
inline void JoinPart(std::string& out, int number) {
  out.append(std::to_string(number));
}

// The parts (texts and numbers) as one text.
template <class... Parts>
std::string Join(const Parts&... parts) {
  std::string out;
  (JoinPart(out, parts), ...);
  return out;
}
