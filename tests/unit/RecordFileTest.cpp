// The record file on real files: every operation in each of its three states,
// files whose size is no multiple of a record, positions past the end, and the
// bytes of a record as they lie in the file.
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "UnitSupport.h"
#include "platform/UPlatform.h"
#include "records/URecordFile.h"
#include "records/UTypes.h"

namespace {

constexpr std::int64_t Size = static_cast<std::int64_t>(RecordSize);

// The name's length is byte 0 of a record, so for the records these tests build, whose bytes are
// filled with one letter, it gives back that letter.
char TagOf(const StudentRecord& record) {
  return static_cast<char>(record.FullName.Length);
}

class RecordFile : public ::testing::Test {
 protected:
  // A record file bound to a new file with the given bytes.
  RecordFileState Bound(std::string_view bytes, const std::string& name = "records.dat") {
    // The bytes must be on disk before the name is bound only for the later opening. Binding
    // itself does not need the file, and the state that is returned is still Closed, which lets a
    // test change permissions or try a failing opening first.
    WriteBytes(Dir / name, bytes);
    RecordFileState file;
    BindName(file, Dir / name);
    return file;
  }

  RecordFileState Opened(std::string_view bytes, const std::string& name = "records.dat") {
    RecordFileState file = Bound(bytes, name);
    OpenExisting(file);
    return file;
  }

  std::string Content(const std::string& name = "records.dat") { return ReadBytes(Dir / name); }

  // Writes and cuts are made only inside a declared change: these tests
  // declare one that may touch anything, and commit it before they look.
  static void Changing(RecordFileState& file) {
    BeginWriting(file, 0);
    DeclareChange(file, {{ChangeKind::ReplaceAll}});
  }
  static void Done(RecordFileState& file) { EndWriting(file); }

