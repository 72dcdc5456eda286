// Two or more copies of the program working on one record file at the same
// time: adds, deletes and modifications take turns, so that no record is
// lost, doubled or left zero-filled, a number that another copy removed is
// refused, modify never writes over a record another copy changed, and a
// listing or a query made meanwhile shows whole records only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DialogueTexts.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

using recordbytes::RecordOf;
using recordbytes::RecordsOf;
using recordbytes::SignificantOf;
using recordbytes::Student;

// A course-1 student whose name tells its series and number.
Student Numbered(char series, int i) {
  Student student;
  student.Name = std::string(1, series) + " " + std::to_string(1000000 + i);
  student.Course = 1;
  student.Group = i % 256;
  for (int s = 0; s < 2; ++s) {
    recordbytes::Session session;
    for (int j = 0; j < 5; ++j)
      session[static_cast<std::size_t>(j)] = {Concat("E", j + 1), (i + s + j) % 256};
    student.Sessions.push_back(session);
  }
  return student;
}

// The answers of the entry form for the student.
std::string FormInput(const Student& student) {
  std::string input =
      student.Name + "\n" + std::to_string(student.Course) + "\n" + std::to_string(student.Group) + "\n";
  for (const recordbytes::Session& session : student.Sessions) {
    for (const recordbytes::Exam& exam : session)
      input += exam.Name + "\n" + std::to_string(exam.Mark) + "\n";
  }
  return input;
}

std::string Adds(char series, int count) {
  std::string input;
  for (int i = 0; i < count; ++i) input += "3\n" + FormInput(Numbered(series, i));
  return input;
}

std::string FileOf(char series, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += RecordOf(Numbered(series, i), 'x');
  return bytes;
}

std::vector<std::string> SignificantOfAll(char series, int count) {
  std::vector<std::string> all;
  for (int i = 0; i < count; ++i) all.push_back(SignificantOf(Numbered(series, i)));
  return all;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++count;
  return count;
}

struct SharedFileRun : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~SharedFileRun() override { RemoveTree(Dir); }
  std::string At(const std::string& name) const { return Dir + "/" + name; }

  // Runs one copy of the program per entry at the same time, each on the
  // record file f (or the one `opened` names for it): every copy opens its
  // file, and only when all have opened theirs do they get their commands
  // (followed by the end of the menu).
  std::vector<RunResult> RunAtOnce(const std::vector<std::string>& commands,
                                   const std::vector<std::string>& opened = {}) {
    std::atomic<std::size_t> openedCount{0};
    std::vector<RunResult> results(commands.size());
    std::vector<std::thread> copies;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      copies.emplace_back([&, i] {
        RunOptions options;
        options.TimeoutSeconds = 240;
        auto allOpened = [&] {
          ++openedCount;
          auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (openedCount < commands.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        options.Stages = {{OpenedEnd, allOpened, commands[i] + "0\n"}};
        results[i] = RunProgram(Dir, "2\n" + (opened.empty() ? std::string("f") : opened[i]) + "\n", options);
      });
    }
    for (std::thread& copy : copies) copy.join();
    return results;
  }
};

TEST_F(SharedFileRun, TwoCopiesAddingAtOnceKeepEveryRecord) {
  WriteFileBytes(At("f"), "");
  const std::vector<RunResult> runs = RunAtOnce({Adds('A', 200), Adds('B', 200)});
  for (const RunResult& run : runs) {
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Occurrences(run.Out, RecordAdded + "\r\n"), 200u);
  }
  std::vector<std::string> records = RecordsOf(ReadFileBytes(At("f")));
  std::vector<std::string> expected = SignificantOfAll('A', 200);
  for (const std::string& b : SignificantOfAll('B', 200)) expected.push_back(b);
  std::sort(records.begin(), records.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(records, expected) << "every record added once, none lost, none zero-filled";
}

// The blocks of every listing in a run's output: each record's lines without
// its "№k " number, with the numbers checked to run 1, 2, 3, ... within each
// listing. Returns the number of records of each listing.
std::vector<std::size_t> ListedBlocks(const std::string& out, std::vector<std::string>* blocks) {
  const std::string numberSign = Cp("№");
  const std::string end = ShowDone;
  std::vector<std::size_t> listings;
  std::size_t inListing = 0;
  std::string* block = nullptr;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t next = out.find("\r\n", at);
    if (next == std::string::npos) next = out.size();
    const std::string line = out.substr(at, next - at);
    at = next + 2;
    if (line.starts_with(numberSign)) {
      const std::size_t blank = line.find(' ');
      const std::string number = line.substr(numberSign.size(), blank - numberSign.size());
      EXPECT_EQ(number, std::to_string(inListing + 1)) << "numbers run on within a listing";
      ++inListing;
      blocks->push_back(line.substr(blank + 1) + "\n");
      block = &blocks->back();
    } else if (line.starts_with("  ") && block != nullptr) {
      *block += line + "\n";
    } else {
      block = nullptr;
      if (line == end) {
        listings.push_back(inListing);
        inListing = 0;
      }
    }
  }
  return listings;
}

