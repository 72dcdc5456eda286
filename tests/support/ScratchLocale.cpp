// Locales made for a test with localedef.
#include "ScratchLocale.h"

#include <filesystem>

#include "ProgramRun.h"

ScratchLocale::ScratchLocale(const std::string& charmap)
    : Folder(MakeScratchDir()), Name("ru_RU." + charmap) {
  const std::string made = Folder + "/" + Name;
  RunResult run = RunCommand({"localedef", "-i", "ru_RU", "-f", charmap, made}, Folder, "");
  if (run.ExitCode != 0 || !std::filesystem::exists(made)) {
    Failure = Concat("localedef could not make ", Name, " here (exit code ", run.ExitCode, "): ", run.Err);
    return;
  }
  // A locale the C library does not take would leave the runs under the C
  // locale, where most cases pass as well.
  RunOptions chosen;
  chosen.Environment = Environment();
  RunResult check = RunCommand({"locale", "charmap"}, Folder, "", chosen);
  if (check.Out != charmap + "\n")
    Failure = "the C library does not take " + Name + ": " + check.Out + check.Err;
}

ScratchLocale::~ScratchLocale() {
  RemoveTree(Folder);
}

std::vector<std::string> ScratchLocale::Environment() const {
  return {"LOCPATH=" + Folder, "LANG=" + Name, "LC_ALL=" + Name};
}
