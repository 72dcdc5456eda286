// The CSV writer over fixed tables of what each Windows-1251 byte becomes
// (UTF-8, quoted): the format is UTF-8 on every system, so no locale is
// asked, and a character costs one load and one store.
#include "UCsvWriter.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>

#include "../base/UCompose.h"
#include "../base/UNameCache.h"
#include "../platform/UByteTables.h"
#include "../platform/UCp1251Characters.h"
#include "UCsvColumns.h"
#include "UUtf8Forms.h"

namespace {

// Inside a quoted CSV field: a quote is doubled.
constexpr ByteFormTable CsvQuotedOf = [] {
  ByteFormTable table = WrittenUtf8;
  table['"'] = TextForm("\"\"");
  return table;
}();

// Outside quotes: UTF-8, the bytes that make a field need them flagged.
constexpr ByteFormTable CsvOfWith(char separator) {
  ByteFormTable table = WrittenUtf8;
  for (char c : {separator, '"', '\r', '\n'}) table[static_cast<unsigned char>(c)].Flag = 1;
  return table;
}

// A terminal gets each byte that could drive it as '?' (see TerminalSafe),
// in both forms of a field.
constexpr ByteFormTable ForTerminal(const ByteFormTable& forms) {
  ByteFormTable table{};
  for (std::size_t b = 0; b < 256; ++b) table[b] = forms[static_cast<unsigned char>(TerminalSafe[b])];
  return table;
}

// The two forms of a CSV field: as it is, and quoted; one pair for each
// separator and reader.
struct CsvForms {
  const ByteFormTable& Plain;
  const ByteFormTable& Quoted;
};
constexpr ByteFormTable CsvQuotedForTerminalOf = ForTerminal(CsvQuotedOf);
template <char Separator>
constexpr ByteFormTable CsvOf = CsvOfWith(Separator);
template <char Separator>
constexpr ByteFormTable CsvForTerminalOf = ForTerminal(CsvOf<Separator>);
template <char Separator>
constexpr CsvForms CsvForFile{CsvOf<Separator>, CsvQuotedOf};
template <char Separator>
constexpr CsvForms CsvForTerminal{CsvForTerminalOf<Separator>, CsvQuotedForTerminalOf};

// A number and the separator after it.
template <char Separator>
constexpr char SeparatorText[] = {Separator};
template <char Separator>
constexpr ByteFormTable DecimalThenSeparatorOf = DecimalsWith(std::string_view(SeparatorText<Separator>, 1));
constexpr ByteFormTable DecimalLineEndOf = DecimalsWith("\r\n");

// A field is quoted only when it has to be: a comma, a quote or a line end
// in it. Such fields are rare, so the text is converted first and converted
// again, quoted, only when one of them was met on the way.
// Room: 2 + 3 bytes per character and 8 to spare.
template <const CsvForms& Forms>
char* PutCsvText(char* to, std::string_view text) {
  const ByteFormTable& plain = Forms.Plain;
  char* start = to;
  unsigned quote = 0;
  if constexpr (WordAtATime) {
    // The entries as words: the size is the top byte, the flag the one
    // below; one load per character.
    std::uint64_t flags = 0;
    for (char c : text) {
      std::uint64_t word;
      std::memcpy(&word, &plain[static_cast<unsigned char>(c)], sizeof(word));
      std::memcpy(to, &word, sizeof(word));
      to += word >> 56;
      flags |= word;
    }
    quote = static_cast<unsigned>(flags >> 48 & 0xFF);
  } else {
    for (char c : text) {
      const ByteForm& form = plain[static_cast<unsigned char>(c)];
      quote |= form.Flag;
      to = PutForm(to, form);
    }
  }
  if (quote == 0) return to;
  to = start;
  *to++ = '"';
  for (char c : text) to = PutForm(to, Forms.Quoted[static_cast<unsigned char>(c)]);
  *to++ = '"';
  return to;
}

// "s,e," for every session s and exam e, counted from 1, with the separator
// in place of the commas.
constexpr std::array<ByteForm, SessionCapacity * ExamsPerSession> ExamLabelsWith(char separator) {
  std::array<ByteForm, SessionCapacity * ExamsPerSession> table{};
  for (int s = 0; s < SessionCapacity; ++s) {
    for (int e = 0; e < ExamsPerSession; ++e) {
      ByteForm& p = table[static_cast<std::size_t>(s * ExamsPerSession + e)];
      std::size_t size = 0;
      if (s + 1 >= 10) p.Bytes[size++] = static_cast<char>('0' + (s + 1) / 10);
      p.Bytes[size++] = static_cast<char>('0' + (s + 1) % 10);
      p.Bytes[size++] = separator;
      p.Bytes[size++] = static_cast<char>('0' + e + 1);
      p.Bytes[size++] = separator;
      p.Size = static_cast<std::uint8_t>(size);
    }
  }
  return table;
}
template <char Separator>
constexpr std::array<ByteForm, SessionCapacity * ExamsPerSession> ExamLabels = ExamLabelsWith(Separator);

// The CSV forms of the exam names met lately (see UNameCache.h); a table
// that starts zeroed is ready.
struct CsvExamName {
  std::uint64_t Key[2];  // the length byte and the characters it counts
  char Text[32];         // the field as it stands in a row, quoted if need be
  std::uint64_t Size;
};
struct ExamNameSlots {
  CsvExamName Names[256 + 1];
};
static_assert(sizeof(ExamNameSlots) <= sizeof(CsvExamNames) &&
              alignof(ExamNameSlots) <= alignof(CsvExamNames));

ExamNameSlots& SlotsOf(CsvExamNames& names) {
  return *reinterpret_cast<ExamNameSlots*>(names.Storage);
}

// The record's first columns are repeated on every exam row: they are made
// once and copied 32 bytes at a time, which may copy up to 31 bytes beyond
// them (the row's next columns overwrite those).
constexpr std::size_t Chunk = 32;

inline char* CopyChunks(char* to, const char* from, std::size_t size) {
  for (std::size_t i = 0; i < size; i += Chunk) std::memcpy(to + i, from + i, Chunk);
  return to + size;
}

// The first columns: the number, the full name, course and group, each with
// its comma; the scratch area after them covers the chunk copies and a form.
constexpr std::size_t StartRoom = 20 + 1 + (2 + 3 * NameLength) + 4 + 4;
constexpr std::size_t StartArea = StartRoom + Chunk + sizeof(ByteForm);
// The rest of an exam row: "s,e," the exam name, the mark, CR LF.
constexpr std::size_t ExamRowRoom = 5 + (2 + 3 * ExamNameLength) + 1 + 5;
static_assert(SessionCapacity * ExamsPerSession * (StartRoom + ExamRowRoom) + Chunk + sizeof(ByteForm) <=
              CsvRecordRoom);

// An exam name's key: its length byte and the characters it counts, the bytes
// after them zero, since they carry no meaning.
inline void ExamNameKey(const BoundedText<ExamNameLength>& field, std::uint64_t key[2]) {
  const std::size_t n = field.Length <= ExamNameLength ? field.Length : ExamNameLength;
  if constexpr (WordAtATime) {
    // Two whole loads: the length byte and 7 characters, then the last 3
    // characters as the top of a 4-byte word (a 3-byte copy into a word would
    // be stored and loaded piecewise, which stalls).
    std::uint64_t low;
    std::uint32_t last;
    std::memcpy(&low, &field, 8);
    std::memcpy(&last, reinterpret_cast<const char*>(&field) + 7, 4);
    const std::uint64_t high = last >> 8;
    key[0] = n >= 7 ? low : low & ((std::uint64_t{1} << (8 * n + 8)) - 1);
    key[1] = n <= 7 ? 0 : high & ((std::uint64_t{1} << (8 * (n - 7))) - 1);
  } else {
    unsigned char bytes[16] = {};
    bytes[0] = field.Length;
    std::memcpy(bytes + 1, field.Chars, n);
    std::memcpy(&key[0], bytes, 8);
    std::memcpy(&key[1], bytes + 8, 8);
  }
}

inline bool HasKey(const CsvExamName& name, const std::uint64_t key[2]) {
  return name.Key[0] == key[0] && name.Key[1] == key[1];
}

// The exam name's field as it stands in a row; room: 32 bytes.
template <const CsvForms& Forms>
inline char* PutCsvExamName(char* to, const BoundedText<ExamNameLength>& field, ExamNameSlots& names) {
  std::uint64_t key[2];
  ExamNameKey(field, key);
  CsvExamName* name = &names.Names[NamePlace(key[0], key[1], 8)];
  if (CsvExamName* known = FindName(name, [&key](const CsvExamName& entry) { return HasKey(entry, key); })) {
    name = known;
  } else {
    char text[sizeof(name->Text) + sizeof(ByteForm)];
    name->Size = static_cast<std::uint64_t>(PutCsvText<Forms>(text, TextOf(field)) - text);
    std::memcpy(name->Text, text, sizeof(name->Text));
    name->Key[0] = key[0];
    name->Key[1] = key[1];
  }
  std::memcpy(to, name->Text, sizeof(name->Text));
  return to + name->Size;
}
static_assert(sizeof(ExamNameSlots::Names) / sizeof(CsvExamName) == 256 + 1,
              "the hash picks one of 256 places, and the next one is there too");

}  // namespace

