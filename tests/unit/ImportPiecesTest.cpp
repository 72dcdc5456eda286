// The import's reader takes names, numbers and line ends straight from its
// buffer when they lie whole in it, and a byte at a time otherwise. The same
// text must give the same records however it arrives: all at once (nearly
// everything from the buffer), one byte per request (nothing from the
// buffer) or in pieces of random sizes (both, mixed anywhere). The texts are
// exports of random records, cut and with bytes of meaning to the reader
// thrown in.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "UnitSupport.h"
#include "records/UTypes.h"
#include "textexchange/UExport.h"
#include "textexchange/UImport.h"
#include "textexchange/UTextFile.h"
#include "textexchange/UTextParts.h"
#include "textexchange/UTextScan.h"

namespace {

// Hands out its bytes in pieces whose sizes come from a seed.
struct PieceInput {
  std::string Bytes;
  std::size_t Position = 0;
  std::size_t Largest = 0;  // 0: all at once
  std::mt19937 Sizes{7};

  static int Read(void* context, char* buffer, std::int64_t capacity, std::int64_t* got) {
    auto* self = static_cast<PieceInput*>(context);
    std::size_t n = std::min(self->Bytes.size() - self->Position, static_cast<std::size_t>(capacity));
    if (self->Largest > 0) n = std::min<std::size_t>(n, 1 + self->Sizes() % self->Largest);
    std::memcpy(buffer, self->Bytes.data() + self->Position, n);
    self->Position += n;
    *got = static_cast<std::int64_t>(n);
    return 0;
  }
};

// What the import made of a text: every record read whole (all 643 bytes, so
// that the bytes a read leaves alone count too), how the reading ended, and
// the failure code if it ended the program.
struct Outcome {
  std::vector<std::string> Records;
  bool LastHadContent = false;
  int Failure = 0;
  std::string LeftRecord;  // the buffer as the last read left it