TEST_F(SharedFileRun, AddingWhileAnotherCopyDeletesKeepsEveryRemainingRecordOnce) {
  constexpr int OldCount = 300;
  // Every record that may stand in the file, as the listing shows it.
  std::set<std::string> knownBlocks;
  {
    WriteFileBytes(At("f"), FileOf('O', OldCount) + FileOf('A', 200));
    RunResult all = RunProgram(Dir, "2\nf\n6\n0\n");
    ASSERT_EQ(all.ExitCode, 0) << all.Err;
    std::vector<std::string> blocks;
    ASSERT_EQ(ListedBlocks(all.Out, &blocks), std::vector<std::size_t>{OldCount + 200});
    knownBlocks.insert(blocks.begin(), blocks.end());
  }
  WriteFileBytes(At("f"), FileOf('O', OldCount));
  std::string deletes;
  for (int i = 0; i < 100; ++i) deletes += "4\n1\n";
  std::string listings;
  for (int i = 0; i < 20; ++i) listings += "6\n";
  const std::vector<RunResult> runs = RunAtOnce({Adds('A', 200), deletes, listings});
  for (const RunResult& run : runs) EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Occurrences(runs[0].Out, RecordAdded + "\r\n"), 200u);
  EXPECT_EQ(Occurrences(runs[1].Out, RecordDeleted + "\r\n"), 100u);

  std::vector<std::string> records = RecordsOf(ReadFileBytes(At("f")));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(OldCount + 200 - 100));
  std::set<std::string> known;
  for (const std::string& r : SignificantOfAll('O', OldCount)) known.insert(r);
  for (const std::string& r : SignificantOfAll('A', 200)) known.insert(r);
  std::set<std::string> distinct;
  for (const std::string& record : records) {
    EXPECT_TRUE(known.contains(record)) << "a record that was never written: " << record;
    EXPECT_TRUE(distinct.insert(record).second) << "a record stands twice: " << record;
  }

  // Each listing shows some state between the first and the last, every
  // record whole and as it was written.
  std::vector<std::string> blocks;
  const std::vector<std::size_t> counts = ListedBlocks(runs[2].Out, &blocks);
  EXPECT_EQ(counts.size(), 20u);
  for (std::size_t count : counts) {
    EXPECT_GE(count, static_cast<std::size_t>(OldCount - 100));
    EXPECT_LE(count, static_cast<std::size_t>(OldCount + 200));
  }
  for (const std::string& block : blocks)
    EXPECT_TRUE(knownBlocks.contains(block)) << "torn record: " << block;
}

// While one copy runs its entry form, another finishes a command on the same
// file; what the form's command then writes takes that into account. Modify
// writes over the record it read when its number was accepted, and over
// nothing else: a record another copy changed, or moved into that place by a
// delete, is kept, and the form's record is not written.
TEST_F(SharedFileRun, ACommandFinishedWhileTheFormRanIsTakenIntoAccount) {
  const std::string modifyPrompt = Cp("Введите новые значения для записи 3\r\n");
  struct Case {
    const char* Name;
    int Records;               // in the file at the start, series O
    std::string Command;       // of the copy whose form runs meanwhile, up to the form
    std::string FormStarted;   // shown when its form has begun
    std::string Other;         // the other copy's whole command
    std::vector<int> Kept;     // the old records the file holds afterwards, in order
    std::string Added;         // and after them
    std::string ExpectedLine;  // the form copy's answer
  };
  const std::string a = RecordOf(Numbered('A', 0));
  const std::string b = RecordOf(Numbered('B', 0));
  const Case cases[] = {
      // The record goes at the end as it is when it is written, after the
      // record the other copy added.
      {"add after another add",
       3,
       "3\n",
       Cp("Введите ФИО: "),
       "3\n" + FormInput(Numbered('B', 0)),
       {0, 1, 2},
       b + a,
       RecordAdded},
      // Record 3 is gone: the other copy deleted record 1, moving record 3 into its place.
      {"modify of a record whose number is gone",
       3,
       "5\n3\n",
       modifyPrompt,
       "4\n1\n",
       {2, 1},
       "",
       InputDone + "\r\n" + BadRecordNumber},
      // Record 3 was deleted, and record 5 moved into its place.
      {"modify of a record deleted meanwhile",
       5,
       "5\n3\n",
       modifyPrompt,
       "4\n3\n",
       {0, 1, 4, 3},
       "",
       InputDone + "\r\n" + ModifiedElsewhere + "\r\n"},
      {"modify of a record modified meanwhile",
       4,
       "5\n3\n",
       modifyPrompt,
       "5\n3\n" + FormInput(Numbered('B', 0)),
       {0, 1},
       b + RecordOf(Numbered('O', 3)),
       InputDone + "\r\n" + ModifiedElsewhere + "\r\n"},
      {"modify of a record that is still there",
       3,
       "5\n3\n",
       modifyPrompt,
       "3\n" + FormInput(Numbered('B', 0)),
       {0, 1},
       a + b,
       InputDone + "\r\n" + RecordModified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string old = FileOf('O', c.Records);
    std::string expected;
    for (int k : c.Kept) expected += recordbytes::RecordAt(old, static_cast<std::size_t>(k));
    expected += c.Added;
    WriteFileBytes(At("f"), old);
    RunOptions options;
    RunResult other;
    options.Stages = {{c.FormStarted, [&] { other = RunProgram(Dir, "2\nf\n" + c.Other + "0\n"); },
                       FormInput(Numbered('A', 0)) + "0\n"}};
    RunResult run = RunProgram(Dir, "2\nf\n" + c.Command, options);
    EXPECT_EQ(other.ExitCode, 0) << other.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find(c.ExpectedLine), std::string::npos) << run.Out;
    EXPECT_EQ(RecordsOf(ReadFileBytes(At("f"))), RecordsOf(expected));
  }
}

