// File names for Windows: UTF-16 from Windows-1251 and the full verbatim path.
#include "UWindowsPath.h"

#include <vector>

#include "UCp1251Characters.h"
#include "UPlatform.h"

namespace {

// Both slashes count, as Windows takes either in an ordinary path. A verbatim prefix is stricter:
// StartsVerbatim accepts it with backslashes only.
bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool IsLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool StartsVerbatim(std::u16string_view path) {
  return path.size() >= 4 && path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') &&
         path[3] == u'\\';
}

// A full path taken apart: its root in the verbatim form ("\\?\C:" or
// "\\?\UNC\server\share") and its folders and file, "." and ".." resolved.
struct SplitPath {
  std::u16string Root;
  // Filled through AddParts alone, so no entry is empty, "." or ".." and none holds a separator.
  // WindowsPath relies on this when it joins them with single backslashes.
  std::vector<std::u16string> Parts;
};

// Appends the pieces of `rest` to what `split` already holds, so a leading ".." climbs out of
// folders that came from a base path. With Parts {work, in}, the rest "..\a\.\b" leaves {work, a,
// b}.
void AddParts(SplitPath& split, std::u16string_view rest) {
  std::size_t at = 0;
  // The bound is inclusive: a trailing separator yields one last empty piece, which is skipped,
  // and `at` then passes the size and ends the loop.
  while (at <= rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::u16string_view part = rest.substr(at, end - at);
    if (part == u"..") {
      // At the root ".." has nothing to remove and is dropped, so no name can climb above its
      // drive or share.
      if (!split.Parts.empty()) split.Parts.pop_back();
    } else if (!part.empty() && part != u".") {
      split.Parts.emplace_back(part);
    }
    at = end + 1;
  }
}

// `path` names its root itself: a drive with its separator, two separators
// with a server and a share, or a verbatim form of either. Whatever does not
// fit (a bare drive letter, a lone separator) is read as lying in the root of
// what it names.
SplitPath SplitAbsolute(std::u16string_view path) {
  SplitPath split;
  if (StartsVerbatim(path)) {
    path.remove_prefix(4);
    if (path.size() >= 4 && (path[0] == u'U' || path[0] == u'u') && (path[1] == u'N' || path[1] == u'n') &&
        (path[2] == u'C' || path[2] == u'c') && path[3] == u'\\') {
      // The UNC form is rewritten as an ordinary share path and split again, so
      // "\\?\UNC\srv\docs\a" and "\\srv\docs\a" give the same root and parts. The temporary string
      // outlives the call, and SplitPath keeps copies, not views.
      return SplitAbsolute(u"\\\\" + std::u16string(path.substr(4)));
    }
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t at = 2;
    std::u16string names[2];
    for (std::u16string& name : names) {
      std::size_t end = at;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      name = std::u16string(path.substr(at, end - at));
      // Steps over the separator but never past the end: with a missing share, as in "\\srv", `at`
      // stays at the size, which substr still accepts.
      at = end < path.size() ? end + 1 : end;
    }
    split.Root = u"\\\\?\\UNC\\" + names[0] + u"\\" + names[1];
    AddParts(split, path.substr(at));
    return split;
  }
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == u':') {
    split.Root = u"\\\\?\\" + std::u16string(path.substr(0, 2));
    AddParts(split, path.substr(2));
    return split;
  }
  split.Root = u"\\\\?\\";
  AddParts(split, path);
  return split;
}