  bool operator==(const Outcome&) const = default;
};

Outcome ImportOf(const std::string& bytes, std::size_t largest) {
  PieceInput input;
  input.Bytes = bytes;
  input.Largest = largest;
  auto text = std::make_unique<TextReader>();
  OpenTextSource(*text, InputSource{PieceInput::Read, &input});
  StudentRecord record;
  std::memset(&record, 0x5A, sizeof(record));
  Outcome outcome;
  auto bytesOf = [&] { return std::string(reinterpret_cast<const char*>(&record), sizeof(record)); };
  try {
    while (!TextAtEnd(*text)) {
      bool hadContent = false;
      if (!ReadRecordText(*text, record, &hadContent)) {
        outcome.LastHadContent = hadContent;
        break;
      }
      outcome.Records.push_back(bytesOf());
    }
  } catch (const FatalEnd& end) {
    outcome.Failure = end.Code;
  }
  outcome.LeftRecord = bytesOf();
  return outcome;
}

StudentRecord RandomRecord(std::mt19937& random) {
  StudentRecord record;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  for (std::size_t i = 0; i < sizeof(record); ++i) bytes[i] = static_cast<std::uint8_t>(random());
  // Texts of letters and blanks, so that most records come back as records.
  auto letters = [&](char* chars, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      chars[i] = random() % 6 == 0 ? ' ' : static_cast<char>(0xC0 + random() % 64);
  };
  letters(record.FullName.Chars, 40);
  record.FullName.Length = static_cast<std::uint8_t>(random() % 41);
  record.Course = static_cast<std::uint8_t>(random() % 6);
  for (ExamSession& session : record.Sessions) {
    for (ExamResult& exam : session.Exams) {
      letters(exam.ExamName.Chars, 10);
      exam.ExamName.Length = static_cast<std::uint8_t>(random() % 11);
    }
  }
  return record;
}

std::string ExportOf(const std::vector<StudentRecord>& records) {
  std::string out;
  struct Sink {
    static int Write(void* context, const char* data, std::int64_t size) {
      static_cast<std::string*>(context)->append(data, static_cast<std::size_t>(size));
      return 0;
    }
  };
  auto text = std::make_unique<TextWriter>();
  StartTextSink(*text, OutputSink{Sink::Write, &out, false});
  for (const StudentRecord& record : records) WriteRecordText(*text, record);
  CloseTextFile(*text);
  return out;
}

// Bytes that steer the reader: separators, line ends, the end of text, number
// prefixes and signs, digits, and a byte no character maps to.
const std::string Steering = std::string(":: \r\n\t\x1A$xX0x+-0123456789\x98", 24) + std::string(1, '\0');

std::string Mutated(std::string text, std::mt19937& random) {
  const int changes = static_cast<int>(random() % 4);
  for (int i = 0; i < changes && !text.empty(); ++i) {
    std::size_t at = random() % text.size();
    char byte = Steering[random() % Steering.size()];
    switch (random() % 4) {
      case 0: text[at] = byte; break;
      case 1: text.insert(at, 1, byte); break;
      case 2: text.erase(at, 1 + random() % 3); break;
      default: text.insert(at, std::string(1 + random() % 40, byte)); break;
    }
  }
  if (random() % 4 == 0) text.resize(random() % (text.size() + 1));  // cut anywhere
  return text;
}

TEST(ImportPieces, ATextGivesTheSameRecordsHoweverItArrives) {
  std::mt19937 random(1222);
  int failures = 0;
  int unfinished = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<StudentRecord> records;
    const std::size_t count = 1 + random() % 30;
    for (std::size_t i = 0; i < count; ++i) records.push_back(RandomRecord(random));
    const std::string text = round % 8 == 0 ? ExportOf(records) : Mutated(ExportOf(records), random);
    const Outcome whole = ImportOf(text, 0);
    if (round % 8 == 0) {
      // An untouched export reads back as every record it was made of.
      ASSERT_EQ(whole.Failure, 0);
      ASSERT_EQ(whole.Records.size(), count);
    }
    failures += whole.Failure != 0;
    unfinished += whole.LastHadContent;
    for (std::size_t largest : {1, 2, 3, 7, 64}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", pieces up to " + std::to_string(largest));
      ASSERT_TRUE(ImportOf(text, largest) == whole);
    }
  }
  // The mutations reached the failure and the unfinished last record too.
  EXPECT_GT(failures, 0);
  EXPECT_GT(unfinished, 0);
}

TEST(ImportPieces, NumbersAtTheEdgeOfTheFastReadingComeOutTheSame) {
  // Nine digits are read from the buffer, ten and more through the plain
  // reader; signs and prefixes always through it.
  constexpr int Refused = -1;
  struct NumberCase {
    const char* Number;
    int Course;  // its low 8 bits, or Refused
  };
  const NumberCase cases[] = {
      {"7", 7},
      {"255", 255},
      {"256", 0},
      {"999999999", 255},
      {"1000000000", 0},
      {"2147483647", 255},
      {"2147483648", Refused},
      {"4294967295", Refused},
      {"-1", 255},
      {"+5", 5},
      {"$FF", 255},
      {"0x1F", 31},
      {"x10", 16},
      {"0000000005", 5},
      {"5x", Refused},
      {"12345678901234567890123456789012", Refused},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.Number);
    const std::string text = std::string("Name: ") + c.Number + " 3 \r\nx\x1A";
    const Outcome whole = ImportOf(text, 0);
    if (c.Course == Refused) {
      EXPECT_EQ(whole.Failure, ErrorInvalidNumber);
    } else {
      EXPECT_EQ(whole.Failure, 0);
      EXPECT_EQ(static_cast<std::uint8_t>(whole.LeftRecord[41]), c.Course);
      EXPECT_EQ(static_cast<std::uint8_t>(whole.LeftRecord[42]), 3);
    }
    for (std::size_t largest : {1, 2, 5}) EXPECT_TRUE(ImportOf(text, largest) == whole);
  }
}

