// What the POSIX and the Windows implementations share, so that each rule is
// written once: the refusal of a name with a NUL byte, and the byte the lock
// of a record file stands on. Pure definitions, no system call.
#pragma once

#include <cstdint>
#include <string_view>

// A name typed with a NUL byte in it would reach the system cut short and
// denote another file; such a name is refused as invalid instead.
inline bool HasNul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

// The lock's byte: far beyond the last byte of the largest record file
// (643 x 2^31 bytes), where no data ever lies.
inline constexpr std::int64_t LockByteOffset = std::int64_t{1} << 62;
