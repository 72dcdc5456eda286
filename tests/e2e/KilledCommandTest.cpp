// Long commands killed or interrupted in the middle: an import, an export
// and a selection leave every record old or new (or the old text or the whole
// new one), and an interrupting signal waits for the change to be whole.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DialogueTexts.h"
#include "FaultRun.h"
#include "ProgramRun.h"
#include "RecordBytes.h"

namespace {

using recordbytes::SignificantOf;

constexpr std::int64_t RecordSize = recordbytes::RecordSize;

// ---- Killed in the middle ---------------------------------------------------

// Linux checks for a fatal signal between the pages of one write, so a
// SIGKILL that comes while a record that crosses a page boundary is being
// copied ends that write at the boundary: the record in flight then holds its
// new bytes up to the boundary and its old bytes (or the end of the file)
// after it. No program can keep the kernel from doing so; this is the only
// torn record allowed, and only in exactly that form.
bool IsCutAtAPage(std::string_view piece, std::int64_t start, std::string_view newBytes,
                  std::string_view oldBytes) {
  constexpr std::int64_t Page = 4096;
  for (std::int64_t boundary = (start / Page + 1) * Page; boundary < start + RecordSize; boundary += Page) {
    const auto split = static_cast<std::size_t>(boundary - start);
    if (piece.substr(0, split) != newBytes.substr(0, split)) continue;
    if (piece.size() == split) return true;
    if (oldBytes.size() == piece.size() && piece.substr(split) == oldBytes.substr(split)) return true;
  }
  return false;
}

// A file that a killed command was writing record by record from record 1 on,
// over the old bytes `before`: every record is its old or its new content,
// the new ones first; a partial piece at the end is the one it had before, or
// none.
void ExpectOldOrNew(const std::string& file, const std::string& before, std::int64_t newCount,
                    const std::function<std::string(std::int64_t)>& newRecord) {
  bool oldSeen = false;
  bool cutSeen = false;
  for (std::int64_t k = 0; k * RecordSize < static_cast<std::int64_t>(file.size()); ++k) {
    const std::int64_t start = k * RecordSize;
    const std::string_view piece = std::string_view(file).substr(static_cast<std::size_t>(start), RecordSize);
    const std::string_view old =
        start < static_cast<std::int64_t>(before.size())
            ? std::string_view(before).substr(static_cast<std::size_t>(start), RecordSize)
            : std::string_view();
    const std::string fresh = k < newCount ? newRecord(k) : std::string();
    if (!oldSeen && !cutSeen && piece.size() == RecordSize && piece == fresh) continue;
    if (piece == old && (piece.size() == RecordSize || file.size() == before.size())) {
      oldSeen = true;
      continue;
    }
    ASSERT_TRUE(!oldSeen && !cutSeen && !fresh.empty() && IsCutAtAPage(piece, start, fresh, old))
        << "record " << k + 1 << " of a file of " << file.size() << " bytes is torn";
    std::printf("note: the kill cut record %lld at a page boundary, inside the kernel's copy of one write\n",
                static_cast<long long>(k + 1));
    cutSeen = true;
  }
}

TEST_F(FaultRun, AKilledImportLeavesEveryRecordOldOrNew) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  constexpr int OldCount = 50000;
  constexpr int NewCount = 200000;
  WriteFileBytes(At("t.txt"), NewText(NewCount));
  struct Case {
    const char* Name;
    int PieceBytes;
    std::int64_t KillAt;  // once this record (0-based) has its new content
  };
  for (Case c : {Case{"while replacing records", 100, 20000}, Case{"while appending records", 0, 120000}}) {
    SCOPED_TRACE(c.Name);
    const std::string before =
        OldRecords(OldCount) + std::string(static_cast<std::size_t>(c.PieceBytes), 'p');
    WriteFileBytes(At("f"), before);
    RunOptions options;
    const std::string path = At("f");
    const std::string target = NewRecord(static_cast<int>(c.KillAt));
    options.KillWhen = [&] {
      const std::string record = RecordOnDisk(path, c.KillAt);
      return !record.empty() && SignificantOf(record) == SignificantOf(target);
    };
    RunResult run = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", options);
    if (run.Killed) {
      EXPECT_EQ(run.Signal, SIGKILL);
    } else {
      std::printf("note: the import ended (exit %d) before it could be killed\n", run.ExitCode);
    }
    ExpectOldOrNew(ReadFileBytes(path), before, NewCount,
                   [](std::int64_t k) { return NewRecord(static_cast<int>(k)); });
  }
}