TEST(ImportPieces, TheFieldReaderKeepsWhatTheNameReaderKeeps) {
  // The name reader into a record's field against the one into a string, on
  // runs of bytes with and without colons, blanks and byte 26, delivered
  // whole and in pieces.
  std::mt19937 random(643);
  const std::string alphabet = std::string("ab  \r\n\t::\x1A\xC0\x98", 13);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t size = random() % 40;
    for (std::size_t i = 0; i < size; ++i) text += alphabet[random() % alphabet.size()];
    for (std::size_t largest : {0, 1, 3}) {
      SCOPED_TRACE("text of round " + std::to_string(round) + ", pieces up to " + std::to_string(largest));
      PieceInput one{text, 0, largest};
      PieceInput other{text, 0, largest};
      auto byString = std::make_unique<TextReader>();
      auto byField = std::make_unique<TextReader>();
      OpenTextSource(*byString, InputSource{PieceInput::Read, &one});
      OpenTextSource(*byField, InputSource{PieceInput::Read, &other});
      for (int name = 0; name < 3; ++name) {
        std::string kept;
        bool stringContent = false;
        const bool stringFound = ReadUpToColon(*byString, 10, &kept, &stringContent);
        BoundedText<10> field;
        std::memset(&field, 0x77, sizeof(field));
        bool fieldContent = false;
        const bool fieldFound = ReadFieldUpToColon(*byField, field, &fieldContent);
        ASSERT_EQ(fieldFound, stringFound);
        ASSERT_EQ(fieldContent, stringContent);
        if (stringFound) {
          ASSERT_EQ(std::string(field.Chars, field.Length), kept);
          // The bytes after the new length keep what they held.
          for (std::size_t i = field.Length; i < 10; ++i) ASSERT_EQ(field.Chars[i], '\x77');
        } else {
          ASSERT_EQ(field.Length, 0x77);  // a name cut short sets no length
        }
        ASSERT_EQ(ReadTextChar(*byField), ReadTextChar(*byString));
      }
    }
  }
}

}  // namespace

// What the import's check made of a text in a file: its records, whether an
// unfinished last one held anything, and the failure code if it ended the
// program.
struct Checked {
  std::int64_t Records = 0;
  bool DroppedContent = false;
  int Failure = 0;
  bool operator==(const Checked&) const = default;
};

Checked CheckOfFile(const std::string& path, const TextParts& parts) {
  auto text = std::make_unique<TextReader>();
  OpenTextFile(*text, path, OsNoHandle);
  RewindTextFile(*text);
  Checked checked;
  if (const std::optional<FatalEnd> end = FatalOf([&] {
        const TextCheck check = CheckImportText(*text, parts);
        checked.Records = check.Records;
        checked.DroppedContent = check.DroppedContent;
      })) {
    checked.Failure = end->Code;
  }
  CloseTextFile(*text);
  return checked;
}

