// The sort of the queries (see USort.h). An entry is a key of whole 64-bit
// words and a 32-bit word, and the record's number: 16 bytes when no name
// decides the order, 64 when one does (its sort form alone is 400 bits).
// The entries held are sorted in parts at once on the work pipeline; the
// runs written past the budget are merged through a heap of their heads,
// each run read a piece at a time.
#include "USort.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "../base/UPipeline.h"
#include "../platform/UPlatform.h"
#include "../records/UScratchFile.h"

bool ParseBufferSize(std::string_view text, std::int64_t* bytes) {
  std::size_t digits = 0;
  std::int64_t value = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (text[digits] - '0');
  }
  if (digits == 0 || digits + 1 < text.size()) return false;
  // As the sort tools take it: no suffix is KiB.
  int shift = 10;
  if (digits < text.size()) {
    switch (text[digits]) {
      case 'b': shift = 0; break;
      case 'k':
      case 'K': shift = 10; break;
      case 'm':
      case 'M': shift = 20; break;
      case 'g':
      case 'G': shift = 30; break;
      case 't':
      case 'T': shift = 40; break;
      default: return false;
    }
  }
  if (value > (INT64_MAX >> shift)) return false;
  *bytes = value << shift;
  return true;
}

namespace {

// The name's second part of its sort form: each byte's place among the
// bytes of its weight, in the bytes' order (a capital before its small
// letter; Ё, ё, Е, е). With the weights it gives the byte back, and two
// names of equal weights compare by their bytes as by these places.
constexpr std::array<std::uint8_t, 256> NameVariant = [] {
  std::array<std::uint8_t, 256> variant{};
  for (std::size_t b = 0; b < 256; ++b) {
    int before = 0;
    for (std::size_t c = 0; c < b; ++c) before += NameWeight[c] == NameWeight[b] ? 1 : 0;
    variant[b] = static_cast<std::uint8_t>(before);
  }
  return variant;
}();
static_assert(*std::max_element(NameVariant.begin(), NameVariant.end()) < 4, "a place takes 2 bits");

constexpr std::size_t NameLimit = NameLength;

template <int Words>
struct Entry {
  std::uint64_t High[Words];
  std::uint32_t Low;
  std::uint32_t Number;
};
static_assert(sizeof(Entry<1>) == 16 && sizeof(Entry<7>) == 64);

// Fills a key from its top bit down, in 32-bit halves of its words.
template <int Words>
struct KeyWriter {
  static constexpr int Halves = 2 * Words + 1;
  std::uint32_t Half[Halves] = {};
  int At = 0;
  // `value` below 2^width, width 1 to 32.
  void Put(std::uint64_t value, int width) {
    const int i = At / 32;
    const int used = At % 32;
    const std::uint64_t placed = value << (64 - used - width);
    Half[i] |= static_cast<std::uint32_t>(placed >> 32);
    if (i + 1 < Halves) Half[i + 1] |= static_cast<std::uint32_t>(placed);
    At += width;
  }
  void Into(Entry<Words>& entry) const {
    for (int w = 0; w < Words; ++w) entry.High[w] = (std::uint64_t{Half[2 * w]} << 32) | Half[2 * w + 1];
    entry.Low = Half[2 * Words];
  }
};

// The whole sort form: 40 weights (0 beyond the name's end, below every
// weight, so that a name comes before those it begins), then 40 places of 2
// bits. Descending, its complement.
template <int Words>
void PutName(KeyWriter<Words>& key, std::string_view name, bool descending) {
  for (std::size_t i = 0; i < NameLimit; i += 4) {
    std::uint32_t four = 0;
    for (std::size_t j = i; j < i + 4; ++j)
      four = (four << 8) | (j < name.size() ? NameWeight[static_cast<unsigned char>(name[j])] : 0u);
    key.Put(descending ? ~four : four, 32);
  }
  for (std::size_t i = 0; i < NameLimit; i += 16) {
    std::uint64_t places = 0;
    int width = 0;
    for (std::size_t j = i; j < i + 16 && j < NameLimit; ++j, width += 2)
      places = (places << 2) | (j < name.size() ? NameVariant[static_cast<unsigned char>(name[j])] : 0u);
    if (descending) places = ~places & ((std::uint64_t{1} << width) - 1);
    key.Put(places, width);
  }
}

constexpr int AverageBits = 25;
constexpr std::uint64_t NoAverage = (std::uint64_t{1} << AverageBits) - 1;
constexpr std::uint64_t AverageTop = (std::uint64_t{1} << 24) - 1;

// The keys of `fields` up to the record's number, packed from the top; a
// key named twice counts once.
template <int Words>
void PackKey(Entry<Words>& entry, const StudentRecord& record, const std::vector<SortField>& fields) {
  KeyWriter<Words> key;
  bool seen[6] = {};
  for (const SortField& field : fields) {
    if (field.Key == SortKey::Number) break;
    bool& once = seen[static_cast<int>(field.Key)];
    if (once) continue;
    once = true;
    std::uint64_t value = 0;
    int width = 8;
    switch (field.Key) {
      case SortKey::Number: break;
      case SortKey::Name: PutName(key, TextOf(record.FullName), field.Descending); continue;
      case SortKey::Course: value = record.Course; break;
      case SortKey::Group: value = record.Group; break;
      case SortKey::Debts: value = static_cast<std::uint64_t>(TallyOf(record).Failing); break;
      case SortKey::Average: {
        const ExamTally tally = TallyOf(record);
        if (tally.Exams == 0) {
          value = NoAverage;  // after all others in either direction
        } else {
          // Averages of at most 50 marks differ by more than 2^-16: this
          // fixed point keeps their order and their ties.
          value = (static_cast<std::uint64_t>(tally.MarkSum) << 16) / static_cast<std::uint64_t>(tally.Exams);
          if (field.Descending) value = AverageTop - value;
        }
        key.Put(value, AverageBits);
        continue;
      }
    }
    if (field.Descending) value = 0xFFu - value;
    key.Put(value, width);
  }
  key.Into(entry);
}

template <int Words>
struct EntryLess {
  bool NumberDescending = false;
  bool operator()(const Entry<Words>& a, const Entry<Words>& b) const {
    for (int w = 0; w < Words; ++w) {
      if (a.High[w] != b.High[w]) return a.High[w] < b.High[w];
    }
    if (a.Low != b.Low) return a.Low < b.Low;
    return NumberDescending ? a.Number > b.Number : a.Number < b.Number;
  }
};

// A part below this many entries sorts in less time than a worker takes to start.
constexpr std::size_t PartSortLeast = 1 << 16;

// Sorts `entries` in 2^depth parts at once on the work pipeline: each level
// splits every part at its middle (every entry of its first half before
// every entry of its second), the parts of a level split at once, and the
// last level's parts are sorted at once. Every two entries differ in their
// numbers: however the work is shared, the order is the one order.
template <class Item, class Less>
void SortInParts(std::vector<Item>& entries, const Less& less) {
  const int workers = PipelineWorkers(8);
  int depth = 0;
  while (depth < 3 && (2 << depth) <= workers && entries.size() >> depth >= PartSortLeast) ++depth;
  std::vector<std::size_t> bounds{0, entries.size()};
  for (int level = 0; level < depth; ++level) {
    std::vector<std::size_t> middles(bounds.size() - 1);
    (void)RunParts(static_cast<int>(middles.size()), workers, [&](int part) {
      const auto p = static_cast<std::size_t>(part);
      const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(bounds[p]);
      const auto end = entries.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]);
      const auto middle = begin + (end - begin) / 2;
      std::nth_element(begin, middle, end, less);
      middles[p] = static_cast<std::size_t>(middle - entries.begin());
      return OsOk;
    });
    std::vector<std::size_t> next;
    for (std::size_t p = 0; p + 1 < bounds.size(); ++p) {
      next.push_back(bounds[p]);
      next.push_back(middles[p]);
    }
    next.push_back(entries.size());
    bounds.swap(next);
  }
  (void)RunParts(static_cast<int>(bounds.size() - 1), workers, [&](int part) {
    const auto p = static_cast<std::size_t>(part);
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
              entries.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), less);
    return OsOk;
  });
}

