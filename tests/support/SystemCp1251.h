// Test support: Windows-1251 as the C library's iconv knows it, apart from the
// program's own tables, so that the program's conversions can be held against
// it.
#pragma once

#include <string>
#include <string_view>

// What Cp1251Character gives for a byte without a character (152).
constexpr char32_t NoCharacter = 0xFFFFFFFF;

// The character of one Windows-1251 byte, or NoCharacter.
char32_t Cp1251Character(unsigned char byte);

// Windows-1251 text converted whole into `codeset` (an iconv name), one '?'
// for each byte iconv stops at: a byte without a character, or a character
// the set lacks. This is what a terminal of that encoding shows.
std::string Cp1251ToCodeset(const char* codeset, std::string_view cp1251);

// Windows-1251 text as UTF-8 with byte 152 as U+FFFD, as the CSV and JSON
// Lines carry it.
std::string Cp1251AsUtf8(std::string_view cp1251);
