// The listing, the show command and the export compose each record in one
// piece straight into their output buffers. Here they are compared with a
// plain formatter written from the format alone, over random records that
// include what only a file from elsewhere holds: length bytes above their
// capacity, a course above 5, any byte in the texts. Output long enough to
// fill the buffers many times also checks that a record which does not fit in
// what is left of a buffer comes out whole, and that the output is handed on
// in full buffers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "UnitSupport.h"
#include "base/UCompose.h"
#include "base/UCp1251.h"
#include "base/UFailure.h"
#include "commands/UShowCommand.h"
#include "dialogue/UConsole.h"
#include "dialogue/UShow.h"
#include "records/URecordFile.h"
#include "records/UStudentForm.h"
#include "records/UTypes.h"
#include "textexchange/UExport.h"
#include "textexchange/UTextFile.h"

namespace {

constexpr std::size_t BufferSize = 65536;  // the console's

// ---- The plain formatter ----------------------------------------------------------

template <std::size_t N>
std::string Chars(const BoundedText<N>& field) {
  return std::string(field.Chars, std::min<std::size_t>(field.Length, N));
}

int Sessions(const StudentRecord& record) {
  return std::min(2 * static_cast<int>(record.Course), 10);
}

std::string& operator<<(std::string& out, std::string_view piece) {
  return out.append(piece);
}
std::string& operator<<(std::string& out, unsigned value) {
  return out.append(std::to_string(value));
}

// A name as `reader` gets it: a terminal has '?' for every control byte, 127
// and 152.
std::string Shown(std::string text, ListingReader reader) {
  if (reader == ListingReader::File) return text;
  for (char& c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || b == 152) c = '?';
  }
  return text;
}

// The listing of the record numbered `number`, its lines ended by `lineEnd`.
std::string PlainListing(std::uint64_t number, const StudentRecord& record, std::string_view lineEnd = "\r\n",
                         ListingReader reader = ListingReader::File) {
  std::string out;
  out << "№"_cp << std::to_string(number) << " " << Shown(Chars(record.FullName), reader) << ", "
      << record.Course << " курс, "_cp << record.Group << " группа."_cp << lineEnd;
  for (int s = 0; s < Sessions(record); ++s) {
    out << "  Сессия "_cp << static_cast<unsigned>(s + 1) << ": ";
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      out << Shown(Chars(exam.ExamName), reader) << ": " << exam.Mark << ", ";
    }
    out << lineEnd;
  }
  return out;
}

std::string PlainText(const StudentRecord& record) {
  std::string out;
  out << Chars(record.FullName) << ": " << record.Course << " " << record.Group << " \r\n";
  for (int s = 0; s < Sessions(record); ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      out << Chars(exam.ExamName) << ": " << exam.Mark << " ";
    }
    out << "\r\n";
  }
  return out;
}

// ---- Records ------------------------------------------------------------------------

// Random bytes everywhere; length bytes and the course are within their limits
// about half of the time and any byte otherwise.
StudentRecord RandomRecord(std::mt19937& random) {
  StudentRecord record;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  for (std::size_t i = 0; i < sizeof(record); ++i) bytes[i] = static_cast<std::uint8_t>(random());
  auto within = [&](unsigned limit) {
    return random() % 2 == 0 ? static_cast<std::uint8_t>(random() % (limit + 1))
                             : static_cast<std::uint8_t>(random());
  };
  record.FullName.Length = within(40);
  record.Course = within(5);
  for (ExamSession& session : record.Sessions) {
    for (ExamResult& exam : session.Exams) exam.ExamName.Length = within(10);
  }
  return record;
}

StudentRecord FilledRecord(std::uint8_t byte) {
  StudentRecord record;
  std::memset(&record, byte, sizeof(record));
  return record;
}