char SeparatorChar(CsvSeparator separator) {
  switch (separator) {
    case CsvSeparator::Semicolon: return ';';
    case CsvSeparator::Tab: return '\t';
    case CsvSeparator::Comma: break;
  }
  return ',';
}

void AppendCsvHeader(std::string& out, CsvSeparator separator) {
  for (std::string_view name : CsvColumnNames) {
    if (name != CsvColumnNames[0]) out.push_back(SeparatorChar(separator));
    out.append(name);
  }
  out.append("\r\n");
}

namespace {

template <char Separator>
char* PutCsvTextFor(char* to, std::string_view cp1251, ListingReader reader) {
  return reader == ListingReader::Terminal ? PutCsvText<CsvForTerminal<Separator>>(to, cp1251)
                                           : PutCsvText<CsvForFile<Separator>>(to, cp1251);
}

}  // namespace

void AppendCsvField(std::string& out, std::string_view cp1251, ListingReader reader, CsvSeparator separator) {
  // Room: see PutCsvText.
  const std::size_t size = out.size();
  out.resize(size + 2 + 3 * cp1251.size() + 8);
  char* start = out.data() + size;
  char* end = nullptr;
  switch (separator) {
    case CsvSeparator::Comma: end = PutCsvTextFor<','>(start, cp1251, reader); break;
    case CsvSeparator::Semicolon: end = PutCsvTextFor<';'>(start, cp1251, reader); break;
    case CsvSeparator::Tab: end = PutCsvTextFor<'\t'>(start, cp1251, reader); break;
  }
  out.resize(size + static_cast<std::size_t>(end - start));
}

