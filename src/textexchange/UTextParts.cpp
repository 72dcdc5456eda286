// The parts of an import's text, an ordered map of the work pipeline: a
// worker reads a part's bytes at their place, finds its cuts and counts its
// records into the part's slot; the calling thread chains the parts, each
// one starting where the one before it ended.
#include "UTextParts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "../dialogue/UPipeline.h"
#include "../records/UTypes.h"
#include "UTextScan.h"

namespace {

inline bool IsTextBlank(char c) {
  return (TextByteClasses[static_cast<unsigned char>(c)] & TextBlank) != 0;
}

// A number as the reader's quick way takes it: blanks (line ends too), up
// to nine digits, then a blank. Anything else (a sign, a prefix, more
// digits, the end of text) is the full reader's, which may refuse it.
inline bool PlainNumber(const char*& p, const char* last, std::uint32_t* value) {
  while (p < last && IsTextBlank(*p)) ++p;
  const char* start = p;
  std::uint32_t v = 0;
  while (p < last && p - start < 9 && *p >= '0' && *p <= '9')
    v = v * 10 + static_cast<std::uint32_t>(*p++ - '0');
  if (p == start || p >= last || !IsTextBlank(*p)) return false;
  *value = v;
  return true;
}

// Up to a colon, which is taken; a byte 26 first is the end of the text.
inline bool PlainField(const char*& p, const char* last) {
  const char* stop = FindColonOrTextEnd(p, last);
  if (stop == last || *stop != ':') return false;
  p = stop + 1;
  return true;
}

// Past the line feed that ends the line.
inline bool PlainLineEnd(const char*& p, const char* last) {
  while (p < last && !(TextByteClasses[static_cast<unsigned char>(*p)] & (TextLineEnd | TextEndByte))) ++p;
  if (p == last || *p != '\n') return false;
  ++p;
  return true;
}

// A cut: a line's start (after a line feed) whose line holds one colon and
// no end of text, as a record's first line does and a line of exams does
// not. Only what lies before `last` is looked at: both parts around a cut
// look at the same bytes, so that each part ends where the next begins.
const char* NextCut(const char* target, const char* last) {
  const char* p = target - 1;
  for (;;) {
    const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(last - p));
    if (feed == nullptr) return nullptr;
    const char* line = static_cast<const char*>(feed) + 1;
    if (line >= last) return nullptr;
    const void* end = std::memchr(line, '\n', static_cast<std::size_t>(last - line));
    if (end == nullptr) return nullptr;
    const auto* lineEnd = static_cast<const char*>(end);
    int colons = 0;
    bool endMark = false;
    for (const char* c = line; c < lineEnd; ++c) {
      colons += *c == ':';
      endMark = endMark || *c == EndMark;
    }
    if (colons == 1 && !endMark) return line;
    p = lineEnd;
  }
}

// A part, as a worker read it.
struct Part {
  std::int64_t Begin = 0;  // its first byte's place in the text, a cut
  std::int64_t End = 0;    // the next part's first byte
  std::int64_t Records = 0;
  bool Good = false;  // its cuts found, and read to its end in records of the common form
};

struct PartsRun {
  const TextReader* Text = nullptr;
  TextParts Parts;
  std::vector<std::unique_ptr<char[]>> Buffers;  // a worker's, a part and its window
  std::vector<Part> Slots;
};

