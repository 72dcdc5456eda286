// The load: the whole input is read and checked first, each checked record
// kept in a scratch record file beside FILE, and FILE is written only when
// the input had no problem at all.
#include "ULoad.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "../dialogue/UCp1251.h"
#include "../dialogue/UErrorTexts.h"
#include "../platform/UPlatform.h"
#include "../records/URecordFile.h"
#include "../records/UTypes.h"
#include "UJoin.h"
#include "UQueries.h"
#include "formats/ULoadFormats.h"

namespace {

// The problems shown one by one; the others are counted.
constexpr std::int64_t ShownProblems = 20;

// The checked records go to the scratch file this many at a time: it is the
// load's own file, which nothing else reads, and a request a record would
// cost more than the reading of the input.
constexpr std::int64_t ScratchPiece = 64;

struct LoadRun {
  std::string FileName;   // as the command line gave it
  std::string InputName;  // as messages show it, in the system's encoding
  bool FromStandardInput = true;
  bool Append = false;
  LoadFormat Format = LoadFormat::Detect;
  OsHandle Input = OsNoHandle;
  OsHandle File = OsNoHandle;  // FILE, when it exists
  OsHandle Scratch = OsNoHandle;
  std::int64_t Records = 0;  // checked, in the scratch file or held for it
  std::int64_t Problems = 0;
  int ScratchStatus = OsOk;  // the first failure to keep a record
  std::int64_t Held = 0;     // records not yet in the scratch file
  StudentRecord Piece[ScratchPiece];
  // The input's first bytes, read before the scratch file is made so that
  // an empty input is refused; the reader gets them first.
  char First[4096];
  std::int64_t FirstSize = 0;
  std::int64_t FirstTaken = 0;
};

// The input is read exactly as it comes, standard input too: a load reads
// UTF-8, never the console's conversion.
int ReadInput(void* context, char* buffer, std::int64_t capacity, std::int64_t* got) {
  LoadRun& run = *static_cast<LoadRun*>(context);
  if (run.FirstTaken < run.FirstSize) {
    *got = std::min(capacity, run.FirstSize - run.FirstTaken);
    std::copy_n(run.First + run.FirstTaken, *got, buffer);
    run.FirstTaken += *got;
    return OsOk;
  }
  return OsRead(run.Input, buffer, capacity, got);
}

// Whether the input is FILE itself under some name of it, or standard input
// redirected from it: loading it would write over the text being read. Files
// are told apart by their identity, never by their spelling. Only a file on a
// disk can be FILE; a pipe or a terminal is not asked. Standard input is the
// caller's opening of its file, which not every system can tell the identity
// of (Wine gives none for an inherited handle): there it is read unasked.
// false after a failure was reported.
bool InputIsNotFile(const LoadRun& run) {
  if (run.File == OsNoHandle) return true;
  bool seekable = false;
  std::uint64_t inputVolume = 0;
  std::uint64_t inputIndex = 0;
  int status = OsCanSeek(run.Input, &seekable);
  if (status == OsOk && !seekable) return true;
  if (status == OsOk) status = OsFileIdentity(run.Input, &inputVolume, &inputIndex);
  if (status != OsOk && run.FromStandardInput) return true;
  if (status != OsOk) {
    Complain(run.InputName, QueryMessage(status));
    return false;
  }
  std::uint64_t fileVolume = 0;
  std::uint64_t fileIndex = 0;
  status = OsFileIdentity(run.File, &fileVolume, &fileIndex);
  if (status != OsOk) {
    Complain(run.FileName, QueryMessage(status));
    return false;
  }
  if (inputVolume != fileVolume || inputIndex != fileIndex) return true;
  Complain(run.InputName, "ВВОД — это сам ФАЙЛ, ничего не загружено"_cp);
  return false;
}

// Writes the held records after those in the scratch file.
void WriteHeld(LoadRun& run) {
  if (run.Held == 0 || run.ScratchStatus != OsOk) return;
  const auto size = static_cast<std::int64_t>(RecordSize) * run.Held;
  std::int64_t done = 0;
  int status = OsWriteAt(run.Scratch, (run.Records - run.Held) * static_cast<std::int64_t>(RecordSize),
                         run.Piece, size, &done);
  if (status == OsOk && done != size) status = OsDiskFull;
  run.ScratchStatus = status;
  run.Held = 0;
}

// Once the input has a problem nothing will be written: the records after
// it are only checked.
void KeepRecord(void* context, const StudentRecord& record) {
  LoadRun& run = *static_cast<LoadRun*>(context);
  if (run.Problems > 0 || run.ScratchStatus != OsOk) return;
  run.Piece[run.Held++] = record;
  ++run.Records;
  if (run.Held == ScratchPiece) WriteHeld(run);
}

// "students: INPUT:LINE: message".
void ShowProblem(void* context, std::int64_t line, std::string_view message) {
  LoadRun& run = *static_cast<LoadRun*>(context);
  if (++run.Problems > ShownProblems) return;
  Complain(run.InputName + ":" + std::to_string(line), message);
}

// Reads and checks the whole input into the scratch file; false after the
// problems or the failure were reported.
bool ReadCheckedRecords(LoadRun& run) {
  const int opened =
      run.FromStandardInput ? OsOpenStandardInput(&run.Input) : OsOpenReadOnly(run.InputName, &run.Input);
  if (opened != OsOk) {
    Complain(run.InputName, QueryMessage(opened));
    return false;
  }
  // An existing FILE that cannot take the records refuses before the input
  // is read; a missing one is created only once the input had no problem.
  const int target = OsOpenLoadTarget(run.FileName, false, &run.File);
  if (target != OsOk && target != OsFileNotFound) {
    Complain(run.FileName, QueryMessage(target));
    return false;
  }
  if (!InputIsNotFile(run)) return false;
  // No byte at all is what a failed command before a pipe or a redirection
  // leaves, never a listing (list --csv always writes its header): it would
  // empty FILE. JSON Lines alone, when asked for, hold no records in nothing.
  const int first = OsRead(run.Input, run.First, sizeof run.First, &run.FirstSize);
  if (first != OsOk) {
    Complain(run.InputName, QueryMessage(first));
    return false;
  }
  if (run.FirstSize == 0 && run.Format != LoadFormat::Json) {
    Complain(run.InputName, "пустой ввод, ничего не загружено"_cp);
    return false;
  }
  const int scratch = OsOpenScratchBeside(run.FileName, &run.Scratch);
  if (scratch != OsOk) {
    Complain(run.FileName, QueryMessage(scratch));
    return false;
  }
  const int status =
      ReadLoadInput(InputSource{ReadInput, &run}, run.Format, LoadSink{KeepRecord, ShowProblem, &run});
  if (status != OsOk) {
    Complain(run.InputName, QueryMessage(status));
    return false;
  }
  if (run.Problems > ShownProblems)
    Complain(run.InputName, Join("ещё ошибок: "_cp, run.Problems - ShownProblems));
  if (run.Problems > 0) return false;
  WriteHeld(run);
  if (run.ScratchStatus != OsOk) {
    Complain(run.FileName, QueryMessage(run.ScratchStatus));
    return false;
  }
  return true;
}

// The most records a record file may hold: the most a record number names.
constexpr std::int64_t MostRecords = 2147483647;

// Copies the checked records from the scratch file into FILE from record
// `first` on, one request a record as every record file is written; false
// with the failure in *status.
bool CopyRecords(LoadRun& run, std::int64_t first, int* status) {
  const auto size = static_cast<std::int64_t>(RecordSize);
  for (std::int64_t from = 0; from < run.Records; from += ScratchPiece) {
    const std::int64_t count = std::min(ScratchPiece, run.Records - from);
    std::int64_t done = 0;
    *status = OsReadAt(run.Scratch, from * size, run.Piece, count * size, &done);
    if (*status == OsOk && done != count * size) *status = ErrorReadBeyondEnd;
    for (std::int64_t i = 0; i < count && *status == OsOk; ++i) {
      *status = OsWriteAt(run.File, (first + from + i) * size, &run.Piece[i], size, &done);
      if (*status == OsOk && done != size) *status = OsDiskFull;
    }
    if (*status != OsOk) return false;
  }
  return true;
}

// The writing, once the lock is had and the interrupts held: FILE's records
// become the loaded ones, or are followed by them, room reserved first and
// the whole synced last. Returns OsOk or the first failure; a failure before
// the first write leaves FILE as it was.
int WriteUnderLock(LoadRun& run, bool created, bool* written) {
  const auto size = static_cast<std::int64_t>(RecordSize);
  std::int64_t bytes = 0;
  int status = OsFileSize(run.File, &bytes);
  if (status != OsOk) return status;
  // --append starts at a record boundary: a trailing piece shorter than a
  // record is written over.
  const std::int64_t first = run.Append ? bytes / size : 0;
  if (first + run.Records > MostRecords) return OsFileTooLarge;
  const std::int64_t end = (first + run.Records) * size;
  status = OsReserve(run.File, end);
  if (status != OsOk) return status;
  *written = run.Records > 0;
  if (!CopyRecords(run, first, &status)) return status;
  if (!run.Append && bytes > end) {
    *written = true;
    status = OsSetFileSize(run.File, end);
    if (status != OsOk) return status;
  }
  status = OsSyncFile(run.File);
  if (status == OsOk && created) status = OsSyncFolderOfSystemName(run.FileName);
  return status;
}

// FILE is created now when it was missing, and its exclusive lock taken, the
// lock the menu's commands take: another copy's command waits for the load,
// and its next command sees the loaded records. Ctrl+C and the like wait
// from the lock to the sync. false after the failure was reported; FILE is
// removed again when the load created it and wrote nothing into it.
bool WriteLoaded(LoadRun& run) {
  bool created = false;
  int status = OsOk;
  if (run.File == OsNoHandle) {
    status = OsOpenLoadTarget(run.FileName, true, &run.File);
    created = status == OsOk;
    // Made by another program meanwhile: it is written like any FILE.
    if (status == OsFileExists) status = OsOpenLoadTarget(run.FileName, false, &run.File);
  }
  if (status == OsOk) status = LockRecordFile(run.File, true);
  bool written = false;
  if (status == OsOk) {
    OsHoldInterrupts();
    status = WriteUnderLock(run, created, &written);
    OsReleaseInterrupts();
  }
  if (status != OsOk && created && !written) (void)OsRemoveFile(run.FileName);
  if (status != OsOk) Complain(run.FileName, QueryMessage(status));
  return status == OsOk;
}

}  // namespace

int RunLoad(const LoadRequest& request) {
  LoadRun run;
  run.FileName = request.FileName;
  run.FromStandardInput = request.InputName == nullptr || *request.InputName == "-";
  run.InputName = run.FromStandardInput ? SystemText("стандартный ввод"_cp) : *request.InputName;
  run.Format = request.Format;
  run.Append = request.Append;
  const bool checked = ReadCheckedRecords(run);
  if (run.Input != OsNoHandle) (void)OsClose(run.Input);
  if (!checked) {
    if (run.Scratch != OsNoHandle) (void)OsClose(run.Scratch);
    if (run.File != OsNoHandle) (void)OsClose(run.File);
    return QueryFailed;
  }
  const bool stored = WriteLoaded(run);
  (void)OsClose(run.Scratch);
  // Closing gives the lock back.
  if (run.File != OsNoHandle && OsClose(run.File) != OsOk && stored) {
    Complain(run.FileName, QueryMessage(ErrorCloseFailed));
    return QueryFailed;
  }
  return stored ? QueryOk : QueryFailed;
}
