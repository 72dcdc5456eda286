// Texts of the queries' and the load's messages made of pieces: Windows-1251
// texts and numbers, one after the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline void JoinPiece(std::string& out, std::string_view piece) {
  out.append(piece);
}
inline void JoinPiece(std::string& out, std::int64_t number) {
  out.append(std::to_string(number));
}
inline void JoinPiece(std::string& out, int number) {
  out.append(std::to_string(number));
}

// The pieces (texts and numbers) as one text.
template <class... Pieces>
std::string Join(const Pieces&... pieces) {
  std::string out;
  (JoinPiece(out, pieces), ...);
  return out;
}