  // GoogleTest makes a new fixture object for each test, so each test works in a ScratchDir of its
  // own.
  ScratchDir Dir;
};

// ---- The state table ------------------------------------------------------------

struct Outcome {
  int Code;  // -1: no failure
  RecordFileMode Mode;
};

constexpr auto Unbound = RecordFileMode::Unbound;
constexpr auto Closed = RecordFileMode::Closed;
constexpr auto Open = RecordFileMode::Open;

// One row of the state table: an operation and what must come of it from each starting state, as a
// failure code and the mode the file is left in.
struct OperationCase {
  const char* Name;
  // A plain function pointer, so the lambdas in the table must capture nothing. Whatever an
  // operation needs beyond the file has to come in as an argument, as the second name does for
  // BindName.
  void (*Run)(RecordFileState& file, const std::string& otherName);
  Outcome FromUnbound;
  Outcome FromClosed;
  Outcome FromOpen;
};

const OperationCase Operations[] = {
    {"BindName",
     [](RecordFileState& f, const std::string& other) { BindName(f, other); },
     {-1, Closed},
     {-1, Closed},
     {-1, Closed}},
    {"OpenExisting",
     [](RecordFileState& f, const std::string&) { OpenExisting(f); },
     {102, Unbound},
     {-1, Open},
     {-1, Open}},
    {"CreateEmpty",
     [](RecordFileState& f, const std::string&) { CreateEmpty(f); },
     {102, Unbound},
     {-1, Open},
     {-1, Open}},
    {"SeekRecord",
     [](RecordFileState& f, const std::string&) { SeekRecord(f, 1); },
     {103, Unbound},
     {103, Closed},
     {-1, Open}},
    {"RecordCount",
     [](RecordFileState& f, const std::string&) { (void)RecordCount(f); },
     {103, Unbound},
     {103, Closed},
     {-1, Open}},
    {"AtEnd",
     [](RecordFileState& f, const std::string&) { (void)AtEnd(f); },
     {103, Unbound},
     {103, Closed},
     {-1, Open}},
    {"ReadRecord",
     [](RecordFileState& f, const std::string&) {
       StudentRecord record;
       ReadRecord(f, record);
     },
     {103, Unbound},
     {103, Closed},
     {-1, Open}},
    // Outside a declared change a write or a cut is refused, never made.
    {"WriteRecord",
     [](RecordFileState& f, const std::string&) { WriteRecord(f, Filled('W')); },
     {5, Unbound},
     {5, Closed},
     {110, Open}},
    {"TruncateHere",
     [](RecordFileState& f, const std::string&) { TruncateHere(f); },
     {103, Unbound},
     {103, Closed},
     {110, Open}},
    {"WriteRecord in a change that declared an append",
     [](RecordFileState& f, const std::string&) {
       BeginWriting(f, 1);
       DeclareChange(f, {{ChangeKind::Append}});
       SeekRecord(f, RecordCount(f));
       WriteRecord(f, Filled('W'));
       EndWriting(f);
     },
     {103, Unbound},
     {103, Closed},
     {-1, Open}},
    {"WriteRecord over a record that the change did not declare",
     [](RecordFileState& f, const std::string&) {
       BeginWriting(f, 1);
       DeclareChange(f, {{ChangeKind::Overwrite, 1}});
       WriteRecord(f, Filled('W'));
     },
     {103, Unbound},
     {103, Closed},
     {110, Open}},
    {"TruncateHere in a change that declared an append",
     [](RecordFileState& f, const std::string&) {
       BeginWriting(f, 0);
       DeclareChange(f, {{ChangeKind::Append}});
       SeekRecord(f, 1);
       TruncateHere(f);
     },
     {103, Unbound},
     {103, Closed},
     {110, Open}},
    {"CloseFile",
     [](RecordFileState& f, const std::string&) { CloseFile(f); },
     {103, Unbound},
     {103, Closed},
     {-1, Closed}},
    {"BeginWriting and EndLock",
     [](RecordFileState& f, const std::string&) {
       // The lock is taken and given back within one step, so that nothing is still locked when
       // the loop closes the file. The 1 is the number of records about to be added.
       BeginWriting(f, 1);
       EndLock(f);
     },
     {103, Unbound},
     {103, Closed},
     {-1, Open}},
    {"BeginReading and EndLock",
     [](RecordFileState& f, const std::string&) {
       BeginReading(f);
       EndLock(f);
     },
     {103, Unbound},
     {103, Closed},
     {-1, Open}},
};

TEST_F(RecordFile, EveryOperationInEveryState) {
  const std::string original = Records({'A', 'B'});
  for (const OperationCase& op : Operations) {
    SCOPED_TRACE(op.Name);
    // The order here must match the numeric values of RecordFileMode (Unbound 0, Closed 1, Open
    // 2), since the mode is cast to an index below. A reordered enum would compare against the
    // wrong column.
    const Outcome* expected[] = {&op.FromUnbound, &op.FromClosed, &op.FromOpen};
    for (RecordFileMode start : {Unbound, Closed, Open}) {
      SCOPED_TRACE("from state " + std::to_string(static_cast<int>(start)));
      // Written anew for each state, because CreateEmpty, WriteRecord and TruncateHere change the
      // file and the next pass compares with the original bytes.
      WriteBytes(Dir / "records.dat", original);
      RecordFileState file;
      if (start != Unbound) BindName(file, Dir / "records.dat");
      if (start == Open) OpenExisting(file);
      const Outcome& outcome = *expected[static_cast<int>(start)];
      // Nothing here creates other.dat. BindName must succeed all the same, as it only records a
      // name and leaves finding the file to the opening.
      EXPECT_EQ(FailureCode([&] { op.Run(file, Dir / "other.dat"); }), outcome.Code);
      EXPECT_EQ(file.Mode, outcome.Mode);
      // A refused operation leaves the file as it was.
      if (outcome.Code != -1) {
        EXPECT_EQ(Content(), original);
      }
      // Closing is itself refused with 103 unless the file is open, so the mode has to be asked
      // first.
      if (file.Mode == Open) CloseFile(file);
    }
  }
}

TEST_F(RecordFile, AFailedOpeningNamesTheCauseAndLeavesTheFileClosed) {
  std::filesystem::create_directory(Dir.Path() / "folder");
  WriteBytes(Dir / "plain", "x");
  struct OpeningCase {
    const char* Name;
    std::string Path;
    int OpenCode;    // OpenExisting
    int CreateCode;  // CreateEmpty
  };
  // CreateEmpty makes a missing file but not a missing folder, so only the first row differs
  // between the two openings. The name with the NUL is built with an explicit length of 10, as the
  // string constructor would otherwise stop after "plain" and the row would test an ordinary name.
  const OpeningCase cases[] = {
      {"no such file", Dir / "missing.dat", 2, -1},
      {"no such folder", Dir / "missing/records.dat", 3, 3},
      {"a file on the path", Dir / "plain/records.dat", 3, 3},
      {"a directory", Dir / "folder", 5, 5},
      {"a NUL in the name", Dir / std::string("plain\0tail", 10), 123, 123},
  };
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // OpenExisting goes first, while missing.dat does not exist yet. In the other order it would
    // find the file that CreateEmpty had just made.
    for (bool create : {false, true}) {
      RecordFileState file;
      BindName(file, c.Path);
      int code = FailureCode([&] { create ? CreateEmpty(file) : OpenExisting(file); });
      EXPECT_EQ(code, create ? c.CreateCode : c.OpenCode);
      if (code != -1) {
        EXPECT_EQ(file.Mode, Closed);
      }
      if (file.Mode == Open) CloseFile(file);
      std::filesystem::remove(Dir / "missing.dat");
    }
  }
  EXPECT_EQ(ReadBytes(Dir / "plain"), "x");  // the name was not cut at its NUL