// The queries read under the shared lock of the menu's listing: while a copy
// of the program writes the file, a query waits, and it goes on once the
// writer is done; so does one that reads the file as its standard input
// ("-"). The test takes the lock the way a writing copy takes it:
// exclusively, on the one byte far beyond any record.
TEST_F(SharedFileRun, AQueryWaitsWhileAnotherCopyWrites) {
  if (TestingWindowsProgram()) GTEST_SKIP() << "the Windows program's locks are its Windows layer's own";
  WriteFileBytes(At("f"), FileOf('O', 3));
  auto query = [this](const std::string& line) {
    std::vector<std::string> argv = ProgramCommand();
    RunOptions options;
    if (line.ends_with(" -")) options.StdinPath = At("f");
    argv.insert(argv.end(), {line.substr(0, line.find(' ')), line.substr(line.find(' ') + 1)});
    return RunCommand(argv, Dir, "", options);
  };
  const int fd = ::open(At("f").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  for (const char* name : {"count f", "list f", "list -"}) {
    SCOPED_TRACE(name);
    const RunResult unlocked = query(name);
    ASSERT_EQ(unlocked.ExitCode, 0) << unlocked.Err;
    ASSERT_TRUE(SetRecordFileLock(fd, F_WRLCK));
    std::atomic<bool> ended{false};
    RunResult run;
    std::thread copy([&] {
      run = query(name);
      ended = true;
    });
    // Past the second after which a terminal would be told of the wait:
    // redirected streams carry nothing of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_FALSE(ended) << "the query did not wait for the lock";
    ASSERT_TRUE(SetRecordFileLock(fd, F_UNLCK));
    copy.join();
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, unlocked.Out);
    EXPECT_EQ(run.Err, "");
  }
  ::close(fd);
}

// A top student of the series: every mark 5, so every selection takes it.
Student Top(char series, int i) {
  Student student = Numbered(series, i);
  for (recordbytes::Session& session : student.Sessions) {
    for (recordbytes::Exam& exam : session) exam.Mark = 5;
  }
  return student;
}

// Two selections at once, each copying into the file the other searches: a
// selection holds the lock of the file it reads and of the file it writes,
// and every copy takes the two in the same order, so neither waits for the
// other forever and each reads and writes whole records only.
TEST_F(SharedFileRun, CrossedSelectionsBothEndWithWholeRecords) {
  constexpr int Count = 3000;
  std::set<std::string> known;
  std::string first, second;
  for (int i = 0; i < Count; ++i) {
    first += RecordOf(Top('A', i));
    second += RecordOf(Top('B', i));
    known.insert(SignificantOf(Top('A', i)));
    known.insert(SignificantOf(Top('B', i)));
  }
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(Concat("round ", round + 1));
    WriteFileBytes(At("f1"), first);
    WriteFileBytes(At("f2"), second);
    const std::vector<RunResult> runs = RunAtOnce({"7\nf2\n", "7\nf1\n"}, {"f1", "f2"});
    for (const RunResult& run : runs) {
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_FALSE(run.TimedOut);
    }
    for (const char* name : {"f1", "f2"}) {
      const std::string bytes = ReadFileBytes(At(name));
      EXPECT_EQ(bytes.size() % recordbytes::RecordSize, 0u) << name;
      for (const std::string& record : RecordsOf(bytes)) EXPECT_TRUE(known.contains(record)) << name;
    }
  }
}

}  // namespace
