// The sort of the queries: every record that a query shows keyed by its
// whole sort key (a name by its whole sort form), so that no record is read
// again to break a tie, and the keys held in memory up to a budget; past it
// the sort writes sorted runs into a scratch file in the temporary folder
// and merges them. The file has no name (or loses it at once) and so is
// gone however the process ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../commandline/UFilters.h"
#include "../records/UTypes.h"

// The least budget of any sort: room for a few windows of entries.
constexpr std::int64_t LeastSortBudget = std::int64_t{16} << 10;

// "64M", "512K", "1G", "4096b": a size as the budget is written, a whole
// number with an optional suffix (b bytes, K, M, G, T; K when there is
// none). False when the text is no such size or the size does not fit.
bool ParseBufferSize(std::string_view text, std::int64_t* bytes);

class RecordSort {
 public:
  virtual ~RecordSort() = default;
  // The bytes of one entry, as Make writes it.
  virtual std::size_t EntryBytes() const = 0;
  // The entry of record `number` (from 1) at `into`; on any thread.
  virtual void Make(void* into, std::uint32_t number, const StudentRecord& record) const = 0;
  // Entries that memory still holds before the next must wait for a Spill.
  virtual std::int64_t Room() const = 0;
  // Takes `count` entries made by Make, in the order of their records; at
  // most Room().
  virtual void Add(const void* entries, std::int64_t count) = 0;
  // Sorts the entries held and writes them to the scratch file as a run,
  // emptying memory: OsOk or the error of the writing.
  virtual int Spill() = 0;
  // After the last Add: sorts what is held and, when runs were written,
  // writes it as the last run and starts their merge. OsOk or an error.
  virtual int Finish() = 0;
  // The numbers of the next records in the sorted order, at most `most`,
  // into `numbers`; *got 0 at the end. OsOk or an error of the reading.
  virtual int Next(std::uint32_t* numbers, std::int64_t most, std::int64_t* got) = 0;
  // How many runs were written (0: sorted in memory).
  virtual int Runs() const = 0;
};

// The numbers a sort of `budget` hands on at once (Next's `most`): room
// for them is a part of the budget.
std::int64_t SortBatchNumbers(std::int64_t budget);

// Why a sort could not start.
enum class SortRefusal : std::uint8_t {
  None,
  BudgetTooSmall,  // its runs could not be merged in the budget: *least is the budget that could
  Scratch,         // the scratch file could not be made or its room kept: *status tells why
};

struct SortStart {
  SortRefusal Refusal = SortRefusal::None;
  std::int64_t Least = 0;   // bytes, with BudgetTooSmall
  int Status = 0;           // with Scratch
  std::int64_t Needed = 0;  // bytes of the scratch file, with Scratch
  std::string Folder;       // the temporary folder, as messages name it, with Scratch
};

// A sort by `keys` of up to `most` records in `budget` bytes of memory.
// Where the records cannot all be held, the scratch file is made now and
// room for every one of them kept on its disk, so that a sort that cannot
// end is refused before anything is shown. Null, with *start telling why,
// when the sort is refused.
std::unique_ptr<RecordSort> StartRecordSort(const std::vector<SortField>& keys, std::int64_t budget,
                                            std::int64_t most, SortStart* start);