  // An open file that has gone since: the opening is closed all the same.
  RecordFileState file = Opened(Records({'A'}));
  // On POSIX systems an unlinked file lives on behind its open descriptor. Only the new opening by
  // name notices the loss, and it gives 2 just as for a file that was never there.
  std::filesystem::remove(Dir / "records.dat");
  EXPECT_EQ(FailureCode([&] { OpenExisting(file); }), 2);
  EXPECT_EQ(file.Mode, Closed);
}

// Runs `attempt` as an unprivileged user, since permission bits do not refuse
// root; gives its failure code (-1 for none), or -2 when that cannot be done.
int FailureCodeUnprivileged(const std::function<void()>& attempt) {
  // Without root the permission bits already apply, so the attempt runs in this process and its
  // changes to the caller's objects stay. In the forked case below they are lost with the child.
  if (::geteuid() != 0) return FailureCode(attempt);
  // Giving up root cannot be undone, so it is done in a child and the test process keeps its
  // rights.
  pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    // The order matters: once the user id has changed, the process may no longer change its
    // groups. Status 254 reports that the switch failed, which the parent turns into -2. Leaving
    // by _exit keeps the child from running the test's destructors and the rest of the test
    // program.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(254);
    ::_exit(FailureCode(attempt) & 0xFF);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 254) return -2;
  // An exit status carries only 8 bits, so -1 arrives as 0xFF and is turned back below. Codes of
  // 254 and above can therefore not be passed through this function, while the 5 expected by its
  // caller can.
  int code = WEXITSTATUS(status);
  return code == 0xFF ? -1 : code;
}

TEST_F(RecordFile, AFileThatMayOnlyBeReadCannotBeOpened) {
  using std::filesystem::perms;
  RecordFileState file = Bound(Records({'A'}));
  // The other user must be able to pass through the folder. Otherwise the opening would be refused
  // for the folder's sake and say nothing about the file's own bits.
  std::filesystem::permissions(Dir.Path(), perms::all);
  std::filesystem::permissions(Dir / "records.dat",
                               perms::all & ~perms::owner_exec & ~perms::group_exec & ~perms::others_exec);
  // A control run with the file writable: it shows that the refusals further down come from the
  // missing write permission and not from the change of user.
  int writable = FailureCodeUnprivileged([&] { OpenExisting(file); });
  if (writable == -2) GTEST_SKIP() << "cannot run as an unprivileged user here";
  ASSERT_EQ(writable, -1) << "a file that anybody may write must open";

  std::filesystem::permissions(Dir / "records.dat",
                               perms::owner_read | perms::group_read | perms::others_read);
  EXPECT_EQ(FailureCodeUnprivileged([&] { OpenExisting(file); }), 5);
  EXPECT_EQ(FailureCodeUnprivileged([&] { CreateEmpty(file); }), 5);
  // This holds on both paths. As root the openings took place in children and this object never
  // left Closed; otherwise the control run left it open, and the failed reopening closed it.
  EXPECT_EQ(file.Mode, Closed);
  EXPECT_EQ(Content(), Records({'A'}));
}

