// The forms of the names met lately, in a small table of fixed size: a file
// repeats its few exam names on every record, and finding a name's form
// again costs less than making it. The writers keep the CSV field of a
// Windows-1251 name, the load's readers the characters of a UTF-8 one. Pure
// computation.
#pragma once

#include <cstddef>
#include <cstdint>

// The place of a name with the key words `first` and `second` in a table of
// 2^bits places (and one after them, see FindName).
inline std::size_t NamePlace(std::uint64_t first, std::uint64_t second, unsigned bits) {
  return static_cast<std::size_t>(((first * 0x9E3779B97F4A7C15u + second) * 0xC2B2AE3D27D4EB4Fu) >>
                                  (64 - bits));
}

// The entry of a name at `places`, the place NamePlace gave, or the next;
// `matches(entry)` tells whether an entry holds the name. A name met for the
// first time gives nullptr: it takes the first place, whose entry the caller
// then makes, and the name that was there has moved to the second, so that
// two names that share a place both stay.
template <class Entry, class Matches>
inline Entry* FindName(Entry* places, const Matches& matches) {
  if (matches(places[0])) return places;
  if (matches(places[1])) return places + 1;
  places[1] = places[0];
  return nullptr;
}
