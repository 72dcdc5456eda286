// The load's rules of a record: how a problem is told.
#include "ULoadRules.h"

#include <cstring>

namespace loadformats {

std::string PlaceText(const Place& place) {
  // Without a session the exam number is dropped, even when one is given.
  if (place.Session == 0) return std::string(place.Field);
  std::string text = Join("сессия "_cp, place.Session);
  if (place.Exam > 0) text += Join(", экзамен "_cp, place.Exam);
  if (!place.Field.empty()) text += Join(", ", place.Field);
  return text;
}

void Report(LoadRules& s, std::int64_t line, const Place& where, std::string_view what) {
  ++s.ProblemCount;
  const bool plain = where.Field.empty() && where.Session == 0;
  if (s.Deferring) {
    // The text is copied, since `what` may view a temporary, as CheckText's joined messages are.
    s.Deferred.emplace_back(line, plain ? std::string(what) : Join(PlaceText(where), ": ", what));
  } else if (plain) {
    s.Sink.Problem(s.Sink.Context, line, what);
  } else {
    s.Sink.Problem(s.Sink.Context, line, Join(PlaceText(where), ": ", what));
  }
}

void ReadExamName(KnownName& known, std::string_view raw) {
  ClearText(known.Value);
  AddUtf8(known.Value, raw);
  // The caller keeps `raw` within Raw, as ExamNameOf does by reading longer names into LongName;
  // an empty name may have a null pointer, so it is not copied.
  if (!raw.empty()) std::memcpy(known.Raw, raw.data(), raw.size());
  known.Size = raw.size();
}

}  // namespace loadformats