TEST_F(RecordFile, AFileThatIsOpenedAgainWhileOpenStartsAtRecordZero) {
  RecordFileState file = Opened(Records({'A', 'B'}));
  StudentRecord record;
  ReadRecord(file, record);
  ReadRecord(file, record);
  // Asserted, since the reopening shows a return to record 0 only if the position was somewhere
  // else before.
  ASSERT_TRUE(AtEnd(file));
  OpenExisting(file);
  EXPECT_FALSE(AtEnd(file));
  ReadRecord(file, record);
  EXPECT_EQ(TagOf(record), 'A');
  CloseFile(file);
  EXPECT_EQ(Content(), Records({'A', 'B'}));

  // The binding outlives the close.
  OpenExisting(file);
  EXPECT_EQ(RecordCount(file), 2);
  CloseFile(file);
  EXPECT_EQ(FailureCode([&] { CloseFile(file); }), 103);
}

TEST_F(RecordFile, CreateEmptyLeavesAFileOfNoBytes) {
  RecordFileState file = Bound(Records({'A', 'B', 'C'}) + "tail");
  CreateEmpty(file);
  EXPECT_EQ(RecordCount(file), 0);
  EXPECT_TRUE(AtEnd(file));
  EXPECT_EQ(Content(), "");

  Changing(file);
  WriteRecord(file, Filled('D'));
  Done(file);
  CreateEmpty(file);  // while open
  EXPECT_EQ(Content(), "");
  CloseFile(file);

  BindName(file, Dir / "new.dat");
  CreateEmpty(file);
  EXPECT_TRUE(std::filesystem::exists(Dir / "new.dat"));
  EXPECT_EQ(RecordCount(file), 0);
  CloseFile(file);
}

// The file is cut under its lock, and a file already empty is not cut at all:
// the null device, which has no length to set, serves as a result file.
TEST_F(RecordFile, CreateEmptyTakesTheNullDeviceAsItIs) {
  RecordFileState file;
  BindName(file, "/dev/null");
  CreateEmpty(file);
  EXPECT_EQ(RecordCount(file), 0);
  WriteRecord(file, Filled('A'));
  CloseFile(file);
}

TEST_F(RecordFile, BindingAnOpenFileAbandonsItWithWhatWasWrittenAndReleasesIt) {
  int before = OpenDescriptors();
  RecordFileState file = Opened(Records({'A'}), "first.dat");
  Changing(file);
  SeekRecord(file, 1);
  WriteRecord(file, Filled('B'));
  Done(file);
  // A change that was not committed is rolled back when it is abandoned.
  Changing(file);
  SeekRecord(file, 2);
  WriteRecord(file, Filled('C'));
  WriteBytes(Dir / "second.dat", Records({'X'}));
  BindName(file, Dir / "second.dat");
  EXPECT_EQ(file.Mode, Closed);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(Content("first.dat"), Records({'A', 'B'}));
  EXPECT_FALSE(std::filesystem::exists(Dir / "first.dat-journal"));

  OpenExisting(file);
  Changing(file);
  WriteRecord(file, Filled('Y'));
  Done(file);
  CloseFile(file);
  EXPECT_EQ(Content("second.dat"), Records({'Y'}));
  EXPECT_EQ(Content("first.dat"), Records({'A', 'B'}));
}

TEST_F(RecordFile, TwoOpeningsOfOneFileSeeTheSameFile) {
  RecordFileState first = Opened(Records({'A'}));
  RecordFileState second;
  BindName(second, Dir / "records.dat");
  OpenExisting(second);
  Changing(first);
  SeekRecord(first, 1);
  WriteRecord(first, Filled('B'));
  Done(first);
  EXPECT_EQ(RecordCount(second), 2);
  CreateEmpty(second);
  EXPECT_EQ(RecordCount(first), 0);
  CloseFile(first);
  CloseFile(second);
}

