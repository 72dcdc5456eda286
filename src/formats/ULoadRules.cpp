// The load's rules of a record: how a problem is told.
#include "ULoadRules.h"

#include <cstring>

namespace loadformats {

namespace {

// Where the problem lies, after the text `out` holds.
void AppendPlace(std::string& out, const Place& place) {
  if (place.Session == 0) {
    out.append(place.Field);
    return;
  }
  JoinPart(out, "сессия "_cp);
  JoinPart(out, place.Session);
  if (place.Exam > 0) {
    JoinPart(out, ", экзамен "_cp);
    JoinPart(out, place.Exam);
  }
  if (!place.Field.empty()) {
    out.append(", ");
    out.append(place.Field);
  }
}

}  // namespace

void Report(LoadRules& s, std::int64_t line, const Place& where, std::string_view what) {
  ++s.ProblemCount;
  const bool plain = where.Field.empty() && where.Session == 0;
  if (plain && !s.Deferring) {
    s.Sink.Problem(s.Sink.Context, line, what);
    return;
  }
  // Made in the state's own text, whose room stays from one problem to the next.
  std::string& text = s.Message;
  text.clear();
  if (!plain) {
    AppendPlace(text, where);
    text.append(": ");
  }
  text.append(what);
  if (s.Deferring) {
    s.Deferred.emplace_back(line, text);
  } else {
    s.Sink.Problem(s.Sink.Context, line, text);
  }
}

void ReadExamName(KnownName& known, std::string_view raw) {
  ClearText(known.Value);
  AddUtf8(known.Value, raw);
  if (!raw.empty()) std::memcpy(known.Raw, raw.data(), raw.size());
  known.Size = raw.size();
}

}  // namespace loadformats
