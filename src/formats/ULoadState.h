// The state of one load: its input, the line it has reached, the rules both
// readers share and each reader's own part. Only the load's readers include
// it.
#pragma once

#include <cstdint>

#include "ULoadInput.h"
#include "ULoadRules.h"
#include "ULoadTypes.h"
#include "UReaderStates.h"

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
//
// A unit that needed more input is read again from its start only once
// the buffer holds twice the bytes from there that it held then, or the
// input's end, or as many as it can: a unit read whole gives what it gives
// however late it is read, and a long one that comes in small pieces is not
// read again at every piece.
template <class ReadUnit, class TooLong, class ReadRound = bool (*)()>
inline void ReadUnits(LoadState& s, ReadUnit readUnit, TooLong tooLong, ReadRound readRound = NoRound) {
  LoadInput& in = s.In;
  ByteReader& reader = in.Reader;
  std::int64_t waitingAt = -1;  // where the unit that needed more input starts
  std::size_t waitingHeld = 0;  // the bytes from there that the buffer held then
  while (reader.Position < reader.Length || !reader.Ended) {
    if (readRound()) continue;
    if (reader.Position < reader.Length) {
      const std::size_t held = reader.Length - reader.Position;
      if (in.Moved + static_cast<std::int64_t>(reader.Position) != waitingAt || held >= 2 * waitingHeld ||
          reader.Ended || reader.Length == reader.Capacity) {
        if (readUnit(s)) continue;
        waitingAt = in.Moved + static_cast<std::int64_t>(reader.Position);
        waitingHeld = reader.Length - reader.Position;
      }
    }
    if (FillInput(in) != Fill::Full) continue;
    Report(s, s.Line, "", "строка длиннее 1 МиБ"_cp);
    tooLong(s);
  }
}

}  // namespace loadformats