// Two openings take turns like two copies of the program: readers share the
// lock, a writer waits until the readers are done.
TEST_F(RecordFile, AWriterWaitsForTheReadersOfTheLock) {
  RecordFileState first = Opened(Records({'A'}));
  RecordFileState second;
  BindName(second, Dir / "records.dat");
  OpenExisting(second);
  BeginReading(first);
  BeginReading(second);  // would never return if readers excluded each other
  EndLock(second);
  std::atomic<bool> writing{false};
  // BeginWriting blocks until the last reader is gone, so it needs a thread of its own; called
  // here, it would wait for a lock that this same thread has yet to release.
  std::thread writer([&] {
    BeginWriting(second, 1);
    writing = true;
    EndLock(second);
  });
  // The wait can only miss a writer that goes ahead too late; it cannot fail a correct one,
  // however slowly the thread starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Must not be an ASSERT: returning from the test with the thread still joinable would end the
  // whole program through std::terminate.
  EXPECT_FALSE(writing) << "the writer went ahead while a reader held the lock";
  EndLock(first);
  // Joined before the files are closed, because the thread still uses `second` until its EndLock
  // is done.
  writer.join();
  EXPECT_TRUE(writing);
  CloseFile(first);
  CloseFile(second);
}

// ---- Sizes and positions ----------------------------------------------------------

TEST_F(RecordFile, ATrailingPieceShorterThanARecordIsNoRecord) {
  struct SizeCase {
    std::int64_t Bytes;
    std::int32_t Count;
  };
  // A record has 643 bytes, so 642 is one byte short of the first record and 1928 = 2 * 643 + 642
  // one byte short of the third. The count is the size divided by 643, rounded down: 1000 gives 1
  // with 357 bytes left over.
  for (SizeCase c : {SizeCase{0, 0}, {642, 0}, {643, 1}, {1000, 1}, {1286, 2}, {1928, 2}}) {
    SCOPED_TRACE("file of " + std::to_string(c.Bytes) + " bytes");
    std::string bytes(static_cast<std::size_t>(c.Bytes), '\x5A');
    RecordFileState file = Opened(bytes);
    EXPECT_EQ(RecordCount(file), c.Count);
    EXPECT_EQ(AtEnd(file), c.Count == 0);
    StudentRecord record;
    for (std::int32_t i = 0; i < c.Count; ++i) {
      EXPECT_FALSE(AtEnd(file));
      ReadRecord(file, record);
    }
    EXPECT_TRUE(AtEnd(file));
    EXPECT_EQ(FailureCode([&] { ReadRecord(file, record); }), 100);
    // Past the end as well, not only at the trailing piece.
    SeekRecord(file, c.Count + 3);
    EXPECT_TRUE(AtEnd(file));
    EXPECT_EQ(FailureCode([&] { ReadRecord(file, record); }), 100);
    CloseFile(file);
    // Counting, reading and seeking leave the trailing piece where it is.
    EXPECT_EQ(Content(), bytes);
  }
}

TEST_F(RecordFile, AWriteBeyondTheEndLeavesZeroRecordsBetween) {
  RecordFileState file = Opened(Records({'A', 'B'}));
  SeekRecord(file, 4);
  EXPECT_TRUE(AtEnd(file));
  EXPECT_EQ(Content(), Records({'A', 'B'}));  // a seek alone changes nothing
  Changing(file);
  WriteRecord(file, Filled('E'));
  EXPECT_EQ(RecordCount(file), 5);
  EXPECT_TRUE(AtEnd(file));
  Done(file);
  CloseFile(file);
  EXPECT_EQ(Content(), Records({'A', 'B', 0, 0, 'E'}));
}

