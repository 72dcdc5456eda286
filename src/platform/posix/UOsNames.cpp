// File names between Windows-1251 and the locale's character set (UTF-8
// under the C and POSIX locales). Under a Windows-1251 locale, and a locale
// of plain ASCII, a name's bytes are the file system's bytes already.
#include "UOsNames.h"

#include "../UPlatform.h"
#include "UOsLocale.h"

int SystemName(const std::string& name, std::string* system) {
  if (LocaleSetNow() != LocaleSet::Other) {
    *system = name;
    return OsOk;
  }
  std::string converted(8 * name.size(), '\0');
  bool whole = true;
  const char* end = PutCp1251AsLocale(converted.data(), name, &whole);
  // A byte Windows-1251 gives no character (152), or a character the
  // locale's set lacks: no file can have this name here.
  if (!whole) return OsPathNotFound;
  converted.resize(static_cast<std::size_t>(end - converted.data()));
  *system = converted;
  return OsOk;
}

std::string NameFromSystem(const std::string& system) {
  if (LocaleSetNow() != LocaleSet::Other) return system;
  std::string name;
  (void)LocaleTextToCp1251(system, &name);
  return name;
}

std::string FolderOfPath(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastNameOfPath(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