// Part n lies from the first cut at or after n * Size (0 for the first) to
// the first one at or after (n + 1) * Size, each looked for within Window
// bytes.
int ReadPart(PartsRun& run, int worker, Part& part, std::int64_t n) {
  part = Part{};
  const std::int64_t size = run.Parts.Size;
  const std::int64_t window = run.Parts.Window;
  const std::int64_t nominal = n * size;
  const std::int64_t from = n == 0 ? 0 : nominal - 1;
  const std::int64_t want = nominal + size + window - from;
  char* const bytes = run.Buffers[static_cast<std::size_t>(worker)].get();
  std::int64_t got = 0;
  const int status = OsReadInputAt(run.Text->Handle, from, bytes, want, &got);
  if (status != OsOk) return status;
  const char* begin = bytes;
  if (n > 0) {
    if (got <= 1) return OsOk;
    begin = NextCut(bytes + 1, bytes + std::min(got, window + 1));
  }
  const char* target = bytes + (nominal + size - from);
  // A part that the text ends in is the one thread's.
  if (begin == nullptr || got <= target - bytes) return OsOk;
  const char* end = NextCut(target, bytes + got);
  if (end == nullptr) return OsOk;
  part.Begin = from + (begin - bytes);
  part.End = from + (end - bytes);
  const char* p = begin;
  while (p < end) {
    p = PlainRecordEnd(p, end);
    if (p == nullptr) return OsOk;
    ++part.Records;
  }
  part.Good = p == end;
  return OsOk;
}

}  // namespace

const char* PlainRecordEnd(const char* p, const char* last) {
  // As the one thread reads a record: the name up to its colon, the course
  // and the group, the rest of that line, then a line of five exams for each
  // session the course has.
  if (p >= last || *p == EndMark || !PlainField(p, last)) return nullptr;
  std::uint32_t course = 0;
  std::uint32_t group = 0;
  if (!PlainNumber(p, last, &course) || !PlainNumber(p, last, &group) || !PlainLineEnd(p, last))
    return nullptr;
  // The course is kept in a byte, and the sessions read are what that byte
  // gives (MeaningfulSessions).
  const int sessions = std::min(SessionsPerCourse * static_cast<std::uint8_t>(course), SessionCapacity);
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      if (j > 0) {
        if (p >= last) return nullptr;
        if (*p == ' ') ++p;
      }
      std::uint32_t mark = 0;
      if (!PlainField(p, last) || !PlainNumber(p, last, &mark)) return nullptr;
    }
    if (!PlainLineEnd(p, last)) return nullptr;
  }
  return p;
}

TextParts DefaultTextParts() {
  TextParts parts;
  parts.Size = std::int64_t{64} << 10;
  parts.Window = std::int64_t{16} << 10;
  parts.Workers = PipelineWorkers(16);
  return parts;
}

PartsCounted CountRecordsInParts(const TextReader& text, std::int64_t size, const TextParts& parts,
                                 const std::function<void(std::int64_t, std::int64_t)>& progress) {
  PartsCounted counted;
  if (parts.Size <= 0 || parts.Window <= 0 || text.Handle == OsNoHandle || size <= parts.Size) return counted;
  PartsRun run;
  run.Text = &text;
  run.Parts = parts;
  run.Parts.Window = std::min(parts.Window, parts.Size);
  OrderedMap map;
  map.Workers = std::max(parts.Workers, 0);
  map.Chunks = size / parts.Size + 1;
  // Made here, on the calling thread: a worker only reads into its own.
  const auto buffers = static_cast<std::size_t>(std::max(map.Workers, 1));
  for (std::size_t i = 0; i < buffers; ++i) {
    run.Buffers.emplace_back(new char[static_cast<std::size_t>(run.Parts.Size + run.Parts.Window + 1)]);
  }
  run.Slots.resize(static_cast<std::size_t>(OrderedMapSlots(map)));
  map.Work = [&run](int worker, int slot, std::int64_t n) {
    return ReadPart(run, worker, run.Slots[static_cast<std::size_t>(slot)], n);
  };
  map.Take = [&](int slot, std::int64_t, int status) {
    const Part& part = run.Slots[static_cast<std::size_t>(slot)];
    if (status != OsOk || !part.Good || part.Begin != counted.Place) return false;
    counted.Records += part.Records;
    counted.Place = part.End;
    progress(counted.Records, counted.Place);
    return true;
  };
  counted.Read = true;
  RunOrderedMap(map);
  return counted;
}