TEST_F(RecordFile, AWriteReplacesTheRecordAtThePositionOrAppends) {
  RecordFileState file = Opened(Records({'A', 'B', 'C'}));
  Changing(file);
  SeekRecord(file, 1);
  WriteRecord(file, Filled('X'));
  StudentRecord record;
  ReadRecord(file, record);  // the write moved one record on
  EXPECT_EQ(TagOf(record), 'C');
  WriteRecord(file, Filled('D'));
  Done(file);
  CloseFile(file);
  EXPECT_EQ(Content(), Records({'A', 'X', 'C', 'D'}));

  // An append starts at the last whole record and covers a trailing piece.
  file = Opened(Records({'A'}) + std::string(357, '\x77'));
  BeginWriting(file, 1);
  DeclareChange(file, {{ChangeKind::Append}});
  SeekRecord(file, RecordCount(file));
  WriteRecord(file, Filled('B'));
  EXPECT_EQ(RecordCount(file), 2);
  Done(file);
  CloseFile(file);
  EXPECT_EQ(Content(), Records({'A', 'B'}));
}

TEST_F(RecordFile, ANegativeIndexIsRefusedAndThePositionStays) {
  RecordFileState file = Opened(Records({'A', 'B'}));
  SeekRecord(file, 1);
  // The two ends of the negative range: the nearest to zero and the one that cannot be negated in
  // 32 bits.
  for (std::int32_t index : {-1, INT32_MIN}) {
    EXPECT_EQ(FailureCode([&] { SeekRecord(file, index); }), 131);
  }
  StudentRecord record;
  // Reading B, record 1, shows that the refused seeks did not move the position.
  ReadRecord(file, record);
  EXPECT_EQ(TagOf(record), 'B');
  CloseFile(file);
}

TEST_F(RecordFile, TruncateHereRemovesEverythingFromThePosition) {
  RecordFileState file = Opened(Records({'A', 'B', 'C'}) + "piece");
  BeginWriting(file, 0);
  DeclareChange(file, {{ChangeKind::CutFrom, 2}});
  SeekRecord(file, RecordCount(file) - 1);
  TruncateHere(file);
  EXPECT_EQ(RecordCount(file), 2);
  EXPECT_TRUE(AtEnd(file));
  WriteRecord(file, Filled('D'));  // the position stayed at the new end
  Done(file);
  CloseFile(file);
  EXPECT_EQ(Content(), Records({'A', 'B', 'D'}));

  file = Opened(Records({'A'}));
  Changing(file);
  SeekRecord(file, 0);
  TruncateHere(file);
  EXPECT_EQ(RecordCount(file), 0);
  Done(file);
  CloseFile(file);
  EXPECT_EQ(Content(), "");
}

TEST_F(RecordFile, PositionsBeyondTwoGigabytesWork) {
  // The first record whose offset no longer fits in 31 bits; the file is
  // sparse, so it takes almost no room on disk.
  constexpr std::int32_t Index = 3339788;
  RecordFileState file = Opened(Records({'A'}));
  Changing(file);
  SeekRecord(file, Index);
  WriteRecord(file, Filled('Z'));
  Done(file);
  EXPECT_EQ(RecordCount(file), Index + 1);
  EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(Dir / "records.dat")), (Index + 1) * Size);
  SeekRecord(file, Index);
  StudentRecord record;
  ReadRecord(file, record);
  EXPECT_EQ(BytesOf(record), Records({'Z'}));
  SeekRecord(file, Index - 1);
  ReadRecord(file, record);
  EXPECT_EQ(BytesOf(record), Records({0}));
  CloseFile(file);
}

// Record numbers are signed 32-bit: the record after number 2^31 - 1 is never
// written, and a file that could not take `adding` more records is refused;
// both with code 223 and nothing written.
TEST_F(RecordFile, NoRecordBeyondTheLastNumberIsWritten) {
  RecordFileState file = Opened(Records({'A'}));
  // The seek itself is allowed, since the index is not negative. The refusal comes only with the
  // write, which would make the count 2^31.
  SeekRecord(file, INT32_MAX);
  EXPECT_EQ(FailureCode([&] { WriteRecord(file, Filled('Z')); }), 223);
  EXPECT_EQ(Content(), Records({'A'}));
  // The file holds one record, so INT32_MAX more would make 2^31 and is refused, while INT32_MAX -
  // 1 more comes to exactly INT32_MAX and is allowed. BeginWriting refuses the same number with
  // the same code.
  EXPECT_EQ(FailureCode([&] { RequireRoom(file, INT32_MAX); }), 223);
  EXPECT_EQ(FailureCode([&] { RequireRoom(file, INT32_MAX - 1); }), -1);
  EXPECT_EQ(FailureCode([&] { BeginWriting(file, INT32_MAX); }), 223);
  CloseFile(file);
}