// Ctrl+C, SIGTERM and SIGHUP wait while a command writes: an import or an
// export that gets one in the middle writes all it was asked to, makes it
// durable, and then ends on that signal as it would have at once, without
// saying it is done.
TEST_F(FaultRun, AnInterruptedImportOrExportFinishesThenEndsOnTheSignal) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  constexpr int OldCount = 1000;
  // Large enough that the import and the export, which move their records
  // in batches, still take long enough to be caught on a busy machine.
  constexpr int NewCount = 400000;
  WriteFileBytes(At("t.txt"), NewText(NewCount));
  const std::string path = At("f");
  // The signal must come while the change is under way: the journal of the
  // import is still there right after it was sent, or the text the export
  // writes (unnamed until it is whole) is still short of the whole text. On a busy machine the program may
  // finish first; such a try shows nothing and is made again.
  auto pending = [&](const std::string& prefix) {
    for (const std::string& name : NamesIn(Dir)) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  constexpr int Tries = 8;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(Concat("signal ", signal));
    bool caught = false;
    for (int attempt = 0; attempt < Tries && !caught; ++attempt) {
      WriteFileBytes(path, OldRecords(OldCount));
      RunOptions importing;
      importing.KillSignal = signal;
      const std::string target = NewRecord(OldCount);
      importing.KillWhen = [&] {
        const std::string record = RecordOnDisk(path, OldCount);
        return !record.empty() && SignificantOf(record) == SignificantOf(target);
      };
      importing.AfterKill = [&] { caught = pending("f-journal"); };
      RunResult import = RunProgram(Dir, Open("f") + "9\nt.txt\n0\n", importing);
      ASSERT_TRUE(import.Killed) << "the import ended before the signal could be sent";
      if (!caught) continue;
      EXPECT_EQ(import.Signal, signal);
      EXPECT_EQ(import.Out.find(Done), std::string::npos);
      const std::string imported = ReadFileBytes(path);
      ASSERT_EQ(static_cast<std::int64_t>(imported.size()), NewCount * RecordSize);
      for (std::int64_t k = 0; k < NewCount; ++k) {
        ASSERT_EQ(SignificantOf(RecordAt(imported, k)), SignificantOf(NewRecord(static_cast<int>(k))))
            << "record " << k + 1;
      }
    }
    ASSERT_TRUE(caught) << "no signal came before the import's end in " << Tries << " tries";

    std::filesystem::remove(At("all.txt"));
    RunResult whole = RunProgram(Dir, Open("f") + "8\nall.txt\n0\n");
    ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
    const auto wholeSize = static_cast<std::int64_t>(ReadFileBytes(At("all.txt")).size());
    caught = false;
    for (int attempt = 0; attempt < Tries && !caught; ++attempt) {
      WriteFileBytes(At("out.txt"), "the old text");
      RunOptions exporting;
      exporting.KillSignal = signal;
      const std::string out = At("out.txt");
      // The text being written has no name yet: the system shows it as the
      // folder's "#inode (deleted)".
      exporting.KillWhen = [&] { return LargestOpenFileIn(Dir, "#") >= (1 << 20); };
      exporting.AfterKill = [&] { caught = LargestOpenFileIn(Dir, "#") < wholeSize; };
      RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n", exporting);
      ASSERT_TRUE(run.Killed) << "the export ended before the signal could be sent";
      if (!caught) continue;
      EXPECT_EQ(run.Signal, signal);
      EXPECT_EQ(run.Out.find(Done), std::string::npos);
      EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(At("all.txt"))) << "the text is not whole";
    }
    ASSERT_TRUE(caught) << "no signal came before the export's end in " << Tries << " tries";
  }
}