// The least a run's piece holds in a merge.
constexpr std::int64_t PieceLeast = 16;

// The numbers handed on at once: a part of the budget, at most 256 KiB.
std::int64_t BatchNumbersOf(std::int64_t budget) {
  return std::clamp<std::int64_t>(budget / 16, 1, std::int64_t{1} << 16);
}

// The entries the budget holds beside its batch of numbers.
std::int64_t HeldOf(std::int64_t budget, std::size_t entryBytes) {
  return (budget - BatchNumbersOf(budget) * 4) / static_cast<std::int64_t>(entryBytes);
}

// Whether `most` entries sort in `budget`: in memory, or in runs of what it
// holds, merged with a piece of each in memory at once.
bool Fits(std::int64_t budget, std::int64_t most, std::size_t entryBytes) {
  const std::int64_t held = HeldOf(budget, entryBytes);
  if (held < 1) return false;
  if (most <= held) return true;
  const std::int64_t runs = (most + held - 1) / held;
  return held / runs >= PieceLeast;
}

template <int Words>
class Sorter final : public RecordSort {
 public:
  Sorter(const std::vector<SortField>& keys, bool numberDescending, std::int64_t budget, std::int64_t most)
      : Keys(keys), Budget(budget) {
    Less.NumberDescending = numberDescending;
    Capacity = std::min(most, HeldOf(budget, sizeof(Item)));
    Held.reserve(static_cast<std::size_t>(Capacity));
  }
  ~Sorter() override { CloseScratchFile(Scratch); }
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;

