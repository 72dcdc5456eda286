// The text-file reader and writer: how numbers, characters, lines and names
// are read (from memory and from real files), the end of the text at a byte
// 26, the buffered writer, and the failure codes of both.
#include <filesystem>
#include <memory>

#include "UnitSupport.h"
#include "records/URecordFile.h"
#include "textexchange/UTextFile.h"
#include "textexchange/UTextScan.h"

using namespace std::string_literals;

namespace {

// Most tests here follow one path: bytes go into the fixture's memory input, a fresh reader draws
// them out, and a final ReadTextChar shows exactly where the operation under test stopped. The
// table tests run twice, once with whole input and once with one byte per request, so that a
// refill can fall between any two bytes of a token. The file tests write into the scratch folder
// and compare the bytes found there. Failures arrive as exceptions that FailureCode turns into a
// number, with -1 for a normal return.
constexpr std::size_t OneByte = 1;
// Converting -1 gives the largest size_t, so the chunk limit in MemoryInput::Read never applies
// and only the reader's own buffer capacity bounds a request.
constexpr std::size_t AllAtOnce = static_cast<std::size_t>(-1);
// ReadTextChar gives this same value for a byte 26 and for input that has simply run out.
constexpr char EndOfText = 26;

// GoogleTest builds a new fixture object for each test, so no input, reader or folder carries over
// from one test to the next.
class TextFileTest : public ::testing::Test {
 protected:
  // Starts reading `bytes` from memory, `chunk` bytes per request at most.
  TextReader& Reading(std::string bytes, std::size_t chunk = AllAtOnce) {
    In.Bytes = std::move(bytes);
    In.Chunk = chunk;
    // Must go back to zero with every new text: MemoryInput::Read computes the unsigned
    // Bytes.size() - HandedOut, which would wrap if a longer text had been read before, for
    // example 2 - 7.
    In.HandedOut = 0;
    // This destroys the reader of the previous call, so a reference returned by an earlier Reading
    // must not be used after the next one.
    File = std::make_unique<TextReader>();
    OpenTextSource(*File, In.Source());
    return *File;
  }

