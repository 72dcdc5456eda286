// Test support: the fault tests' records and their runs under the tracer.
#include "FaultRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using recordbytes::Record;
using systemcalls::Call;
using systemcalls::CallsOf;
using systemcalls::Fault;
using systemcalls::FileCall;
using systemcalls::Tracer;

namespace {

// Builds student records and the matching menu input or import text from a record number, then
// runs the program under strace so that a chosen system call fails. The builders use plain
// arithmetic on the number, so a test can compute the bytes it expects instead of storing them.
// Faults take two runs: a trace without a fault finds the number of the wanted call, and a second
// run injects at that number. The number is right only when both runs make the same calls, so a
// test must lay its files again if the traced run changed them.
constexpr std::int64_t RecordSize = recordbytes::RecordSize;

// A course-1 record with the given name and exams; every other byte is zero.
std::string CourseOneRecord(std::string_view name, int group, const std::vector<std::string>& examNames,
                            const std::function<int(int, int)>& mark) {
  // `mark` receives session and exam counted from 0, while Exam counts both from 1. `examNames`
  // must hold five names, which serve both sessions.
  Record record;
  record.Name(name).Course(1).Group(group);
  for (int s = 1; s <= 2; ++s) {
    for (int j = 1; j <= 5; ++j)
      record.Exam(s, j, examNames[static_cast<std::size_t>(j - 1)], mark(s - 1, j - 1));
  }
  return record.Bytes;
}

}  // namespace

// ---- Records with a recognisable content ------------------------------------

std::string Numbered(const char* prefix, int i) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s %07d", prefix, i);
  return text;
}

// Group and marks wrap to stay within 0 to 255: for i = 100 the group is 300 % 256 = 44, and the
// marks run from 700 % 256 = 188 up to 193.
std::string OldRecord(int i) {
  return CourseOneRecord(Numbered("Old", i), (i * 3) % 256, {"Old1", "Old2", "Old3", "Old4", "Old5"},
                         [i](int s, int j) { return (i * 7 + s + j) % 256; });
}

std::string OldRecords(int count) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count * RecordSize));
  for (int i = 0; i < count; ++i) bytes += OldRecord(i);
  return bytes;
}

// Overwrites just five mark bytes in place, so that the name, the group and the other marks stay
// those of OldRecord(i).
std::string TopRecords(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    std::string record = OldRecord(i);
    for (std::size_t j = 0; j < 5; ++j) record[recordbytes::ExamOffset(1, j) + recordbytes::MarkInExam] = 5;
    records += record;
  }
  return records;
}

// NewText and AddInput repeat these formulas, so the three must change together. For i = 255 the
// last mark is (255 + 2 + 4) % 256 = 5.
std::string NewRecord(int i) {
  return CourseOneRecord(Numbered("New", i), i % 256, {"Ex1", "Ex2", "Ex3", "Ex4", "Ex5"},
                         [i](int s, int j) { return (i + 2 * s + j) % 256; });
}

// For i = 12 the first line is "New 0000012: 1 12 ", the second starts "Ex1: 12 Ex2: 13 " and the
// third starts "Ex1: 14 ".
std::string NewText(int count) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 100);
  for (int i = 0; i < count; ++i) {
    text += Numbered("New", i) + ": 1 " + std::to_string(i % 256) + " \r\n";
    for (int s = 0; s < 2; ++s) {
      for (int j = 0; j < 5; ++j)
        text += "Ex" + std::to_string(j + 1) + ": " + std::to_string((i + 2 * s + j) % 256) + " ";
      text += "\r\n";
    }
  }
  return text;
}

// Gives 24 lines: the menu choice, then name, course and group, then ten pairs of exam name and
// mark. It ends with the last mark, so the caller appends the next menu choice.
std::string AddInput(int i) {
  std::string input = "3\n" + Numbered("New", i) + "\n1\n" + std::to_string(i % 256) + "\n";
  for (int s = 0; s < 2; ++s) {
    for (int j = 0; j < 5; ++j)
      input += "Ex" + std::to_string(j + 1) + "\n" + std::to_string((i + 2 * s + j) % 256) + "\n";
  }
  return input;
}

std::string AddedRecord(int i) {
  return NewRecord(i);
}

std::string RecordAt(std::string_view file, std::int64_t index) {
  return recordbytes::RecordAt(file, static_cast<std::size_t>(index));
}

// A missing file, an offset past the end and a record cut short all give "", because anything but
// a full RecordSize bytes is refused.
std::string RecordOnDisk(const std::string& path, std::int64_t index) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  std::string got(RecordSize, '\0');
  ssize_t n = ::pread(fd, got.data(), got.size(), index * RecordSize);
  ::close(fd);
  return n == RecordSize ? got : "";
}

// ---- Runs and reports -------------------------------------------------------

std::string Open(const std::string& name) {
  return "2\n" + name + "\n";
}

// A skip during set-up keeps the test body from running at all.
void InjectedRun::SetUp() {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  SKIP_WITHOUT_TRACER(Dir);
}

// Counts the calls of a run that does nothing but quit. The log is removed again so that the
// injected run finds the folder as the test laid it.
int InjectedRun::StartUpCalls(const std::string& syscall) {
  const std::string log = At("startup.trace");
  RunResult run = RunProgram(Dir, "0\n", Tracer{.Calls = syscall, .Log = log}.Options());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<Call> calls = CallsOf(ReadFileBytes(log));
  std::filesystem::remove(log);
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const Call& call) { return call.Name == syscall; }));
}