TEST_F(FaultRun, AKilledExportLeavesTheOldTextOrTheWholeNewOne) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  // Large enough that the export, which reads its records in batches, still
  // takes long enough to be caught half-way on a busy machine.
  WriteFileBytes(At("f"), OldRecords(300000));
  RunResult whole = RunProgram(Dir, Open("f") + "8\nall.txt\n0\n");
  ASSERT_EQ(whole.ExitCode, 0) << whole.Err;
  const std::string newText = ReadFileBytes(At("all.txt"));
  const std::string out = At("out.txt");
  // Killed half-way through the text, then killed at random moments.
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE(Concat("attempt ", attempt));
    WriteFileBytes(out, "the old text");
    const std::vector<std::string> before = NamesIn(Dir);
    RunOptions killing;
    const std::int64_t at = (attempt + 1) * (std::int64_t{1} << 20);
    killing.KillWhen = [&] { return LargestOpenFileIn(Dir) >= at; };
    RunResult run = RunProgram(Dir, Open("f") + "8\nout.txt\n0\n", killing);
    if (attempt == 0) {
      ASSERT_TRUE(run.Killed) << "the export ended before it could be killed";
    }
    const std::string text = ReadFileBytes(out);
    EXPECT_TRUE(text == "the old text" || text == newText) << "a text of " << text.size() << " bytes";
    if (run.Killed) {
      // A kill in the moment between the text's taking its hidden name and
      // its renaming leaves that hidden file, which the next export removes
      // (TheNextExportRemovesTheHiddenFilesThatEndedProcessesLeft); nothing
      // else may stay.
      std::vector<std::string> names = NamesIn(Dir);
      std::erase_if(names, [](const std::string& name) {
        return name.starts_with(".students-") && name.ends_with(".tmp");
      });
      EXPECT_EQ(names, before);
    }
  }
}

TEST_F(FaultRun, AKilledSelectionLeavesWholeRecordsInTheResult) {
  if (TestingWindowsProgram()) GTEST_SKIP() << PosixOnly;
  constexpr int Count = 100000;
  // Every even-numbered record (0-based) is a top student.
  std::string records;
  records.reserve(static_cast<std::size_t>(Count * RecordSize));
  for (int i = 0; i < Count; ++i) {
    std::string record = OldRecord(i);
    for (std::size_t j = 0; j < 5; ++j)
      record[recordbytes::ExamOffset(1, j) + recordbytes::MarkInExam] = static_cast<char>(i % 2 == 0 ? 5 : 2);
    records += record;
  }
  WriteFileBytes(At("f"), records);
  WriteFileBytes(At("r"), OldRecords(3) + "pp");  // emptied by the selection
  RunOptions options;
  const std::string result = At("r");
  options.KillWhen = [&] { return FileSize(result) >= 10000 * RecordSize; };
  RunResult run = RunProgram(Dir, Open("f") + "7\nr\n0\n", options);
  if (run.Killed) {
    EXPECT_EQ(run.Signal, SIGKILL);
  } else {
    std::printf("note: the selection ended (exit %d) before it could be killed\n", run.ExitCode);
  }
  const std::string selected = ReadFileBytes(result);
  ASSERT_LE(static_cast<std::int64_t>(selected.size()), Count / 2 * RecordSize);
  ExpectOldOrNew(selected, "", Count / 2, [&records](std::int64_t m) { return RecordAt(records, 2 * m); });
  EXPECT_TRUE(ReadFileBytes(At("f")) == records) << "the searched file must not change";
}

}  // namespace
