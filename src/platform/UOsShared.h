// What the POSIX and the Windows implementations share, so that each rule is
// written once: the refusal of a name with a NUL byte, the byte the lock of
// a record file stands on, the terminal's width the environment tells, and
// the way into an input's handle. No system call.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "UPlatform.h"

// A name typed with a NUL byte in it would reach the system cut short and
// denote another file; such a name is refused as invalid instead.
inline bool HasNul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

// The lock's byte: far beyond the last byte of the largest record file
// (643 x 2^31 bytes), where no data ever lies.
inline constexpr std::int64_t LockByteOffset = std::int64_t{1} << 62;

// The terminal's columns as the environment's COLUMNS says them (a positive
// number), else 80: what a terminal whose window cannot be asked is taken to
// have.
inline int ColumnsOfEnvironment() {
  const char* text = std::getenv("COLUMNS");
  if (text == nullptr) return 80;
  const std::string_view digits(text);
  int columns = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), columns);
  return error == std::errc() && end == digits.data() + digits.size() && columns > 0 ? columns : 80;
}

// The platform layer's way into an input (see OsInput): its handle, and an
// input made of a handle this layer has just opened for reading. No other
// layer names it (the layer check).
struct OsInputAccess {
  static OsHandle HandleOf(const OsInput& input) { return input.Handle; }
  static void Take(OsInput* input, OsHandle handle) { input->Handle = handle; }
};