bool IsHighSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// The characters of a final path; false for bytes that FinalPathOfWide never
// makes.
bool CharactersOf(std::string_view path, std::u32string* characters) {
  characters->clear();
  for (std::size_t i = 0; i < path.size();) {
    const auto lead = static_cast<unsigned char>(path[i]);
    int more = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      more = 1;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      more = 2;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      more = 3;
      c = lead & 0x07;
    } else {
      return false;
    }
    // Needs the lead byte and `more` bytes after it; checking here keeps the loop below from
    // reading past the end.
    if (path.size() - i <= static_cast<std::size_t>(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(path[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // Refuses a character spelled with more bytes than it needs, such as E0 80 80 for zero.
    // Surrogate values pass on purpose: FinalPathOfUtf16 writes an unpaired one as three bytes,
    // and it must come back.
    if (c < smallest[more] || c > 0x10FFFF) return false;
    characters->push_back(c);
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

}  // namespace

// On failure *wide holds the characters converted so far, so callers must not use it.
bool Cp1251ToUtf16(std::string_view text, std::u16string* wide) {
  wide->clear();
  wide->reserve(text.size());
  for (char c : text) {
    // Every character of Windows-1251 lies in the basic plane: one unit each.
    const char32_t character = Cp1251Characters[static_cast<unsigned char>(c)];
    if (character == NoCp1251Character) return false;
    wide->push_back(static_cast<char16_t>(character));
  }
  return true;
}

// True for "C:" and "C:a.txt", false for "C:\a.txt". Such a name depends on the current folder of
// its own drive, which WindowsPath expects as `base`.
bool IsDriveRelative(std::string_view name) {
  return name.size() >= 2 && IsLetter(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
         (name.size() == 2 || (name[2] != '\\' && name[2] != '/'));
}

// The form of `name` decides how much of `base` is used: nothing, its root, or all of it. With
// base "C:\work", "..\a.txt" gives "\\?\C:\a.txt" and an empty name gives the base itself. *path
// is untouched when the name does not convert.
int WindowsPath(std::string_view name, std::u16string_view base, std::u16string* path) {
  std::u16string wide;
  if (!Cp1251ToUtf16(name, &wide)) return OsPathNotFound;
  if (StartsVerbatim(wide)) {
    *path = wide;
    // A verbatim name goes through unchanged, since Windows does not resolve "." or ".." or turn
    // slashes in one.
    return OsOk;
  }
  SplitPath split;
  if (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1])) {
    split = SplitAbsolute(wide);
  } else if (wide.size() >= 2 && IsLetter(wide[0]) && wide[1] == u':') {
    if (wide.size() >= 3 && IsSeparator(wide[2])) {
      split = SplitAbsolute(wide);
    } else {
      split = SplitAbsolute(base);  // that drive's current folder
      // The drive letter is cut off without being compared with the one in `base`; the result lies
      // on the drive of `base`.
      AddParts(split, std::u16string_view(wide).substr(2));
    }
  } else if (!wide.empty() && IsSeparator(wide[0])) {
    split = SplitAbsolute(base);
    split.Parts.clear();  // the root of the current drive or share
    AddParts(split, wide);
  } else {
    split = SplitAbsolute(base);
    AddParts(split, wide);
  }
  *path = split.Root;
  // A root alone needs its separator: "\\?\C:" becomes "\\?\C:\", the root folder and not the bare
  // drive.
  if (split.Parts.empty()) path->push_back(u'\\');
  for (const std::u16string& part : split.Parts) {
    path->push_back(u'\\');
    *path += part;
  }
  return OsOk;
}

// Writes UTF-8, except that a surrogate without its partner is kept as three bytes (D800 becomes
// ED A0 80). Windows allows such names, and Utf16OfFinalPath restores them exactly.
std::string FinalPathOfUtf16(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (IsHighSurrogate(c) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The inverse of FinalPathOfUtf16. The bytes are checked in full first, so *wide is untouched on
// failure.
bool Utf16OfFinalPath(std::string_view path, std::u16string* wide) {
  std::u32string characters;
  if (!CharactersOf(path, &characters)) return false;
  wide->clear();
  wide->reserve(characters.size());
  for (char32_t c : characters) {
    if (c >= 0x10000) {
      // The offset above 0x10000 is split into its upper and lower ten bits: 0x1F600 leaves
      // 0xF600, hence 0x3D and 0x200, the pair D83D DE00.
      wide->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide->push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

// For display only: a character Windows-1251 lacks becomes '?', so the text may not lead back to
// the file. Bytes that do not decode give one '?' each.
std::string FinalPathShown(std::string_view path) {
  std::u32string shown;
  if (!CharactersOf(path, &shown)) return std::string(path.size(), '?');
  // Shown as people write it: without the verbatim prefix.
  if (shown.starts_with(U"\\\\?\\UNC\\")) {
    shown.replace(0, 8, U"\\\\");  // \\server\share...
  } else if (shown.starts_with(U"\\\\?\\")) {
    shown.erase(0, 4);
  }
  std::string text;
  text.reserve(shown.size());
  for (char32_t c : shown) {
    const int byte = Cp1251ByteOf(c);
    text.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return text;
}
