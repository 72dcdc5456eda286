// The syntax of a number, shared by the answers and the text import.
#pragma once

#include <cstdint>
#include <string_view>

// An optional sign, then decimal digits or one of the prefixes $ x X 0x 0X
// with hexadecimal digits; false when the text does not match or does not
// fit.
bool ParseIntegerText(std::string_view text, std::int32_t* value);
