// The parts of an import's text, ordered maps of the work pipeline: a
// worker reads a part's bytes at their place, finds its cuts and counts (or
// reads) its records into the part's slot; the calling thread chains the
// parts, each one starting where the one before it ended, and hands the
// records on only once a round's workers are gone.
#include "UTextParts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "../base/UPipeline.h"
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
// Into `field` when given, as the one thread keeps it: its first N bytes,
// the bytes after them as they were.
template <std::size_t N = 1>
inline bool PlainField(const char*& p, const char* last, BoundedText<N>* field = nullptr) {
  const char* stop = FindColonOrTextEnd(p, last);
  if (stop == last || *stop != ':') return false;
  if (field != nullptr) {
    const auto run = static_cast<std::size_t>(stop - p);
    const std::size_t kept = run < N ? run : N;
    CopyShort(field->Chars, p, kept);
    field->Length = static_cast<std::uint8_t>(kept);
  }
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

// As the one thread reads a record: the name up to its colon, the course
// and the group, the rest of that line, then a line of five exams for each
// session the course has; into `record` when kept, only the fields the text
// gives.
template <bool Keep>
const char* PlainRecord(const char* p, const char* last, StudentRecord* record) {
  if (p >= last || *p == EndMark) return nullptr;
  if (!PlainField(p, last, Keep ? &record->FullName : nullptr)) return nullptr;
  std::uint32_t course = 0;
  std::uint32_t group = 0;
  if (!PlainNumber(p, last, &course) || !PlainNumber(p, last, &group) || !PlainLineEnd(p, last))
    return nullptr;
  // The course is kept in a byte, and the sessions read are what that byte
  // gives (MeaningfulSessions).
  const auto courseByte = static_cast<std::uint8_t>(course);
  if constexpr (Keep) {
    record->Course = courseByte;
    record->Group = static_cast<std::uint8_t>(group);
  }
  const int sessions = std::min(SessionsPerCourse * courseByte, SessionCapacity);
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      if (j > 0) {
        if (p >= last) return nullptr;
        if (*p == ' ') ++p;
      }
      std::uint32_t mark = 0;
      ExamResult* exam = Keep ? &record->Sessions[s].Exams[j] : nullptr;
      if (!PlainField(p, last, Keep ? &exam->ExamName : nullptr) || !PlainNumber(p, last, &mark))
        return nullptr;
      if constexpr (Keep) exam->Mark = static_cast<std::uint8_t>(mark);
    }
    if (!PlainLineEnd(p, last)) return nullptr;
  }
  return p;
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
  // Its records, when they are kept: room made on the calling thread (left
  // uncleared, so that only the pages the records fill are ever touched),
  // and a part with more records than that left to the one thread.
  std::unique_ptr<StudentRecord[]> Kept;
  std::int64_t Room = 0;
};

struct PartsRun {
  const TextReader* Text = nullptr;
  TextParts Parts;
  bool Keep = false;
  std::int64_t First = 0;                        // the number of the round's first part
  std::vector<std::unique_ptr<char[]>> Buffers;  // a worker's, a part and its window
  std::vector<Part> Slots;
};

// Whether a text of `size` bytes is read in parts at all, and if so the run
// that reads them (its window no wider than a part).
bool StartPartsRun(const TextReader& text, std::int64_t size, const TextParts& parts, bool keep,
                   PartsRun* run) {
  if (parts.Size <= 0 || parts.Window <= 0 || !text.Input.IsOpen() || size <= parts.Size) return false;
  run->Text = &text;
  run->Parts = parts;
  run->Parts.Window = std::min(parts.Window, parts.Size);
  run->Keep = keep;
  return true;
}

// Part n lies from the first cut at or after n * Size (0 for the first) to
// the first one at or after (n + 1) * Size, each looked for within Window
// bytes.
int ReadPart(PartsRun& run, int worker, Part& part, std::int64_t n) {
  part.Begin = 0;
  part.End = 0;
  part.Records = 0;
  part.Good = false;
  const std::int64_t size = run.Parts.Size;
  const std::int64_t window = run.Parts.Window;
  const std::int64_t nominal = n * size;
  const std::int64_t from = n == 0 ? 0 : nominal - 1;
  const std::int64_t want = nominal + size + window - from;
  char* const bytes = run.Buffers[static_cast<std::size_t>(worker)].get();
  std::int64_t got = 0;
  const OsInput& partInput = run.Text->Input;
  const int status = OsReadAt(partInput, from, bytes, want, &got);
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
  if (run.Keep) {
    while (p < end && part.Records < part.Room) {
      p = PlainRecord<true>(p, end, &part.Kept[static_cast<std::size_t>(part.Records)]);
      if (p == nullptr) return OsOk;
      ++part.Records;
    }
  } else {
    while (p < end) {
      p = PlainRecord<false>(p, end, nullptr);
      if (p == nullptr) return OsOk;
      ++part.Records;
    }
  }
  part.Good = p == end;
  return OsOk;
}

}  // namespace