TEST(ImportPieces, AFileCheckedInPartsCountsAsTheOneThreadReadsIt) {
  // Parts far smaller than the program's, so that a text of a few dozen
  // records (about 800 bytes each) is cut many times: at records in their
  // common form, at bytes thrown in (a part the workers leave to the one
  // thread from there on), and at the end of the text; and parts smaller
  // than a record, whose cuts are rarely found. Every way gives what the
  // one thread gives, its failure included.
  UseQuietConsole();
  ScratchDir dir;
  const std::string path = dir / "text.txt";
  const TextParts ways[] = {{2000, 1000, 3}, {1500, 1500, 0}, {3000, 2000, 2}, {5000, 2500, 4}, {97, 64, 3}};
  std::mt19937 random(3301);
  int failures = 0;
  int unfinished = 0;
  for (int round = 0; round < 150; ++round) {
    std::vector<StudentRecord> records;
    const std::size_t count = 20 + random() % 100;
    for (std::size_t i = 0; i < count; ++i) records.push_back(RandomRecord(random));
    const bool untouched = round % 5 == 0;
    const std::string text = untouched ? ExportOf(records) : Mutated(ExportOf(records), random);
    WriteBytes(path, text);
    const Checked alone = CheckOfFile(path, TextParts{});
    if (untouched) {
      ASSERT_EQ(alone, (Checked{static_cast<std::int64_t>(count), false, 0}));
      // The parts themselves took records, not only the one thread.
      auto reader = std::make_unique<TextReader>();
      OpenTextFile(*reader, path, OsNoHandle);
      const PartsCounted counted =
          CountRecordsInParts(*reader, static_cast<std::int64_t>(text.size()), ways[0], [](auto, auto) {});
      CloseTextFile(*reader);
      EXPECT_GT(counted.Records, 0);
      EXPECT_GT(counted.Place, 0);
    }
    failures += alone.Failure != 0;
    unfinished += alone.DroppedContent;
    for (const TextParts& way : ways) {
      SCOPED_TRACE("round " + std::to_string(round) + ", parts of " + std::to_string(way.Size) +
                   " bytes on " + std::to_string(way.Workers) + " workers");
      ASSERT_EQ(CheckOfFile(path, way), alone);
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(unfinished, 0);
}

// The records the import writes from a text in a file whose check found
// `most`, each as the buffer held it when it was written (all 643 bytes),
// and the buffer at the end: in parts as far as they go, then by the one
// thread, or by the one thread alone.
std::vector<std::string> WrittenOfFile(const std::string& path, const TextParts& parts, std::int64_t most) {
  auto text = std::make_unique<TextReader>();
  OpenTextFile(*text, path, OsNoHandle);
  StudentRecord record;
  std::memset(&record, 0x5A, sizeof(record));
  std::vector<std::string> written;
  auto bytesOf = [&] { return std::string(reinterpret_cast<const char*>(&record), sizeof(record)); };
  const PartsCounted counted =
      ReadRecordsInParts(*text, static_cast<std::int64_t>(ReadBytes(path).size()), parts, most, record,
                         [&](const StudentRecord&) { written.push_back(bytesOf()); });
  if (counted.Read) MoveTextTo(*text, counted.Place);
  for (auto k = static_cast<std::int64_t>(written.size()); k < most && !TextAtEnd(*text); ++k) {
    bool hadContent = false;
    if (!ReadRecordText(*text, record, &hadContent)) break;
    written.push_back(bytesOf());
  }
  written.push_back(bytesOf());
  CloseTextFile(*text);
  return written;
}

TEST(ImportPieces, AFileWrittenInPartsGivesTheOneThreadsRecordsByteForByte) {
  // Every record as the one thread's buffer holds it, the bytes past each
  // name's length left from the records before included: parts and rounds
  // of parts start with a buffer of their own, and what they read is laid
  // over the one thread's. Texts of 20 to 500 records (rounds of 16 parts
  // of 2,000 bytes hold about 40), untouched and with bytes thrown in.
  UseQuietConsole();
  ScratchDir dir;
  const std::string path = dir / "text.txt";
  const TextParts ways[] = {{2000, 1000, 3}, {1500, 1500, 0}, {5000, 2500, 4}};
  std::mt19937 random(9091);
  int inParts = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<StudentRecord> records;
    const std::size_t count = 20 + random() % 480;
    for (std::size_t i = 0; i < count; ++i) records.push_back(RandomRecord(random));
    const std::string text = round % 3 == 0 ? ExportOf(records) : Mutated(ExportOf(records), random);
    WriteBytes(path, text);
    const Checked checked = CheckOfFile(path, TextParts{});
    if (checked.Failure != 0) continue;  // the import writes nothing then
    const std::vector<std::string> alone = WrittenOfFile(path, TextParts{}, checked.Records);
    for (const TextParts& way : ways) {
      SCOPED_TRACE("round " + std::to_string(round) + ", parts of " + std::to_string(way.Size) + " bytes");
      const std::vector<std::string> parted = WrittenOfFile(path, way, checked.Records);
      ASSERT_EQ(parted.size(), alone.size());
      for (std::size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(parted[i], alone[i]) << "record " << i;
    }
    // And fewer than the text holds, as when the text grew since its check.
    const std::int64_t fewer = checked.Records / 2;
    EXPECT_EQ(WrittenOfFile(path, ways[0], fewer), WrittenOfFile(path, TextParts{}, fewer));
    auto reader = std::make_unique<TextReader>();
    OpenTextFile(*reader, path, OsNoHandle);
    StudentRecord scratch{};
    inParts += ReadRecordsInParts(*reader, static_cast<std::int64_t>(text.size()), ways[0], checked.Records,
                                  scratch, [](const StudentRecord&) {})
                   .Records > 40;
    CloseTextFile(*reader);
  }
  // More than a round's records were read in parts in some of the texts.
  EXPECT_GT(inParts, 0);
}

TEST(ImportPieces, APartTakesOnlyWhatFollowsThePartBeforeIt) {
  // Lines of one colon inside records, each of which a part could take for
  // a record's start: the one thread reads them as exams, a part that began
  // there would count each as a record of course 0. And a number that only
  // the one thread's full reader refuses, in the middle of the text: the
  // check ends with its failure however the text is cut.
  UseQuietConsole();
  ScratchDir dir;
  const std::string path = dir / "text.txt";
  std::string lined;
  for (int record = 0; record < 40; ++record) {
    lined += "Name " + std::to_string(record) + ": 5 1\r\n";
    for (int line = 0; line < 60; ++line) lined += "X: 0 0\r\n";
  }
  std::vector<StudentRecord> records;
  std::mt19937 random(77);
  for (int i = 0; i < 100; ++i) records.push_back(RandomRecord(random));
  std::string refused = ExportOf(records);
  // A mark of a line of exams: the rest of the line still reads as exams.
  std::size_t line = refused.find("\r\n", refused.size() / 2) + 2;
  while (std::count(refused.begin() + static_cast<std::ptrdiff_t>(line),
                    refused.begin() + static_cast<std::ptrdiff_t>(refused.find('\n', line)), ':') < 2) {
    line = refused.find('\n', line) + 1;
  }
  refused.insert(refused.find(':', line) + 1, " 4294967296");
  const TextParts ways[] = {{500, 400, 3}, {1000, 1000, 0}, {2000, 700, 4}};
  for (const std::string& text : {lined, refused}) {
    WriteBytes(path, text);
    const Checked alone = CheckOfFile(path, TextParts{});
    for (const TextParts& way : ways) {
      SCOPED_TRACE("parts of " + std::to_string(way.Size) + " bytes");
      EXPECT_EQ(CheckOfFile(path, way), alone);
    }
  }
  WriteBytes(path, refused);
  EXPECT_EQ(CheckOfFile(path, TextParts{}).Failure, ErrorInvalidNumber);
}

TEST(ImportPieces, TheCommonFormOfARecordIsWhatTheOneThreadReadsThatWay) {
  // What a part takes of a record, against what it leaves to the one
  // thread: anything its quick reading would not take, or that lies past
  // the part's end.
  struct FormCase {
    const char* Text;
    bool Taken;
  };
  const FormCase cases[] = {
      {"Name:0 3\r\n", true},
      {"Name:1 3 \r\nA:5 B:4 C:3 D:2 E:5 \r\nA:5 B:4 C:3 D:2 E:5 \r\n", true},
      {"Name:1 3\nA:5 B:4 C:3 D:2 E:5\nA:5 B:4 C:3 D:2 E:5\n", true},
      {"Name:\r\n 0\r\n 3\r\n", true},                 // numbers on lines of their own
      {"Name:1 3\r\nA:5 B:4 C:3 D:2 E:5\r\n", false},  // a session short
      {"Name:256 3\r\n", true},                        // course 0 as the byte keeps it
      {"Name:+0 3\r\n", false},
      {"Name:0x1 3\r\n", false},
      {"Name:1234567890 3\r\n", false},
      {"Name:4294967296 3\r\n", false},  // its low byte 0, and no number the one thread takes
      {"Name:0000000000 3\r\n", false},
      {"Name:0 3", false},
      {"Name:0 3\x1A\r\n", false},
      {"Name 0 3\r\n", false},
      {"\x1AName:0 3\r\n", false},
      {"Name:0 3 trailing words\r\n", true},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const char* last = c.Text + std::strlen(c.Text);
    const char* end = PlainRecordEnd(c.Text, last);
    EXPECT_EQ(end != nullptr, c.Taken);
    if (end != nullptr) {
      EXPECT_EQ(end, last);
    }
  }
}