  // The scratch file, room kept for `most` entries.
  int OpenScratch(std::int64_t most, std::string* folder) {
    const int status = OpenScratchFile(Scratch, most * static_cast<std::int64_t>(sizeof(Item)));
    *folder = Scratch.Folder;
    return status;
  }

  std::size_t EntryBytes() const override { return sizeof(Item); }

  void Make(void* into, std::uint32_t number, const StudentRecord& record) const override {
    Item entry{};
    PackKey(entry, record, Keys);
    entry.Number = number;
    std::memcpy(into, &entry, sizeof(entry));
  }

  std::int64_t Room() const override { return Capacity - static_cast<std::int64_t>(Held.size()); }

  void Add(const void* entries, std::int64_t count) override {
    const std::size_t at = Held.size();
    Held.resize(at + static_cast<std::size_t>(count));
    std::memcpy(Held.data() + at, entries, static_cast<std::size_t>(count) * sizeof(Item));
  }

  int Spill() override {
    if (Scratch.Handle == OsNoHandle) return OsNotEnoughMemory;
    SortInParts(Held, Less);
    const auto bytes = static_cast<std::int64_t>(Held.size() * sizeof(Item));
    const int status = WriteScratchFile(Scratch, Written, Held.data(), bytes);
    if (status != OsOk) return status;
    RunList.push_back(Run{Written, static_cast<std::int64_t>(Held.size()), 0, {}, 0});
    Written += bytes;
    Held.clear();
    return OsOk;
  }

  int Finish() override {
    if (RunList.empty()) {
      SortInParts(Held, Less);
      return OsOk;
    }
    if (!Held.empty()) {
      const int status = Spill();
      if (status != OsOk) return status;
    }
    std::vector<Item>().swap(Held);
    // The budget, less the batch of numbers, shared by the runs' pieces.
    const std::int64_t piece = std::max<std::int64_t>(
        PieceLeast, HeldOf(Budget, sizeof(Item)) / static_cast<std::int64_t>(RunList.size()));
    for (std::size_t r = 0; r < RunList.size(); ++r) {
      RunList[r].Piece.reserve(static_cast<std::size_t>(std::min(piece, RunList[r].Count)));
      const int status = Refill(RunList[r], piece);
      if (status != OsOk) return status;
      Heap.push_back(static_cast<int>(r));
    }
    PieceEntries = piece;
    std::make_heap(Heap.begin(), Heap.end(), HeadsAfter{this});
    return OsOk;
  }

  int Next(std::uint32_t* numbers, std::int64_t most, std::int64_t* got) override {
    *got = 0;
    if (RunList.empty()) {
      while (*got < most && Given < Held.size()) numbers[(*got)++] = Held[Given++].Number;
      return OsOk;
    }
    while (*got < most && !Heap.empty()) {
      std::pop_heap(Heap.begin(), Heap.end(), HeadsAfter{this});
      Run& run = RunList[static_cast<std::size_t>(Heap.back())];
      numbers[(*got)++] = run.Piece[run.At++].Number;
      if (run.At == run.Piece.size()) {
        const int status = Refill(run, PieceEntries);
        if (status != OsOk) return status;
      }
      if (run.Piece.empty()) {
        Heap.pop_back();
      } else {
        std::push_heap(Heap.begin(), Heap.end(), HeadsAfter{this});
      }
    }
    return OsOk;
  }