RunOptions InjectedRun::InjectingAt(const std::string& syscall, const std::string& fault, int call) {
  return Tracer{.Calls = syscall, .Faults = {Fault(syscall, fault, call)}}.Options();
}

// If the quitting run makes 4 such calls, `when` = 2 injects into call 6. Each use costs an extra
// traced run.
RunOptions InjectedRun::Injecting(const std::string& syscall, const std::string& fault, int when) {
  return InjectingAt(syscall, fault, StartUpCalls(syscall) + when);
}

// strace counts calls from 1, so the list is reduced to newfstatat alone and a position in it
// translates directly into a call number.
int InjectedRun::LookUpCall(const std::string& input, const std::string& name, int occurrence,
                            bool heldFile) {
  const std::string log = At("lookup.trace");
  RunProgram(Dir, input, Tracer{.Calls = "newfstatat", .Log = log}.Options());
  std::vector<Call> calls = CallsOf(ReadFileBytes(log));
  std::filesystem::remove(log);
  std::erase_if(calls, [](const Call& call) { return call.Name != "newfstatat"; });
  const std::string byName = "newfstatat(AT_FDCWD, \"" + name + "\",";
  int seen = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!calls[i].Line.starts_with(byName) || ++seen < occurrence) continue;
    if (!heldFile) return static_cast<int>(i + 1);
    EXPECT_TRUE(i > 0 && calls[i - 1].Line.find(", \"\", ") != std::string::npos)
        << "no look-up of the open file before " << calls[i].Line;
    // The index i counts from 0, so it is also the number, counted from 1, of the call just
    // before: for i = 6 the name's look-up is call 7 and the held file's is call 6.
    return static_cast<int>(i);
  }
  ADD_FAILURE() << "no look-up number " << occurrence << " of " << name;
  return 0;
}

// The tracer's words go before the program's own command, and the query's arguments come last.
// Both runs use the same locale, so that they make the same calls.
RunResult InjectedRun::QueryFailing(const std::vector<std::string>& arguments, const std::string& file,
                                    const std::string& syscall, const std::string& fault, int when,
                                    bool andLater) {
  auto command = [&](std::vector<std::string> words) {
    for (const std::string& word : ProgramCommand()) words.push_back(word);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  };
  RunOptions locale;
  locale.Environment = {"LC_ALL=C.UTF-8"};
  const std::string log = At("query.trace");
  RunCommand(command(Tracer{.Calls = "openat," + syscall, .Log = log}.Prefix()), Dir, "", locale);
  const std::string lines = ReadFileBytes(log);
  std::filesystem::remove(log);
  const std::vector<Call> calls = CallsOf(lines);
  const std::string opening = "openat(AT_FDCWD, \"" + file + "\",";
  const auto opened = std::find_if(calls.begin(), calls.end(),
                                   [&](const Call& call) { return call.Line.starts_with(opening); });
  EXPECT_NE(opened, calls.end()) << "the query does not open " << file << ":\n" << lines;
  // Calls before the opening are added to `when`: with 3 of them, `when` = 2 becomes call 5 of the
  // process.
  const auto before =
      std::count_if(calls.begin(), opened, [&](const Call& call) { return call.Name == syscall; });
  // Into the calls of every thread: each thread's are counted on their own.
  const Tracer injecting{
      .Calls = syscall,
      .Threads = true,
      .Faults = {Fault(syscall, fault, static_cast<int>(before) + when, andLater ? 1 : 0)}};
  return RunCommand(command(injecting.Prefix()), Dir, "", locale);
}

// The log lies in Traces, not Dir, so the program's folder holds no file that the run did not
// make.
std::vector<FileCall> InjectedRun::Trace(const std::function<RunResult(const RunOptions&)>& run,
                                         const std::string& calls, bool wholeStrings) {
  const std::string log = Traces + "/run.trace";
  const Tracer tracer{
      .Calls = calls, .Log = log, .Paths = true, .Hex = true, .StringBytes = wholeStrings ? 1000000 : 32};
  const RunResult result = run(tracer.Options());
  EXPECT_EQ(result.ExitCode, 0) << "the traced run failed: " << result.Err;
  std::vector<FileCall> traced = systemcalls::FileCallsOf(ReadFileBytes(log), Dir);
  std::filesystem::remove(log);
  return traced;
}

// The trace is limited to the one call name, so only the file needs comparing. `seen` counts calls
// on `file`, but the result is the call's number in the whole run.
int InjectedRun::CallOn(const std::string& input, const std::string& name, const std::string& file, int k) {
  int seen = 0;
  for (const FileCall& call :
       Trace([&](const RunOptions& options) { return RunProgram(Dir, input, options); }, name)) {
    if (call.File == file && ++seen == k) return call.Number;
  }
  ADD_FAILURE() << "no call " << name << " number " << k << " on " << file;
  return 0;
}

// Compares with == inside EXPECT_TRUE, which keeps a failure from printing whole binary files.
void InjectedRun::ExpectOpenedAs(const std::string& name, const std::string& bytes) {
  RunResult open = RunProgram(Dir, Open(name) + "0\n");
  EXPECT_EQ(open.ExitCode, 0) << open.Err;
  EXPECT_TRUE(ReadFileBytes(At(name)) == bytes) << name << " is not as before the command";
  EXPECT_FALSE(FileExists(At(name + "-journal")));
}
