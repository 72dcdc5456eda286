// Reading a record file on a disk by several threads, a window of records
// at a time. Each thread reads its windows at their places and works on
// them (a query composes what it shows, a report counts); the calling
// thread takes each window's work in the order of the records, writing
// what was composed. A query that composes every record it reads spends
// most of its time composing: the threads share that work, and the file's
// order stays the output's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "UTypes.h"

struct RecordStore;

// One window of the order, as a thread read it.
struct CrewWindow {
  const StudentRecord* Records = nullptr;
  std::int64_t Count = 0;  // records read, the first `Count` of the window
  std::int64_t First = 0;  // its first record's place in the order (0-based)
  // Of the reading: the records before a failed read are given, and the
  // failure ends the order there. OsOk with fewer records than the window
  // asked for: the file ended.
  int Status = 0;
  bool Short = false;
};

struct CrewJob {
  RecordStore* Store = nullptr;
  // The order: `Count` records from record `First` on (0-based); or, where
  // Numbers is given, the records numbered Numbers[0], Numbers[Stride], ...
  // (bytes apart; from 1), which stay as they are until the crew ends.
  std::int64_t First = 0;
  std::int64_t Count = 0;
  const std::uint32_t* Numbers = nullptr;
  std::size_t Stride = 0;
  std::int64_t Window = 32;  // records a window
  int Threads = 1;
  int SlotsPerThread = 2;  // a thread reads ahead into its second slot while the first waits to be taken
  // In thread `worker` (0 .. Threads - 1): the work on a window, whose
  // slot (0 .. CrewSlots - 1) holds its result until it is taken.
  void (*Work)(void* context, int worker, int slot, const CrewWindow& window) = nullptr;
  // In the calling thread, each window in turn; false ends the reading.
  bool (*Take)(void* context, int slot, const CrewWindow& window) = nullptr;
  void* Context = nullptr;
};

inline int CrewSlots(const CrewJob& job) {
  return job.Threads * job.SlotsPerThread;
}

// Runs the job to its end, or to a window whose Take gave false. False
// when the system gave no threads: nothing was taken, and the caller does
// the work itself.
bool RunCrew(const CrewJob& job);