// ---- Failures of the operating system ----------------------------------------------

TEST_F(RecordFile, ARefusedCloseFailsWith1AndCountsAsClosed) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    RecordFileState file = Opened(Records({'A'}));
    // Closing the handle behind the record file's back leaves its mode at Open, so the next close
    // it attempts is refused by the system. Both openings close an open file first and so meet the
    // same failure as CloseFile.
    ASSERT_EQ(OsClose(file.Handle), OsOk);  // the system no longer knows the opening
    int code = FailureCode([&] {
      if (variant == 0) CloseFile(file);
      if (variant == 1) OpenExisting(file);
      if (variant == 2) CreateEmpty(file);
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(file.Mode, Closed);
    // For CreateEmpty this also shows that the failed close comes before the cut: the old record
    // is still there.
    EXPECT_EQ(Content(), Records({'A'}));
  }
}

TEST_F(RecordFile, AFailureOfTheSystemOnAnOpenFileEndsWithItsCode) {
  struct FailingCase {
    const char* Name;
    void (*Run)(RecordFileState& file);
  };
  const FailingCase cases[] = {
      {"RecordCount", [](RecordFileState& f) { (void)RecordCount(f); }},
      {"AtEnd", [](RecordFileState& f) { (void)AtEnd(f); }},
      {"ReadRecord",
       [](RecordFileState& f) {
         StudentRecord record;
         ReadRecord(f, record);
       }},
      {"WriteRecord", [](RecordFileState& f) { WriteRecord(f, Filled('W')); }},
      {"TruncateHere", [](RecordFileState& f) { TruncateHere(f); }},
  };
  for (const FailingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    RecordFileState file = Opened(Records({'A'}));
    // The mode still says Open, so each operation passes its state check and reaches the system
    // with a dead handle. That is why the code is 6 here and not the 103 or 5 of a closed file.
    ASSERT_EQ(OsClose(file.Handle), OsOk);
    EXPECT_EQ(FailureCode([&] { c.Run(file); }), 6);  // the handle is invalid
    EXPECT_EQ(Content(), Records({'A'}));
  }
}

TEST_F(RecordFile, ARecordThatDoesNotGoInWholeLeavesNoPieceBehind) {
  // The file may grow by only part of a record: the system takes 100 bytes of
  // the write and refuses the rest. The limit is set in a child process so
  // that it binds nothing else.
  RecordFileState file = Opened(Records({'A'}));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills a process that writes beyond its limit, and the child would
    // then not exit normally. With it ignored, the write returns an error that WriteRecord can
    // handle.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is 643 + 100 = 743 bytes, so a write of record 1 has room for only its first 100
    // bytes.
    rlimit limit{static_cast<rlim_t>(Size + 100), static_cast<rlim_t>(Size + 100)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(254);
    SeekRecord(file, 1);
    ::_exit(FailureCode([&] { WriteRecord(file, Filled('B')); }) == -1 ? 1 : 0);
  }
  // The child exits with 0 when the write failed as it should, 1 when it wrongly succeeded, and
  // 254 when the limit could not be set, which skips the test.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 254) GTEST_SKIP() << "cannot limit the file size here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write did not fail";
  CloseFile(file);
  // Back to 643 bytes: the 100 that went in were taken away again by the child's failed write.
  EXPECT_EQ(Content(), Records({'A'}));
}

TEST_F(RecordFile, AWriteToAFullDeviceFailsWithTheDiskFullCode) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
  RecordFileState file;
  BindName(file, "/dev/full");
  OpenExisting(file);
  // On Linux this device can be opened like a file but refuses each write for lack of space.
  EXPECT_EQ(FailureCode([&] { WriteRecord(file, Filled('A')); }), 112);
  CloseFile(file);
}

