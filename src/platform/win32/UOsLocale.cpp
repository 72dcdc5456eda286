// Text between Windows-1251 and the system's code pages on Windows (the
// console's output code page when standard output is a console, the ANSI
// code page otherwise; the command line's is the ANSI one), and today's date
// in local time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "UOsSystem.h"

UINT SystemCodePage() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0) {
    UINT console = GetConsoleOutputCP();
    if (console != 0) return console;
  }
  return GetACP();
}

// Converts between two code pages through UTF-16; false when a character had
// no form in the target (it then stands as '?') or a byte was no character.
bool Recode(std::string_view text, UINT from, UINT to, std::string& out) {
  if (text.empty()) return true;
  if (from == to) {
    out.append(text);
    return true;
  }
  int length = static_cast<int>(text.size());
  int wideLength = MultiByteToWideChar(from, 0, text.data(), length, nullptr, 0);
  if (wideLength <= 0) {
    out.append(text.size(), '?');
    return false;
  }
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(from, 0, text.data(), length, wide.data(), wideLength);
  bool whole = true;
  for (wchar_t& c : wide) {
    if (c == 0xFFFD) whole = false;  // a byte with no character
  }
  BOOL lacking = FALSE;
  BOOL* lackingFlag = (to == CP_UTF8 || to == CP_UTF7) ? nullptr : &lacking;
  int outLength = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, "?", lackingFlag);
  if (outLength <= 0) {
    out.append(text.size(), '?');
    return false;
  }
  std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(outLength));
  WideCharToMultiByte(to, 0, wide.data(), wideLength, out.data() + start, outLength, "?", lackingFlag);
  return whole && !lacking;
}

void OsCp1251ToSystemText(std::string_view text, std::string& out) {
  (void)Recode(text, Cp1251, SystemCodePage(), out);
}

char* OsPutCp1251AsSystemText(char* to, std::string_view text) {
  std::string converted;
  (void)Recode(text, Cp1251, SystemCodePage(), converted);
  const std::size_t size = std::min(converted.size(), text.size() * OsSystemTextRoom);
  std::memcpy(to, converted.data(), size);
  return to + size;
}

bool OsSystemTextToCp1251(std::string_view text, std::string* out) {
  out->clear();
  // The command line reaches the program in the ANSI code page.
  return Recode(text, GetACP(), Cp1251, *out);
}

std::string OsTodayText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u", static_cast<unsigned>(now.wYear),
                static_cast<unsigned>(now.wMonth), static_cast<unsigned>(now.wDay));
  return text;
}
