// The progress of a long step, for a person at a terminal: after the step
// has run a second, a line on standard error says how far it is («Импорт:
// 412 000 из 1 000 000 записей (41 %)»), a few times a second at most, and
// goes when the step ends. Where standard output or standard error is not a
// terminal nothing is shown, and a step costs one comparison a record.
#pragma once

#include <cstdint>
#include <string_view>

struct Progress {
  std::string_view What;  // the step's name, Windows-1251
  std::int64_t Total = 0;
  std::int64_t NextLook = INT64_MAX;  // the count at which the clock is looked at next
  std::int64_t Started = 0;           // milliseconds
  std::int64_t LastShown = 0;
};

void StartProgress(Progress& progress, std::string_view what, std::int64_t total);
void LookAtProgress(Progress& progress, std::int64_t done);
inline void StepProgress(Progress& progress, std::int64_t done) {
  if (done >= progress.NextLook) LookAtProgress(progress, done);
}
// Erases the line, where one is shown.
void EndProgress(Progress& progress);

// A progress line is shown: the dialogue's next output erases it first.
void EraseProgressLine();