  int Runs() const override { return static_cast<int>(RunList.size()); }

 private:
  using Item = Entry<Words>;
  struct Run {
    std::int64_t Offset;
    std::int64_t Count;
    std::int64_t Read;  // entries of the run read into pieces so far
    std::vector<Item> Piece;
    std::size_t At;
  };
  // The heap holds the run whose head comes first on its top.
  struct HeadsAfter {
    const Sorter* Of;
    bool operator()(int a, int b) const {
      const Run& x = Of->RunList[static_cast<std::size_t>(a)];
      const Run& y = Of->RunList[static_cast<std::size_t>(b)];
      return Of->Less(y.Piece[y.At], x.Piece[x.At]);
    }
  };

  // The run's next piece (empty at its end).
  int Refill(Run& run, std::int64_t piece) {
    const std::int64_t count = std::min(piece, run.Count - run.Read);
    run.Piece.resize(static_cast<std::size_t>(count));
    run.At = 0;
    if (count == 0) return OsOk;
    const int status =
        ReadScratchFile(Scratch, run.Offset + run.Read * static_cast<std::int64_t>(sizeof(Item)),
                        run.Piece.data(), count * static_cast<std::int64_t>(sizeof(Item)));
    run.Read += count;
    return status;
  }

  std::vector<SortField> Keys;
  EntryLess<Words> Less;
  std::int64_t Budget = 0;
  std::int64_t Capacity = 0;
  std::vector<Item> Held;
  std::size_t Given = 0;
  ScratchFile Scratch;
  std::int64_t Written = 0;
  std::vector<Run> RunList;
  std::vector<int> Heap;
  std::int64_t PieceEntries = PieceLeast;
};

// True when the names decide before the record's number does.
bool SortsByName(const std::vector<SortField>& keys) {
  for (const SortField& field : keys) {
    if (field.Key == SortKey::Number) return false;
    if (field.Key == SortKey::Name) return true;
  }
  return false;
}

template <int Words>
std::unique_ptr<RecordSort> Start(const std::vector<SortField>& keys, bool numberDescending,
                                  std::int64_t budget, std::int64_t most, SortStart* start) {
  constexpr std::size_t bytes = sizeof(Entry<Words>);
  if (!Fits(budget, most, bytes)) {
    // The least budget that fits, to a whole KiB.
    std::int64_t low = budget;
    std::int64_t high = std::max<std::int64_t>(budget, LeastSortBudget);
    while (!Fits(high, most, bytes)) high *= 2;
    while (high - low > 1) {
      const std::int64_t middle = low + (high - low) / 2;
      (Fits(middle, most, bytes) ? high : low) = middle;
    }
    start->Refusal = SortRefusal::BudgetTooSmall;
    start->Least = (high + 1023) / 1024 * 1024;
    return nullptr;
  }
  auto sort = std::make_unique<Sorter<Words>>(keys, numberDescending, budget, most);
  if (most > HeldOf(budget, bytes)) {
    const int status = sort->OpenScratch(most, &start->Folder);
    if (status != OsOk) {
      start->Refusal = SortRefusal::Scratch;
      start->Status = status;
      start->Needed = most * static_cast<std::int64_t>(bytes);
      return nullptr;
    }
  }
  return sort;
}

}  // namespace

std::int64_t SortBatchNumbers(std::int64_t budget) {
  return BatchNumbersOf(budget);
}

std::unique_ptr<RecordSort> StartRecordSort(const std::vector<SortField>& keys, std::int64_t budget,
                                            std::int64_t most, SortStart* start) {
  *start = SortStart{};
  bool numberDescending = false;
  for (const SortField& field : keys) {
    if (field.Key != SortKey::Number) continue;
    numberDescending = field.Descending;
    break;
  }
  most = std::max<std::int64_t>(most, 0);
  if (SortsByName(keys)) return Start<7>(keys, numberDescending, budget, most, start);
  return Start<1>(keys, numberDescending, budget, most, start);
}
