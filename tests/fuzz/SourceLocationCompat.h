// Forced into every file of the fuzz build when the compiler (clang before
// version 15 with this standard library) lacks the built-in that the library's
// std::source_location needs. It supplies the same type from the older
// built-ins, so that the program's sources compile unchanged; the value only
// names the place of a failure in the fatal report. (That compiler also
// mishandles consteval in default arguments, hence constexpr.)
#pragma once

#include <cstdint>
#include <source_location>

#if !defined(__cpp_lib_source_location) && __has_builtin(__builtin_FILE)
namespace std {
struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           unsigned line = __builtin_LINE(),
                                           unsigned column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.File = file;
    where.Function = function;
    where.Line = line;
    where.Column = column;
    return where;
  }
  constexpr source_location() noexcept = default;
  constexpr const char* file_name() const noexcept { return File; }
  constexpr const char* function_name() const noexcept { return Function; }
  constexpr std::uint_least32_t line() const noexcept { return Line; }
  constexpr std::uint_least32_t column() const noexcept { return Column; }

 private:
  const char* File = "";
  const char* Function = "";
  std::uint_least32_t Line = 0;
  std::uint_least32_t Column = 0;
};
}  // namespace std
#endif