// Records at the edges first, then random ones.
std::vector<StudentRecord> TestRecords(std::size_t count) {
  std::vector<StudentRecord> records;
  for (std::uint8_t byte : {0x00, 0x01, 0x05, 0x06, 0x0A, 0x0B, 0x28, 0x29, 0x98, 0xFF}) {
    records.push_back(FilledRecord(byte));
  }
  StudentRecord longest = FilledRecord(0xFF);  // every number of three digits, ten sessions
  longest.FullName.Length = 40;
  longest.Course = 5;
  for (ExamSession& session : longest.Sessions) {
    for (ExamResult& exam : session.Exams) exam.ExamName.Length = 10;
  }
  records.push_back(longest);
  std::mt19937 random(20261222);
  while (records.size() < count) records.push_back(RandomRecord(random));
  return records;
}

// ---- Output kept with the size of every piece handed on ------------------------------

struct Pieces {
  std::string Bytes;
  std::vector<std::size_t> Sizes;

  static int Write(void* context, const char* data, std::int64_t size) {
    auto* self = static_cast<Pieces*>(context);
    self->Bytes.append(data, static_cast<std::size_t>(size));
    self->Sizes.push_back(static_cast<std::size_t>(size));
    return 0;
  }
};

// Pending output is handed on in full buffers, and the rest at the end.
void ExpectFullBuffers(const Pieces& out, std::size_t bufferSize = BufferSize) {
  ASSERT_FALSE(out.Sizes.empty());
  for (std::size_t i = 0; i + 1 < out.Sizes.size(); ++i) {
    ASSERT_EQ(out.Sizes[i], bufferSize) << "piece " << i;
  }
  EXPECT_GT(out.Sizes.back(), 0u);
  EXPECT_LE(out.Sizes.back(), bufferSize);
}

class Compose : public ::testing::Test {
 protected:
  void Console(bool deliverEveryShow) {
    Out = Pieces{};
    UseConsole(In.Source(), OutputSink{Pieces::Write, &Out, deliverEveryShow});
  }
  void TearDown() override { UseQuietConsole(); }

  MemoryInput In;
  Pieces Out;
};

// ---- Tests ------------------------------------------------------------------------------

TEST_F(Compose, CountsAreWrittenInDecimalWithoutLeadingZeros) {
  for (std::uint32_t value : {0u, 1u, 9u, 10u, 11u, 99u, 100u, 101u, 999u, 1000u, 10000u, 65535u, 100000u,
                              1000000u, 99999999u, 100000000u, 2147483647u, 4294967295u}) {
    char out[CountDigitsLimit];
    std::string written(out, PutCount(out, value));
    EXPECT_EQ(written, std::to_string(value));
  }
  char out[CountDigitsLimit];
  EXPECT_EQ(std::string(out, PutCount(out, UINT64_MAX)), "18446744073709551615");
  for (unsigned value = 0; value < 256; ++value) {
    char out[ByteDigitsLimit];
    std::string written(out, PutByte(out, static_cast<std::uint8_t>(value)));
    EXPECT_EQ(written, std::to_string(value));
  }
}

TEST_F(Compose, TheListingIsThePlainListingPendingOrDeliveredAtEveryShow) {
  const std::vector<StudentRecord> records = TestRecords(3000);
  std::string expected;
  for (std::size_t i = 0; i < records.size(); ++i) expected += PlainListing(i + 1, records[i]);
  ASSERT_GT(expected.size(), 20 * BufferSize);

  Console(false);
  for (std::size_t i = 0; i < records.size(); ++i) PrintStudent(i + 1, records[i]);
  FinishOutput();
  EXPECT_TRUE(Out.Bytes == expected)
      << "pending listing differs at byte "
      << std::mismatch(Out.Bytes.begin(), Out.Bytes.end(), expected.begin(), expected.end()).first -
             Out.Bytes.begin();
  ExpectFullBuffers(Out);

  // A terminal gets each record's listing whole as it is shown, and none of
  // the bytes that could drive it.
  for (std::size_t i = 0; i < 200; ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    Console(true);
    PrintStudent(i + 1, records[i]);
    EXPECT_EQ(Out.Bytes, PlainListing(i + 1, records[i], "\r\n", ListingReader::Terminal));
    EXPECT_EQ(Out.Sizes.size(), 1u);
  }
}

