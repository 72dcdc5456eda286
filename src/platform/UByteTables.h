// Tables of what each byte becomes in an output, for the writers that compose
// text in one pass: an entry is eight bytes, copied whole with one store, and
// the output moves on by its size. The store puts scratch bytes beyond the
// size, which the next form overwrites, so every such writer's room has
// eight bytes to spare. Pure computation, no system call.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Up to six bytes, a flag whose meaning is the table's own, and their count.
struct alignas(8) ByteForm {
  char Bytes[6];
  std::uint8_t Flag;
  std::uint8_t Size;
};
static_assert(sizeof(ByteForm) == 8 && offsetof(ByteForm, Flag) == 6 && offsetof(ByteForm, Size) == 7);

using ByteFormTable = std::array<ByteForm, 256>;

inline char* PutForm(char* to, const ByteForm& form) {
  std::memcpy(to, &form, sizeof(ByteForm));
  return to + form.Size;
}

// Whether the word-at-a-time forms of the writers and readers may be used:
// they read an entry or eight text bytes as one little-endian word. The build
// switch STUDENTS_PORTABLE_BYTES chooses the byte-at-a-time twins instead, so
// that they are built and tested on this machine too.
#ifdef STUDENTS_PORTABLE_BYTES
inline constexpr bool WordAtATime = false;
#else
inline constexpr bool WordAtATime = std::endian::native == std::endian::little;
#endif

constexpr ByteForm TextForm(std::string_view text) {
  ByteForm form{};
  for (std::size_t i = 0; i < text.size(); ++i) form.Bytes[i] = text[i];
  form.Size = static_cast<std::uint8_t>(text.size());
  return form;
}

// The decimal digits of every byte value followed by `tail`.
constexpr ByteFormTable DecimalsWith(std::string_view tail) {
  ByteFormTable table{};
  for (int v = 0; v < 256; ++v) {
    ByteForm& form = table[static_cast<std::size_t>(v)];
    char digits[3];
    int n = 0;
    for (int rest = v; n == 0 || rest > 0; rest /= 10) digits[n++] = static_cast<char>('0' + rest % 10);
    std::size_t size = 0;
    while (n > 0) form.Bytes[size++] = digits[--n];
    for (char c : tail) form.Bytes[size++] = c;
    form.Size = static_cast<std::uint8_t>(size);
  }
  return table;
}

inline constexpr ByteFormTable DecimalOf = DecimalsWith("");

// Eight text bytes as one little-endian word, for the readers' scans (their
// word-at-a-time forms, chosen by WordAtATime). A flag is the high bit of a
// byte; the lowest flag is always exact (only bytes above a true hit can be
// flagged wrongly), which is all a scan needs.
inline constexpr std::uint64_t EveryByte = 0x0101010101010101u;
inline constexpr std::uint64_t HighBits = 0x8080808080808080u;

// The bytes of `word` below `limit`.
inline std::uint64_t BytesBelow(std::uint64_t word, unsigned limit) {
  return (word - EveryByte * limit) & ~word & HighBits;
}

// The bytes of `word` equal to `c`.
inline std::uint64_t BytesEqual(std::uint64_t word, char c) {
  return BytesBelow(word ^ (EveryByte * static_cast<unsigned char>(c)), 1);
}

// Where the first byte that `found` flags in the word read at `p` lies.
inline const char* FirstFlagged(const char* p, std::uint64_t found) {
  return p + (std::countr_zero(found) >> 3);
}

inline std::uint64_t WordAt(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}