const char* PlainRecordEnd(const char* p, const char* last) {
  return PlainRecord<false>(p, last, nullptr);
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
  PartsRun run;
  if (!StartPartsRun(text, size, parts, false, &run)) return counted;
  OrderedMap map;
  map.Workers = std::max(parts.Workers, 0);
  map.Chunks = size / parts.Size + 1;
  // A part's slot is a few numbers: the parts read ahead cost no memory,
  // and a worker slowed on one holds back only the slots behind it.
  map.Slots = 32;
  // Made here, on the calling thread: a worker only reads into its own.
  const auto buffers = static_cast<std::size_t>(std::max(map.Workers, 1));
  for (std::size_t i = 0; i < buffers; ++i) {
    run.Buffers.emplace_back(new char[static_cast<std::size_t>(run.Parts.Size + run.Parts.Window + 1)]);
  }
  run.Slots.resize(static_cast<std::size_t>(OrderedMapSlots(map)));
  map.Work = [&run](int worker, int slot, std::int64_t n) {
    return ReadPart(run, worker, run.Slots[static_cast<std::size_t>(slot)], run.First + n);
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

namespace {

// What the one thread's reading of a record leaves in its buffer: the
// fields the text gives, the bytes past each text's length as they were.
void ApplyRecord(StudentRecord& into, const StudentRecord& read) {
  CopyShort(into.FullName.Chars, read.FullName.Chars, read.FullName.Length);
  into.FullName.Length = read.FullName.Length;
  into.Course = read.Course;
  into.Group = read.Group;
  const int sessions = MeaningfulSessions(read);
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& from = read.Sessions[s].Exams[j];
      ExamResult& to = into.Sessions[s].Exams[j];
      CopyShort(to.ExamName.Chars, from.ExamName.Chars, from.ExamName.Length);
      to.ExamName.Length = from.ExamName.Length;
      to.Mark = from.Mark;
    }
  }
}

// Parts a round: their records are held until the round's workers are gone.
constexpr int RoundParts = 16;

}  // namespace

PartsCounted ReadRecordsInParts(const TextReader& text, std::int64_t size, const TextParts& parts,
                                std::int64_t most, StudentRecord& record,
                                const std::function<void(const StudentRecord&)>& put) {
  PartsCounted read;
  PartsRun run;
  if (!StartPartsRun(text, size, parts, true, &run)) return read;
  OrderedMap map;
  map.Workers = std::max(parts.Workers, 0);
  map.Slots = RoundParts;
  const auto buffers = static_cast<std::size_t>(std::max(map.Workers, 1));
  for (std::size_t i = 0; i < buffers; ++i) {
    run.Buffers.emplace_back(new char[static_cast<std::size_t>(run.Parts.Size + run.Parts.Window + 1)]);
  }
  // Room for a part's records, made here once: a record of the common form
  // takes at least about a hundred bytes of text when it has sessions.
  run.Slots.resize(RoundParts);
  for (Part& part : run.Slots) {
    part.Room = run.Parts.Size / 96 + 16;
    part.Kept.reset(new StudentRecord[static_cast<std::size_t>(part.Room)]);
  }
  const std::int64_t total = size / parts.Size + 1;
  read.Read = true;
  bool more = true;
  while (more && read.Records < most && run.First < total) {
    map.Chunks = std::min<std::int64_t>(RoundParts, total - run.First);
    std::int64_t taken = 0;
    std::int64_t place = read.Place;
    map.Work = [&run](int worker, int slot, std::int64_t n) {
      return ReadPart(run, worker, run.Slots[static_cast<std::size_t>(slot)], run.First + n);
    };
    map.Take = [&](int slot, std::int64_t, int status) {
      const Part& part = run.Slots[static_cast<std::size_t>(slot)];
      if (status != OsOk || !part.Good || part.Begin != place) {
        more = false;
        return false;
      }
      place = part.End;
      ++taken;
      return true;
    };
    RunOrderedMap(map);
    // No worker lives now: the records may go to the record file.
    for (std::int64_t i = 0; i < taken && read.Records < most; ++i) {
      const Part& part = run.Slots[static_cast<std::size_t>(i)];
      for (std::int64_t r = 0; r < part.Records && read.Records < most; ++r) {
        ApplyRecord(record, part.Kept[static_cast<std::size_t>(r)]);
        put(record);
        ++read.Records;
      }
      read.Place = part.End;
    }
    run.First += map.Chunks;
  }
  return read;
}
