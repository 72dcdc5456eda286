// The progress of a long step, for a person at a terminal: after the step
// has run a second, a line on standard error says how far it is («Импорт:
// 412 000 из 1 000 000 записей (41 %)»), a few times a second at most, and
// goes when the step ends. Where standard output or standard error is not a
// terminal nothing is shown (the command line's load asks standard error
// alone), and a step costs one comparison a record.
#pragma once

#include <cstdint>
#include <string_view>

// Where a step's progress shows: the menu's steps where standard output and
// standard error are terminals, the command line's (the load) wherever
// standard error is one.
enum class ProgressFor : bool { Menu, CommandLine };

// A total of records not known before the step ends: the records are
// counted as they come («Проверка: 412 000 записей»).
inline constexpr std::int64_t CountedAsTheyCome = -1;

struct Progress {
  std::string_view What;   // the step's name, Windows-1251
  std::int64_t Total = 0;  // records, or CountedAsTheyCome
  // For records counted as they come: the bytes of the input, whose part
  // read gives the percent (LookAtProgress's `part`); 0 when not known.
  std::int64_t Whole = 0;
  ProgressFor Shown = ProgressFor::Menu;
  std::int64_t NextLook = INT64_MAX;  // the count at which the clock is looked at next
  std::int64_t Started = 0;           // milliseconds
  std::int64_t LastShown = 0;
  bool Active = false;  // it may show
};

void StartProgress(Progress& progress, std::string_view what, std::int64_t total,
                   ProgressFor shown = ProgressFor::Menu, std::int64_t whole = 0);
// The next part of a step that has begun (the load's check, then its
// writing): a new name and total, the clock of the whole step, so that a
// step of several parts shows after it has run a second in all.
void ContinueProgress(Progress& progress, std::string_view what, std::int64_t total);
// `part`: of Whole, for records counted as they come.
void LookAtProgress(Progress& progress, std::int64_t done, std::int64_t part = 0);
// Whether StepProgress would look at the clock now: a step whose percent
// costs a question (the place in a file) asks it only then.
inline bool ProgressDue(const Progress& progress, std::int64_t done) {
  return done >= progress.NextLook;
}
inline void StepProgress(Progress& progress, std::int64_t done) {
  if (done >= progress.NextLook) LookAtProgress(progress, done);
}
// Erases the line, where one is shown.
void EndProgress(Progress& progress);
// Erases the line for a message of the command line's own on standard
// error; the step goes on, and shows its line again at its next look.
void HideProgress(Progress& progress);
