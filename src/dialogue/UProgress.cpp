// The progress line of a long step on standard error.
#include "UProgress.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "../base/UCp1251.h"
#include "../platform/UTerminal.h"
#include "UConsoleStreams.h"
#include "UShow.h"

namespace {

// The clock is looked at every so many records: a record costs the
// streaming loops a comparison, the clock a call every few milliseconds.
constexpr std::int64_t RecordsBetweenLooks = 2048;
constexpr std::int64_t QuietMillis = 1000;  // a step shorter than this shows nothing
constexpr std::int64_t BetweenShowsMillis = 250;

std::int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 1000000 as «1 000 000».
std::string Grouped(std::int64_t value) {
  std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

void StartProgress(Progress& progress, std::string_view what, std::int64_t total, ProgressFor shown,
                   std::int64_t whole) {
  progress = Progress{};
  progress.What = what;
  progress.Total = total;
  progress.Whole = whole;
  progress.Shown = shown;
  if (shown == ProgressFor::Menu && !ShowsOnTerminal()) return;
  if (!OsStandardErrorIsTerminal() || total == 0) return;
  // The tests make short steps show theirs with STUDENTS_PROGRESS_AFTER_MS=0.
  static const std::int64_t quiet = [] {
    const char* after = std::getenv("STUDENTS_PROGRESS_AFTER_MS");
    return after != nullptr && *after != '\0' ? std::atoll(after) : QuietMillis;
  }();
  progress.Started = NowMillis() - (QuietMillis - quiet);
  progress.NextLook = RecordsBetweenLooks;
  progress.Active = true;
}

void ContinueProgress(Progress& progress, std::string_view what, std::int64_t total) {
  progress.What = what;
  progress.Total = total;
  progress.Whole = 0;
  // A step that shows nothing goes on showing nothing.
  if (!progress.Active) return;
  progress.NextLook = total == 0 ? INT64_MAX : RecordsBetweenLooks;
  // A new part is shown at its first look.
  progress.LastShown = 0;
}

void LookAtProgress(Progress& progress, std::int64_t done, std::int64_t part) {
  progress.NextLook = done + RecordsBetweenLooks;
  const std::int64_t now = NowMillis();
  if (now - progress.Started < QuietMillis || now - progress.LastShown < BetweenShowsMillis) return;
  progress.LastShown = now;
  std::string line(progress.What);
  line += ": ";
  line += Grouped(done);
  std::int64_t percent = -1;
  if (progress.Total > 0) {
    line += " из "_cp;
    line += Grouped(progress.Total);
    percent = done * 100 / progress.Total;
  } else if (progress.Whole > 0) {
    percent = (part < progress.Whole ? part : progress.Whole) * 100 / progress.Whole;
  }
  line += " записей"_cp;
  if (percent >= 0) {
    line += " (";
    line += std::to_string(percent);
    line += " %)";
  }
  // Standard output's last prompt may stand on the line: the progress
  // takes it over until it is erased.
  if (progress.Shown == ProgressFor::Menu) WriteOutOrFail(PlaceOf(HereNow()));
  Writer.ProgressWidth = OsShowProgressLine(line, Writer.ProgressWidth);
}

void EndProgress(Progress& progress) {
  progress.NextLook = INT64_MAX;
  if (progress.Shown == ProgressFor::Menu) {
    EraseProgressLine();
  } else {
    HideProgress(progress);
  }
}

void HideProgress(Progress& /*progress*/) {
  ForgetProgressLine();
}