// ---- The record's bytes ----------------------------------------------------------------

TEST_F(RecordFile, TheRecordLiesInTheFileFieldByField) {
  StudentRecord record = Filled(0);
  StoreText(record.FullName, "Ivanov I.I.");
  record.Course = 3;
  record.Group = 255;
  StoreText(record.Sessions[0].Exams[0].ExamName, "Math");
  record.Sessions[0].Exams[0].Mark = 5;
  StoreText(record.Sessions[1].Exams[2].ExamName, "History");
  record.Sessions[1].Exams[2].Mark = 4;
  record.Sessions[9].Exams[4].Mark = 0xAB;

  RecordFileState file;
  BindName(file, Dir / "records.dat");
  CreateEmpty(file);
  Changing(file);
  WriteRecord(file, record);
  Done(file);
  CloseFile(file);
  std::string bytes = Content();
  ASSERT_EQ(bytes.size(), RecordSize);
  EXPECT_EQ(bytes[0], 11);
  EXPECT_EQ(bytes.substr(1, 11), "Ivanov I.I.");
  EXPECT_EQ(bytes[41], 3);
  EXPECT_EQ(bytes[42], '\xFF');
  EXPECT_EQ(bytes[43], 4);
  EXPECT_EQ(bytes.substr(44, 4), "Math");
  EXPECT_EQ(bytes[54], 5);
  // Session 2 begins at 43 + 60, its third exam 24 bytes further on.
  EXPECT_EQ(bytes[127], 7);
  EXPECT_EQ(bytes.substr(128, 7), "History");
  EXPECT_EQ(bytes[138], 4);
  EXPECT_EQ(bytes[642], '\xAB');

  OpenExisting(file);
  StudentRecord back;
  ReadRecord(file, back);
  CloseFile(file);
  EXPECT_EQ(BytesOf(back), bytes);
}

TEST(BoundedTextField, StoringKeepsAtMostTheCapacityAndLeavesTheBytesAfterTheLength) {
  BoundedText<40> name;
  // A known filling makes it visible which bytes StoreText touches.
  std::memset(&name, '#', sizeof(name));
  StoreText(name, std::string(45, 'n'));
  EXPECT_EQ(name.Length, 40);
  EXPECT_EQ(TextOf(name), std::string(40, 'n'));

  StoreText(name, "");
  EXPECT_EQ(name.Length, 0);
  EXPECT_EQ(TextOf(name), "");
  // Storing an empty text changes only the length byte; the old characters stay and TextOf no
  // longer shows them.
  EXPECT_EQ(std::string(name.Chars, 40), std::string(40, 'n'));

  StoreText(name, "Petrov");
  EXPECT_EQ(TextOf(name), "Petrov");
  // Six new characters, then the 34 old ones up to the capacity of 40: the rest of the field is
  // not cleared.
  EXPECT_EQ(std::string(name.Chars, 40), "Petrov" + std::string(34, 'n'));

  BoundedText<10> exam;
  std::memset(&exam, 'e', sizeof(exam));
  StoreText(exam, "Mathematical analysis");
  EXPECT_EQ(TextOf(exam), "Mathematic");

  // A length byte above the capacity, as a file from elsewhere may hold: the
  // text stops at the end of the field.
  exam.Length = 200;
  EXPECT_EQ(TextOf(exam), "Mathematic");
  // One more than the capacity, the smallest length that TextOf has to cut.
  exam.Length = 11;
  EXPECT_EQ(TextOf(exam).size(), 10u);
}

TEST(BoundedTextField, MeaningfulSessionsNeverExceedTheRecord) {
  StudentRecord record = Filled(0);
  // Two sessions to a course: 5 gives exactly the 10 that a record holds, 6 would give 12 and is
  // held at 10, and so is 255, the largest value of the byte.
  for (int course : {0, 1, 5, 6, 255}) {
    record.Course = static_cast<std::uint8_t>(course);
    EXPECT_EQ(MeaningfulSessions(record), course * 2 <= 10 ? course * 2 : 10) << "course " << course;
  }
}

}  // namespace
