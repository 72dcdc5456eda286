// The state of one load: its input, the line it has reached, the rules both
// readers share and each reader's own part. Only the load's readers include
// it.
#pragma once

#include <cstdint>

#include "UCsvReader.h"
#include "UJsonReader.h"
#include "ULoadFormats.h"
#include "ULoadInput.h"
#include "ULoadRules.h"

namespace loadformats {

struct LoadState : LoadRules, CsvReading, JsonReading {
  LoadInput In;
  std::int64_t Line = 1;  // of the next byte to be used
  LoadFormat Format = LoadFormat::Detect;
  LoadThreads Threads;
  InputAt At;
};

inline bool NoRound() {
  return false;
}

// Reads the input to its end, a unit (a row, an object) at a time:
// `readUnit(s)` reads the one at the buffer's start, false when it needs
// more input; `tooLong(s)` goes past one that does not fit into the buffer,
// after its problem was told; `readRound()` reads many units by several
// threads, false when the one thread is to read on (ULoadRounds.h). Each
// reader runs it with its own, so that its reading of a unit is inlined
// into it.
template <class ReadUnit, class TooLong, class ReadRound = bool (*)()>
inline void ReadUnits(LoadState& s, ReadUnit readUnit, TooLong tooLong, ReadRound readRound = NoRound) {
  LoadInput& in = s.In;
  while (in.Reader.Position < in.Reader.Length || !in.Reader.Ended) {
    if (readRound()) continue;
    if (in.Reader.Position < in.Reader.Length && readUnit(s)) continue;
    if (FillInput(in) != Fill::Full) continue;
    Report(s, s.Line, "", "строка длиннее 1 МиБ"_cp);
    tooLong(s);
  }
}

}  // namespace loadformats
