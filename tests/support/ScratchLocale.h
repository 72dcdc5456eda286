// Test support: a Russian locale in a character set the system may not have
// installed, made with localedef into a scratch folder of its own, for the
// runs that need the program under that character set.
#pragma once

#include <string>
#include <vector>

struct ScratchLocale {
  // Makes ru_RU in `charmap` (a localedef character map: CP1251, KOI8-R).
  explicit ScratchLocale(const std::string& charmap);
  ~ScratchLocale();  // removes the folder
  ScratchLocale(const ScratchLocale&) = delete;
  ScratchLocale& operator=(const ScratchLocale&) = delete;

  bool Made() const { return Failure.empty(); }
  // LOCPATH, LANG and LC_ALL that choose it.
  std::vector<std::string> Environment() const;

  std::string Folder;   // holds the one locale
  std::string Name;     // ru_RU.<charmap>
  std::string Failure;  // why localedef could not make it; empty when made
};
