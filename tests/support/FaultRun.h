// Test support for the faults from outside the program: records of a
// recognisable content (the old ones a test lays, the new ones the program
// writes), the folder each fault test runs in, and the runs under the
// system-call tracer that make one request fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ProgramRun.h"
#include "RecordBytes.h"
#include "SystemCallTracer.h"

// ---- Records with a recognisable content ------------------------------------

// "Old 0000012": a prefix and a number of seven digits.
std::string Numbered(const char* prefix, int i);

// The records a test puts into a file before the program runs.
std::string OldRecord(int i);
std::string OldRecords(int count);
// Old records whose first session is all fives: top students, whom a
// selection writes out.
std::string TopRecords(int count);

// The records the program writes: the import of NewText, or the entry form of
// AddInput; both give the exam names as the text and the form spell them.
std::string NewRecord(int i);
std::string NewText(int count);
// Menu 3 and the whole entry form for AddedRecord(i), the same record that
// the import of NewText gives.
std::string AddInput(int i);
std::string AddedRecord(int i);

std::string RecordAt(std::string_view file, std::int64_t index);
// One record of a file, read without reading the whole file (which may be
// huge, or being written by the program at this moment); empty when the file
// does not reach that far.
std::string RecordOnDisk(const std::string& path, std::int64_t index);

// ---- Runs and reports -------------------------------------------------------

// The menu's input that opens the record file `name`.
std::string Open(const std::string& name);

// Strace's system call names, the file-size limit with its EFBIG, and SIGKILL
// sent to the process itself belong to the POSIX program; a Windows program
// runs under a launcher that none of them reaches alike.
constexpr const char* PosixOnly = "this fault is made for the POSIX program only";

struct FaultRun : ::testing::Test {
  std::string Dir = MakeScratchDir();
  ~FaultRun() override { RemoveTree(Dir); }
  std::string At(const std::string& name) const { return Dir + "/" + name; }
};

// Runs the program under strace, making the `when`-th call of `syscall` by
// the program fail as `fault` says (error=EIO, retval=0, ...).
struct InjectedRun : FaultRun {
  void SetUp() override;

  // The loader and the runtime make calls of their own (the loader reads
  // libraries with pread64) before the program's first one; the injection
  // counts past them.
  int StartUpCalls(const std::string& syscall);

  // Injects into exactly the `call`-th call of `syscall`, counted from the
  // process's first (start-up included).
  static RunOptions InjectingAt(const std::string& syscall, const std::string& fault, int call);

  // Injects into the `when`-th call of `syscall` that the program makes past
  // its start-up.
  RunOptions Injecting(const std::string& syscall, const std::string& fault, int when);

  // In a traced run of `input`, the number of the newfstatat call that looks
  // `name` up for the `occurrence`-th time; with `heldFile`, of the call just
  // before it, which looks up the open record file the name is compared with.
  // 0 when the run has no such call.
  int LookUpCall(const std::string& input, const std::string& name, int occurrence, bool heldFile);

  // Runs a query (in a UTF-8 locale) with `fault` injected into the
  // `when`-th call of `syscall` that it makes once it has opened `file`
  // (`andLater`: and into every call after it).
  RunResult QueryFailing(const std::vector<std::string>& arguments, const std::string& file,
                         const std::string& syscall, const std::string& fault, int when,
                         bool andLater = false);

  // The calls of a run that write, sync, cut, reserve, remove or rename,
  // traced by strace with the file each works on.
  static constexpr const char* ChangingCalls =
      "pwrite64,write,ftruncate,fallocate,fdatasync,fsync,unlink,rename,linkat";

  // Runs `run` (a run of the program given its options) under strace and
  // returns the calls that `calls` names, in order; `wholeStrings` keeps the
  // whole of every string written (to look for a line of the dialogue).
  std::vector<systemcalls::FileCall> Trace(const std::function<RunResult(const RunOptions&)>& run,
                                           const std::string& calls = ChangingCalls,
                                           bool wholeStrings = false);

  // The number (as the injection counts) of the `k`-th call `name` on `file`
  // in a traced run of the menu with `input`.
  int CallOn(const std::string& input, const std::string& name, const std::string& file, int k);

  // The next opening of the record file `name` by the menu puts right what a
  // failed command left: the file is then `bytes`, and no journal is left.
  void ExpectOpenedAs(const std::string& name, const std::string& bytes);

  // A folder of its own for the traces, so that they are no files of the run.
  std::string Traces = MakeScratchDir();
  ~InjectedRun() override { RemoveTree(Traces); }
};
