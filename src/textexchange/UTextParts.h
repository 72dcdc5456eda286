// The import's text read in parts on the work pipeline, for its check and
// for its writing: a text on a disk is cut where records begin, each part
// read at its place and its records counted (or read) by whichever worker is
// free, while the calling thread takes the parts in their order. A worker
// takes only records in their common form (every name's colon, every number
// plain digits, every line end there, no end of text); a part with anything
// else, or one whose start the part before did not end at, ends the parts,
// and the one thread's reading goes on from that part's start, so that every
// failure and unfinished record is told as the one thread tells it. The
// text's last part is always the one thread's.
#pragma once

#include <cstdint>
#include <functional>

#include "../records/UTypes.h"
#include "UTextFile.h"

// How the text is cut: the first record's start after every `Size` bytes,
// looked for within `Window` bytes after it; `Workers` as the pipeline
// gives them. A Size of 0 leaves the whole text to the one thread.
struct TextParts {
  std::int64_t Size = 0;
  std::int64_t Window = 0;
  int Workers = 0;
};
// Parts of 64 KiB, on as many workers as the process may use processors.
TextParts DefaultTextParts();

struct PartsCounted {
  std::int64_t Place = 0;    // a record's start: the one thread reads on from here
  std::int64_t Records = 0;  // the whole records before it
  // The parts were read: the file's place for reads in order is not known
  // after that on every system.
  bool Read = false;
};

// Counts the records of the text (a file on a disk of `size` bytes, read at
// places of its own; the reader itself is left alone) from its first byte on,
// as far as the parts go. `progress(records, place)` is told on the calling
// thread after each part.
PartsCounted CountRecordsInParts(const TextReader& text, std::int64_t size, const TextParts& parts,
                                 const std::function<void(std::int64_t, std::int64_t)>& progress);

// Reads the records of the text (as CountRecordsInParts) from its first
// byte on, at most `most` of them, each into `record` as the one thread's
// reading would leave it, then handed to `put` on the calling thread. The
// parts are read in rounds, and `put` is called only between them, when no
// worker lives: it may write a record file.
PartsCounted ReadRecordsInParts(const TextReader& text, std::int64_t size, const TextParts& parts,
                                std::int64_t most, StudentRecord& record,
                                const std::function<void(const StudentRecord&)>& put);

// The end of the record in its common form that starts at `p` and lies
// whole before `last`, or nullptr for anything else: what the reading of a
// part takes, one record at a time.
const char* PlainRecordEnd(const char* p, const char* last);
