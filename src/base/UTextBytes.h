// The bytes with a meaning of their own in every text the program reads, the
// answers on the console and the exchange texts alike.
#pragma once

inline constexpr char LineFeed = 10;
inline constexpr char CarriageReturn = 13;
// Byte 26 ends a text wherever it stands.
inline constexpr char EndMark = 26;