TEST_F(Compose, TheListingEndsItsLinesAndShowsItsNamesAsAsked) {
  const std::vector<StudentRecord> records = TestRecords(300);
  std::vector<char> room(ListingLimit);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint64_t number = i == 0 ? UINT64_MAX : i * 7919;
    for (ListingReader reader : {ListingReader::File, ListingReader::Terminal}) {
      SCOPED_TRACE("record " + std::to_string(i) + (reader == ListingReader::File ? ", file" : ", terminal"));
      EXPECT_EQ(
          std::string(room.data(), ComposeListing(room.data(), number, records[i], CommandLineEnd, reader)),
          PlainListing(number, records[i], "\n", reader));
      EXPECT_EQ(
          std::string(room.data(), ComposeListing(room.data(), number, records[i], ConsoleLineEnd, reader)),
          PlainListing(number, records[i], "\r\n", reader));
    }
  }
}

TEST_F(Compose, TheShowCommandListsEveryRecordUnderItsNumber) {
  const std::vector<StudentRecord> records = TestRecords(1500);
  ScratchDir dir;
  std::string file(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(StudentRecord));
  WriteBytes(dir / "records.dat", file + "partial");
  // The menu shows the separator before it runs a command; the command's own
  // output is the listing.
  for (bool deliverEveryShow : {false, true}) {
    SCOPED_TRACE(deliverEveryShow ? "delivered at every show" : "pending");
    const ListingReader reader = deliverEveryShow ? ListingReader::Terminal : ListingReader::File;
    std::string expected;
    for (std::size_t i = 0; i < records.size(); ++i) {
      expected << PlainListing(i + 1, records[i], "\r\n", reader);
    }
    expected << "Вывод закончен!"_cp
             << "\r\n";
    Console(deliverEveryShow);
    RecordFileState recordFile;
    std::string currentName = dir / "records.dat";
    BindName(recordFile, currentName);
    ShowRecordFile(recordFile, currentName);
    CloseFile(recordFile);
    FinishOutput();
    EXPECT_TRUE(Out.Bytes == expected);
    if (!deliverEveryShow) ExpectFullBuffers(Out);
  }
  EXPECT_EQ(ReadBytes(dir / "records.dat"), file + "partial");
}

TEST_F(Compose, TheExportIsThePlainTextInFullBuffers) {
  const std::vector<StudentRecord> records = TestRecords(3000 * TextBufferSize / BufferSize);
  std::string expected;
  for (const StudentRecord& record : records) expected += PlainText(record);
  ASSERT_GT(expected.size(), 20 * TextBufferSize);

  Pieces written;
  auto text = std::make_unique<TextWriter>();
  StartTextSink(*text, OutputSink{Pieces::Write, &written, false});
  for (const StudentRecord& record : records) WriteRecordText(*text, record);
  CloseTextFile(*text);
  EXPECT_TRUE(written.Bytes == expected)
      << "export differs at byte "
      << std::mismatch(written.Bytes.begin(), written.Bytes.end(), expected.begin(), expected.end()).first -
             written.Bytes.begin();
  ExpectFullBuffers(written, TextBufferSize);
}

TEST_F(Compose, TheLongestRecordFitsItsBound) {
  const StudentRecord longest = TestRecords(11).back();
  ASSERT_EQ(longest.Course, 5);
  // Composed at the very end of room for exactly the bound: nothing beyond it
  // is touched.
  for (ListingReader reader : {ListingReader::File, ListingReader::Terminal}) {
    std::vector<char> room(ListingLimit + 16, '#');
    char* end = ComposeListing(room.data(), UINT64_MAX, longest, ConsoleLineEnd, reader);
    EXPECT_EQ(std::string(room.data(), end), PlainListing(UINT64_MAX, longest, "\r\n", reader));
    EXPECT_TRUE(std::all_of(room.begin() + static_cast<std::ptrdiff_t>(ListingLimit), room.end(),
                            [](char c) { return c == '#'; }));
  }
}

}  // namespace
