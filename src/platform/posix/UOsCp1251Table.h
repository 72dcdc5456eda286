// What each Windows-1251 byte becomes in the locale's encoding, found once
// with iconv. Converting text through iconv directly costs one call for
// every byte that has no form in the target, and under the C locale that is
// every Cyrillic letter: a listing of a large file took minutes. The
// encodings of locales are stateless, so a byte's form does not depend on
// its neighbours and a table of 256 entries converts any text.
#pragma once

#include <string>
#include <string_view>

struct Cp1251Table {
  bool Ready = false;
  // A byte's form, or '?' when the target lacks the byte's character; the
  // 8 bytes of an entry are copied whole and the output moves on by Size.
  char Bytes[256][8] = {};
  unsigned char Size[256] = {};
  unsigned char Lacking[256] = {};  // 1 where the form is that '?'
};

// Fills `table` for the locale's `codeset`; false when iconv knows no such
// conversion (the table is then not ready).
bool MakeCp1251Table(const char* codeset, Cp1251Table& table);

// Appends `text` converted, one '?' for every byte without a form. Returns
// false when there was such a byte.
bool AppendThroughTable(const Cp1251Table& table, std::string_view text, std::string& out);

// The same into room of 8 bytes per byte of `text`, some of which it may use
// beyond the end it returns. Returns whether every byte had a form.
bool PutThroughTable(const Cp1251Table& table, std::string_view text, char** to);