  // The source given to the reader holds a pointer to this member. It is declared before File so
  // that it is destroyed after it.
  MemoryInput In;
  std::unique_ptr<TextReader> File;
  ScratchDir Dir;
};

// ---- Reading numbers ------------------------------------------------------------

TEST_F(TextFileTest, ReadTextIntegerSkipsLineEndsAndLeavesTheCharacterAfterTheNumber) {
  struct NumberCase {
    std::string Text;
    std::int32_t Value;
    char Next;  // what the following ReadTextChar gives
  };
  // Some literals are split because a hex escape takes every hex digit that follows: "\x1A34"
  // would be one escape, not byte 26 and "34". The `s` suffix keeps the leading NUL. Hexadecimal
  // tokens may fill all 32 bits, so $80000000 is INT32_MIN, and -$FFFFFFFF is the negation of -1,
  // which is 1. A token stops at 32 characters: after 32 zeros the value is 0 and '5' is still
  // waiting.
  const NumberCase cases[] = {
      {"42 rest", 42, ' '},
      {"  \r\n\t\r\n 7\r\n", 7, '\r'},
      {"\0\x01\x1F 6\n"s, 6, '\n'},
      {"+5\r\n", 5, '\r'},
      {"-1 ", -1, ' '},
      {"261 ", 261, ' '},
      {"$1A ", 26, ' '},
      {"0X1f\n", 31, '\n'},
      {"x10 ", 16, ' '},
      {"-$FFFFFFFF ", 1, ' '},
      {"$80000000 ", INT32_MIN, ' '},
      {"-2147483648 ", INT32_MIN, ' '},
      {"00000000000000000000002147483647 ", INT32_MAX, ' '},  // a token of 32 characters
      {std::string(32, '0') + "5 ", 0, '5'},                  // the 33rd stays unread
      {"12\x1A"
       "34",
       12, EndOfText},
      {"12", 12, EndOfText},
      {"", 0, EndOfText},
      {"   \r\n", 0, EndOfText},
      {"\x1A"
       "5",
       0, EndOfText},
  };
  for (std::size_t chunk : {AllAtOnce, OneByte}) {
    for (const NumberCase& c : cases) {
      SCOPED_TRACE("text '" + c.Text + "', chunk " + std::to_string(chunk));
      TextReader& text = Reading(c.Text, chunk);
      EXPECT_EQ(ReadTextInteger(text), c.Value);
      // Reading one more character proves that the number's terminator was neither consumed nor
      // skipped.
      EXPECT_EQ(ReadTextChar(text), c.Next);
    }
  }
}

TEST_F(TextFileTest, ReadTextIntegerFailsWith106OnAnythingButAnInteger) {
  // The limits are one step outside the range: 2147483648 is INT32_MAX + 1, and $100000000 needs
  // 33 bits. In "12:" the colon does not end the number but belongs to the token, which spoils it.
  for (const char* token : {"12abc", "abc", "-", "+", "$", "0x", "x", "1.5", "+-5", "2147483648",
                            "-2147483649", "$100000000", "12:", "5\xB9"}) {
    SCOPED_TRACE("token '"s + token + "'");
    // The blank ends the token before the text ends, and the valid 1 behind it shows that a bad
    // token is not passed over in favour of the next number.
    TextReader& text = Reading(std::string(token) + " 1\r\n");
    EXPECT_EQ(FailureCode([&] { ReadTextInteger(text); }), 106);
  }
}

TEST_F(TextFileTest, NumbersFollowOneAnotherAcrossLines) {
  TextReader& text = Reading("1 2\r\n\r\n  -3\n4");
  // The last two zeros come from the exhausted text. Reading a number at the end does not fail, so
  // a caller that must tell a written 0 from the end has to ask TextAtEnd.
  for (std::int32_t expected : {1, 2, -3, 4, 0, 0}) EXPECT_EQ(ReadTextInteger(text), expected);
}

// ---- Characters, the end of the text, lines ------------------------------------

TEST_F(TextFileTest, AByte26EndsTheTextWhereverItStands) {
  for (std::size_t chunk : {AllAtOnce, OneByte}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    TextReader& text = Reading(
        "ab\x1A"
        "cd",
        chunk);
    EXPECT_FALSE(TextAtEnd(text));
    EXPECT_FALSE(TextAtEnd(text));  // asking does not move
    EXPECT_EQ(ReadTextChar(text), 'a');
    EXPECT_EQ(ReadTextChar(text), 'b');
    EXPECT_TRUE(TextAtEnd(text));
    // The end is sticky: repeated reads neither step over the byte 26 nor reach the "cd" behind
    // it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadTextChar(text), EndOfText);
    EXPECT_TRUE(TextAtEnd(text));
    EXPECT_EQ(ReadTextInteger(text), 0);

    // From here on `text` refers to a destroyed reader; only `first` may be used.
    TextReader& first = Reading(
        "\x1A"
        "abc",
        chunk);
    // Asked before any character has been read, so TextAtEnd has to fetch input itself to find the
    // answer.
    EXPECT_TRUE(TextAtEnd(first));
    EXPECT_EQ(ReadTextChar(first), EndOfText);

    TextReader& empty = Reading("", chunk);
    EXPECT_TRUE(TextAtEnd(empty));
    EXPECT_EQ(ReadTextChar(empty), EndOfText);
  }
}

TEST_F(TextFileTest, EveryOtherByteIsAnOrdinaryCharacter) {
  // Without the `s` suffix the string would stop at the NUL and the last three characters would be
  // lost.
  TextReader& text = Reading("\r\n\0\xFF "s);
  for (char expected : {'\r', '\n', '\0', '\xFF', ' '}) {
    EXPECT_FALSE(TextAtEnd(text));
    EXPECT_EQ(ReadTextChar(text), expected);
  }
  EXPECT_TRUE(TextAtEnd(text));
}

TEST_F(TextFileTest, SkipTextLineDropsUpToAndIncludingTheNextLineFeed) {
  struct SkipCase {
    std::string Text;
    char Next;
  };
  // Only one line is dropped per call, so the second row stops at the '\r' of the blank line. In
  // "ab\x1A\ncd" the text ends before the line feed, and 'c' is never reached.
  const SkipCase cases[] = {
      {"abc\rdef\nghi", 'g'},  // a carriage return does not end the line
      {"abc\r\n\r\nnext", '\r'}, {"\nx", 'x'}, {"abc", EndOfText}, {"ab\x1A\ncd", EndOfText}, {"", EndOfText},
  };
  for (std::size_t chunk : {AllAtOnce, OneByte}) {
    for (const SkipCase& c : cases) {
      SCOPED_TRACE("text '" + c.Text + "', chunk " + std::to_string(chunk));
      TextReader& text = Reading(c.Text, chunk);
      SkipTextLine(text);
      EXPECT_EQ(ReadTextChar(text), c.Next);
    }
  }
}

TEST_F(TextFileTest, ReadUpToColonTakesEveryByteBeforeTheColonUpToItsCapacity) {
  struct ColonCase {
    std::string Text;
    // Limits only what is stored, not what is consumed.
    std::size_t Capacity;
    bool Found;
    std::string Name;
    // False when nothing but blanks and line ends, or nothing at all, came before the colon or the
    // end.
    bool HadContent;
    char Next;
  };
  // With capacity 10, "Mathematical analysis: 5" yields "Mathematic"; the rest of the name and the
  // colon are consumed as well, so the next character is the blank before 5. Without a colon the
  // result is false, yet the bytes read are still delivered in the name.
  const ColonCase cases[] = {
      {"Ivanov: 3", 40, true, "Ivanov", true, ' '},
      {"\r\nIvanov: 3", 40, true, "\r\nIvanov", true, ' '},  // a blank line before a name
      {"Mathematical analysis: 5", 10, true, "Mathematic", true, ' '},
      {":x", 10, true, "", false, 'x'},
      {" \r\n\t:x", 10, true, " \r\n\t", false, 'x'},
      {"a:b:c", 10, true, "a", true, 'b'},
      {"abc", 10, false, "abc", true, EndOfText},
      {"ab\x1A:cd", 10, false, "ab", true, EndOfText},
      {"", 40, false, "", false, EndOfText},
      {"   \r\n", 40, false, "   \r\n", false, EndOfText},
  };
  for (std::size_t chunk : {AllAtOnce, OneByte}) {
    for (const ColonCase& c : cases) {
      SCOPED_TRACE("text '" + c.Text + "', chunk " + std::to_string(chunk));
      TextReader& text = Reading(c.Text, chunk);
      // Starts non-empty so that a name that was appended to, or left alone on empty input, would
      // be noticed.
      std::string name = "left over";
      bool hadContent = false;
      EXPECT_EQ(ReadUpToColon(text, c.Capacity, &name, &hadContent), c.Found);
      EXPECT_EQ(name, c.Name);
      EXPECT_EQ(hadContent, c.HadContent);
      EXPECT_EQ(ReadTextChar(text), c.Next);
    }
  }
}

TEST_F(TextFileTest, AFailedReadEndsWithItsCode) {
  TextReader& text = Reading("12");
  // MemoryInput reports this only once its bytes are used up, so both characters still arrive and
  // the failure belongs to the request after them. The code reaches the caller unchanged.
  In.FailWith = 1117;
  EXPECT_EQ(ReadTextChar(text), '1');
  EXPECT_EQ(ReadTextChar(text), '2');
  EXPECT_EQ(FailureCode([&] { TextAtEnd(text); }), 1117);
}

// ---- Real files ---------------------------------------------------------------------

TEST_F(TextFileTest, WrittenTextStaysPendingUntilTheFileIsClosed) {
  // Far longer than the new text, so any remainder of the old content would show in the final
  // comparison.
  WriteBytes(Dir / "out.txt", std::string(1000, 'o'));
  auto writer = std::make_unique<TextWriter>();
  TextWriter& file = *writer;
  CreateTextFile(file, Dir / "out.txt", OsNoHandle);
  // The old text stays whole until the new one takes its name.
  const std::string old(1000, 'o');
  EXPECT_EQ(ReadBytes(Dir / "out.txt"), old);
  WriteText(file, "Ivanov: ");
  WriteTextNumber(file, 3);
  WriteText(file, " ");
  WriteTextNumber(file, 0);
  WriteText(file, " ");
  EndTextLine(file);
  WriteText(file, "");
  // Nothing is put between items: 255 and 4294967295 run together as "2554294967295". The second
  // is the largest 32-bit unsigned value and would come out as -1 if treated as signed.
  WriteTextNumber(file, 255);
  WriteTextNumber(file, 4294967295u);
  EndTextLine(file);
  EXPECT_EQ(ReadBytes(Dir / "out.txt"), old);
  CloseTextFile(file);
  EXPECT_EQ(ReadBytes(Dir / "out.txt"), "Ivanov: 3 0 \r\n2554294967295\r\n");
  // Counts the entries of the folder; a temporary file left next to out.txt would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);  // nothing beside it
}

TEST_F(TextFileTest, ALongTextIsWrittenAndReadBackWhole) {
  // Taken before the first file is opened, so the comparison at the end covers both the writer and
  // the reader.
  int descriptors = OpenDescriptors();
  std::string expected;
  {
    auto file = std::make_unique<TextWriter>();
    CreateTextFile(*file, Dir / "long.txt", OsNoHandle);
    // The numbers take 238890 digits and each line adds 5 bytes, 488890 bytes in all.
    for (std::uint32_t i = 0; i < 50000; ++i) {
      WriteTextNumber(*file, i);
      WriteText(*file, " x:");
      EndTextLine(*file);
      expected += std::to_string(i) + " x:\r\n";
    }
    CloseTextFile(*file);
  }
  EXPECT_EQ(ReadBytes(Dir / "long.txt"), expected);

  // Read back through buffer refills: tokens split between two reads of the
  // file come out whole.
  auto file = std::make_unique<TextReader>();
  OpenTextFile(*file, Dir / "long.txt", OsNoHandle);
  for (std::int32_t i = 0; i < 50000; ++i) {
    // ASSERT rather than EXPECT: once one line is out of step, all later ones would fail too.
    ASSERT_FALSE(TextAtEnd(*file));
    ASSERT_EQ(ReadTextInteger(*file), i);
    std::string name;
    bool hadContent = false;
    ASSERT_TRUE(ReadUpToColon(*file, 10, &name, &hadContent));
    // The blank is part of the name because ReadTextInteger leaves the character after the number
    // unread.
    ASSERT_EQ(name, " x");
    // Removes the CR LF after the colon. ReadTextInteger would skip it anyway, but after the last
    // line it would keep TextAtEnd from being true.
    SkipTextLine(*file);
  }
  EXPECT_TRUE(TextAtEnd(*file));
  CloseTextFile(*file);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(TextFileTest, OpeningAndCreatingFailWithTheCodeOfTheCause) {
  // Also needed by the "folder/../records.dat" row, whose path resolves only if the folder exists.
  std::filesystem::create_directory(Dir.Path() / "folder");
  WriteBytes(Dir / "records.dat", std::string(643, 'r'));
  RecordFileState recordFile;
  BindName(recordFile, Dir / "records.dat");
  // The record file stays open through the whole table, since its handle is what both open calls
  // are given to recognise it by.
  OpenExisting(recordFile);
  // Differs from -1, which already means that the operation returned normally.
  constexpr int NotChecked = -2;
  struct NameCase {
    const char* Name;
    std::string Path;
    int CreateCode;
    int OpenCode;
  };
  // The explicit length 13 covers the 11 characters of "records.dat", the NUL and the 'x'. Taken
  // as a plain C string, the name would shrink to that of the record file.
  const NameCase cases[] = {
      {"no such file", Dir / "missing.txt", -1, 2},
      {"no such folder", Dir / "missing/out.txt", 3, 3},
      {"a directory", Dir / "folder", 5, NotChecked},  // the import never opens one
      {"the record file open", Dir / "records.dat", 32, 32},
      {"the record file by another name", Dir / "folder/../records.dat", 32, 32},
      {"a NUL in the name", Dir / std::string("records.dat\0x", 13), 123, 123},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto writer = std::make_unique<TextWriter>();
    EXPECT_EQ(FailureCode([&] { CreateTextFile(*writer, c.Path, OpenHandleOf(recordFile)); }), c.CreateCode);
    if (c.CreateCode == -1) CloseTextFile(*writer);
    // The first row has just created this file; it has to go before the reader can fail with 2. In
    // the other rows there is nothing to remove.
    std::filesystem::remove(Dir / "missing.txt");
    if (c.OpenCode == NotChecked) continue;
    auto reader = std::make_unique<TextReader>();
    EXPECT_EQ(FailureCode([&] { OpenTextFile(*reader, c.Path, OpenHandleOf(recordFile)); }), c.OpenCode);
    if (c.OpenCode == -1) CloseTextFile(*reader);
  }
  // The refused attempts to create a text over the record file must not have changed a byte of it.
  EXPECT_EQ(ReadBytes(Dir / "records.dat"), std::string(643, 'r'));
  CloseFile(recordFile);
}

TEST_F(TextFileTest, AFailedWriteShowsWhenThePendingTextIsHandedOn) {
  // On Linux every write to this device fails for lack of space, while opening it succeeds.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  auto writer = std::make_unique<TextWriter>();
  TextWriter& file = *writer;
  CreateTextFile(file, "/dev/full", OsNoHandle);
  // Stands outside FailureCode on purpose: a failure already here would escape as an exception and
  // fail the test. Only closing may report it.
  WriteText(file, "text");
  EXPECT_EQ(FailureCode([&] { CloseTextFile(file); }), 112);
}

// ---- Files that are not open ----------------------------------------------------------

TEST_F(TextFileTest, UsingAFileThatIsNotOpenFails) {
  using Write = void (*)(TextWriter&);
  // Lambdas without captures convert to plain function pointers, so one loop can run each
  // operation on any file. A new operation that needs an open file belongs in these tables.
  const Write writes[] = {
      [](TextWriter& f) { WriteText(f, "x"); },
      [](TextWriter& f) { WriteTextNumber(f, 1); },
      [](TextWriter& f) { EndTextLine(f); },
      [](TextWriter& f) { (void)TextBytes(f); },
  };
  using Read = void (*)(TextReader&);
  const Read reads[] = {
      [](TextReader& f) { (void)TextAtEnd(f); },
      [](TextReader& f) { (void)ReadTextChar(f); },
      [](TextReader& f) { (void)ReadTextInteger(f); },
      [](TextReader& f) { SkipTextLine(f); },
      [](TextReader& f) { SkipTextBlank(f); },
      [](TextReader& f) {
        std::string name;
        bool hadContent = false;
        (void)ReadUpToColon(f, 10, &name, &hadContent);
      },
      [](TextReader& f) {
        BoundedText<10> field{};
        bool hadContent = false;
        (void)ReadFieldUpToColon(f, field, &hadContent);
      },
  };

  auto neverWritten = std::make_unique<TextWriter>();
  auto writer = std::make_unique<TextWriter>();
  CreateTextFile(*writer, Dir / "out.txt", OsNoHandle);
  auto closedWriter = std::make_unique<TextWriter>();
  CreateTextFile(*closedWriter, Dir / "closed.txt", OsNoHandle);
  CloseTextFile(*closedWriter);
  auto neverRead = std::make_unique<TextReader>();
  TextReader& reader = Reading("text");
  auto closedReader = std::make_unique<TextReader>();
  // Shares the input with `reader`, including its position, so anything read through this one
  // would be missing from the other.
  OpenTextSource(*closedReader, In.Source());
  CloseTextFile(*closedReader);

  for (std::size_t i = 0; i < std::size(writes); ++i) {
    SCOPED_TRACE("write operation " + std::to_string(i));
    // The codes tell the cases apart: 105 for writing, 104 for reading and 103 for closing a file
    // that is not open. Never opened and already closed count as the same.
    EXPECT_EQ(FailureCode([&] { writes[i](*neverWritten); }), 105);
    EXPECT_EQ(FailureCode([&] { writes[i](*closedWriter); }), 105);
  }
  for (std::size_t i = 0; i < std::size(reads); ++i) {
    SCOPED_TRACE("read operation " + std::to_string(i));
    EXPECT_EQ(FailureCode([&] { reads[i](*neverRead); }), 104);
    EXPECT_EQ(FailureCode([&] { reads[i](*closedReader); }), 104);
  }
  EXPECT_EQ(FailureCode([&] { CloseTextFile(*neverWritten); }), 103);
  EXPECT_EQ(FailureCode([&] { CloseTextFile(*closedWriter); }), 103);
  EXPECT_EQ(FailureCode([&] { CloseTextFile(*neverRead); }), 103);
  EXPECT_EQ(FailureCode([&] { CloseTextFile(*closedReader); }), 103);

  // The refused operations did not disturb the files that are open.
  EXPECT_EQ(ReadTextChar(reader), 't');
  WriteText(*writer, "ok");
  CloseTextFile(*writer);
  EXPECT_EQ(ReadBytes(Dir / "out.txt"), "ok");
}

}  // namespace