void AppendCsvCells(std::string& out, const SheetRow& cells, ListingReader reader, CsvSeparator separator) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(SeparatorChar(separator));
    const SheetCell& cell = cells[i];
    switch (cell.Type) {
      case SheetCell::Kind::Empty: break;
      case SheetCell::Kind::Text: AppendCsvField(out, cell.Text, reader, separator); break;
      case SheetCell::Kind::Whole: out.append(std::to_string(cell.Number)); break;
      case SheetCell::Kind::Hundredths:
        out.append(std::to_string(cell.Number / 100));
        out.push_back(separator == CsvSeparator::Semicolon ? ',' : '.');
        out.push_back(static_cast<char>('0' + cell.Number % 100 / 10));
        out.push_back(static_cast<char>('0' + cell.Number % 10));
        break;
    }
  }
  out.append("\r\n");
}

namespace {

template <const CsvForms& Forms, char Separator>
char* PutCsvRowsWith(char* to, std::int64_t number, const StudentRecord& record, CsvExamNames& names) {
  constexpr const ByteFormTable& DecimalThenSeparator = DecimalThenSeparatorOf<Separator>;
  char start[StartArea] = {};
  char* end = PutNumber(start, number);
  *end++ = Separator;
  end = PutCsvText<Forms>(end, TextOf(record.FullName));
  *end++ = Separator;
  end = PutForm(end, DecimalThenSeparator[record.Course]);
  end = PutForm(end, DecimalThenSeparator[record.Group]);
  const auto startSize = static_cast<std::size_t>(end - start);
  const int sessions = MeaningfulSessions(record);
  if (sessions == 0) {
    to = CopyChunks(to, start, startSize);
    constexpr char NoExam[] = {Separator, Separator, Separator, '\r', '\n', 0};
    return PutText(to, NoExam);
  }
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& exam = record.Sessions[s].Exams[j];
      to = CopyChunks(to, start, startSize);
      to = PutForm(to, ExamLabels<Separator>[static_cast<std::size_t>(s * ExamsPerSession + j)]);
      to = PutCsvExamName<Forms>(to, exam.ExamName, SlotsOf(names));
      *to++ = Separator;
      to = PutForm(to, DecimalLineEndOf[exam.Mark]);
    }
  }
  return to;
}

template <char Separator>
char* PutCsvRowsFor(char* to, std::int64_t number, const StudentRecord& record, CsvExamNames& names,
                    ListingReader reader) {
  if (reader == ListingReader::Terminal) {
    return PutCsvRowsWith<CsvForTerminal<Separator>, Separator>(to, number, record, names);
  }
  return PutCsvRowsWith<CsvForFile<Separator>, Separator>(to, number, record, names);
}

}  // namespace

char* PutCsvRows(char* to, std::int64_t number, const StudentRecord& record, CsvExamNames& names,
                 ListingReader reader, CsvSeparator separator) {
  // The reader and the separator are the same for every record: each pair
  // gets its own copy of the writer, its tables fixed in it.
  switch (separator) {
    case CsvSeparator::Semicolon: return PutCsvRowsFor<';'>(to, number, record, names, reader);
    case CsvSeparator::Tab: return PutCsvRowsFor<'\t'>(to, number, record, names, reader);
    case CsvSeparator::Comma: break;
  }
  return PutCsvRowsFor<','>(to, number, record, names, reader);
}
