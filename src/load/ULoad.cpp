// The load: the whole input is read and checked first, each checked record
// kept in a scratch record file beside FILE, and FILE is written only when
// the input had no problem at all.
#include "ULoad.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "../base/UComplain.h"
#include "../base/UCp1251.h"
#include "../base/UErrorTexts.h"
#include "../base/UJoin.h"
#include "../dialogue/UProgress.h"
#include "../formats/ULoadFormats.h"
#include "../platform/UPlatform.h"
#include "../records/UJournal.h"
#include "../records/URecordStore.h"
#include "../records/UTypes.h"

namespace {

// The problems shown one by one; the others are counted.
constexpr std::int64_t ShownProblems = 20;

struct LoadRun {
  std::string FileName;   // as the command line gave it
  std::string InputName;  // as messages show it, in the system's encoding
  bool FromStandardInput = true;
  bool Append = false;
  LoadFormat Format = LoadFormat::Detect;
  OsInput Input;     // the load's input, never a record file
  RecordStore File;  // FILE, when it exists
  RecordStore Scratch;
  std::int64_t Records = 0;  // checked, in the scratch file or pending for it
  std::int64_t Problems = 0;
  int ScratchStatus = OsOk;  // the first failure to keep a record
  // The checked records go to the scratch file a batch at a time: a request
  // a record would cost more than the reading of the input.
  BatchWriter ToScratch;
  // The input's first bytes, read before the scratch file is made so that
  // an empty input is refused; the reader gets them first.
  char First[4096];
  std::int64_t FirstSize = 0;
  std::int64_t FirstTaken = 0;
  // An input that is a file on a disk: where its first byte lies in it.
  bool Seekable = false;
  std::int64_t Start = 0;
  // At a terminal, standard error says how far the load has come: the
  // records checked, then the copy of FILE's old records to its journal and
  // the writing of the new ones.
  Progress Shown;
  std::int64_t Checked = 0;
  bool Copying = false;
  StoreStep Step = StoreStep::Journal;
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

// An input that is a file on a disk is also read at places of its own, by
// the threads that read it at once.
int ReadInputAt(void* context, std::int64_t offset, char* buffer, std::int64_t size, std::int64_t* got) {
  const LoadRun& run = *static_cast<const LoadRun*>(context);
  return OsReadAt(run.Input, run.Start + offset, buffer, size, got);
}

int MoveInputTo(void* context, std::int64_t offset) {
  LoadRun& run = *static_cast<LoadRun*>(context);
  run.FirstTaken = run.FirstSize;
  return OsMoveTo(run.Input, run.Start + offset);
}

// Whether the input is FILE itself under some name of it, or standard input
// redirected from it: loading it would write over the text being read. Files
// are told apart by their identity, never by their spelling. Only a file on a
// disk can be FILE; a pipe or a terminal is not asked. Standard input is the
// caller's opening of its file, which not every system can tell the identity
// of (Wine gives none for an inherited handle): there it is read unasked.
// false after a failure was reported.
bool InputIsNotFile(const LoadRun& run) {
  if (run.File.Handle == OsNoHandle) return true;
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
  status = OsFileIdentity(run.File.Handle, &fileVolume, &fileIndex);
  if (status != OsOk) {
    Complain(run.FileName, QueryMessage(status));
    return false;
  }
  if (inputVolume != fileVolume || inputIndex != fileIndex) return true;
  Complain(run.InputName, "ВВОД — это сам ФАЙЛ, ничего не загружено"_cp);
  return false;
}

// Once the input has a problem nothing will be written: the records after
// it are only checked.
void KeepRecord(void* context, const StudentRecord& record) {
  LoadRun& run = *static_cast<LoadRun*>(context);
  StepProgress(run.Shown, ++run.Checked);
  if (run.Problems > 0 || run.ScratchStatus != OsOk) return;
  ++run.Records;
  run.ScratchStatus = PutInBatch(run.ToScratch, record);
}

void KeepRecords(void* context, const StudentRecord* records, std::int64_t count) {
  LoadRun& run = *static_cast<LoadRun*>(context);
  run.Checked += count;
  StepProgress(run.Shown, run.Checked);
  if (run.Problems > 0 || run.ScratchStatus != OsOk) return;
  run.Records += count;
  run.ScratchStatus = PutManyInBatch(run.ToScratch, records, count);
}

// "students: INPUT:LINE: message".
void ShowProblem(void* context, std::int64_t line, std::string_view message) {
  LoadRun& run = *static_cast<LoadRun*>(context);
  if (++run.Problems > ShownProblems) return;
  HideProgress(run.Shown);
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
  // What a command that did not finish left behind is put right first.
  int target = OpenStore(run.File, run.FileName, StoreOpening::LoadTarget);
  if (target == OsAccessDenied) {
    // A FILE that this run may not write, with a whole journal beside it,
    // is told as such: its records on disk are not the file's.
    RecordReader reader;
    const int read = OpenReader(reader, run.FileName, false);
    if (read == ErrorUnfinishedChange || read == ErrorForeignJournal) {
      target = read;
      run.File.Refusal = reader.Store.Refusal;
    }
    CloseReader(reader);
  }
  if (target != OsOk && target != OsFileNotFound) {
    Complain(run.FileName, StoreMessage(run.File, target));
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
  std::int64_t place = 0;
  if (OsCanSeek(run.Input, &run.Seekable) != OsOk || OsPlaceOf(run.Input, &place) != OsOk)
    run.Seekable = false;
  run.Start = place - run.FirstSize;
  const int scratch = OpenScratchStore(run.Scratch, run.FileName);
  if (scratch != OsOk) {
    Complain(run.FileName, QueryMessage(scratch));
    return false;
  }
  // Records the disk took only in part: it is full.
  StartWriting(run.ToScratch, run.Scratch, 0, OsDiskFull);
  // A scratch file that becomes FILE (a missing one) is synced whole at the
  // end: what the disk has taken by then need not be waited for. One whose
  // records are copied into an existing FILE is never synced, and goes
  // with its last opening: sending it to the disk would only take the
  // disk's time from FILE's journal and writing.
  run.ToScratch.WriteBehind = run.File.Handle == OsNoHandle;
  InputAt at;
  if (run.Seekable) at = InputAt{ReadInputAt, MoveInputTo, &run};
  StartProgress(run.Shown, "Загрузка, проверка"_cp, CountedAsTheyCome, ProgressFor::CommandLine);
  const int status =
      ReadLoadInput(InputSource{ReadInput, &run}, run.Format,
                    LoadSink{KeepRecord, ShowProblem, &run, KeepRecords}, DefaultLoadThreads(), at);
  // The progress goes on into the writing, unless the load ends here.
  if (status != OsOk || run.Problems > 0) EndProgress(run.Shown);
  if (status != OsOk) {
    Complain(run.InputName, QueryMessage(status));
    return false;
  }
  if (run.Problems > ShownProblems)
    Complain(run.InputName, Join("ещё ошибок: "_cp, run.Problems - ShownProblems));
  if (run.Problems > 0) return false;
  if (run.ScratchStatus == OsOk) run.ScratchStatus = FinishWriting(run.ToScratch);
  // Its room is given back before the copy into FILE takes a batch of its
  // own: the load's peak memory holds one batch, not two.
  run.ToScratch = BatchWriter{};
  if (run.ScratchStatus != OsOk) {
    EndProgress(run.Shown);
    Complain(run.FileName, QueryMessage(run.ScratchStatus));
    return false;
  }
  return true;
}

// The store's long copies, each a part of the load's progress of its own.
void ShowCopy(void* context, StoreStep step, std::int64_t done, std::int64_t total) {
  LoadRun& run = *static_cast<LoadRun*>(context);
  if (!run.Copying || run.Step != step)
    ContinueProgress(run.Shown,
                     step == StoreStep::Journal ? "Загрузка, копия старых"_cp : "Загрузка, запись"_cp, total);
  run.Copying = true;
  run.Step = step;
  StepProgress(run.Shown, done);
}

// FILE is created now when it was missing, and its exclusive lock taken, the
// lock the menu's commands take: another copy's command waits for the load,
// and its next command sees the loaded records. Ctrl+C and the like wait
// from the lock to the commit. false after the failure was reported: FILE is
// then as it was (its journal played back at once), and a FILE that the
// load created is removed before any signal may end the run.
bool WriteLoaded(LoadRun& run) {
  bool created = false;
  int status = OsOk;
  if (run.File.Handle == OsNoHandle) {
    // A missing FILE is the scratch file itself, when the system can give
    // it the name: nothing to copy, and nobody sees it before it is whole.
    bool named = false;
    status = StoreNameScratch(run.Scratch, run.FileName, &named);
    if (named || status != OsOk) {
      EndProgress(run.Shown);
      // A failure before the naming leaves no FILE; after it, the records loaded.
      if (status != OsOk) Complain(run.FileName, StoreMessage(run.Scratch, status));
      return status == OsOk;
    }
  }
  if (run.File.Handle == OsNoHandle) {
    status = OpenStore(run.File, run.FileName, StoreOpening::NewLoadTarget);
    created = status == OsOk;
    // Made by another program meanwhile: it is written like any FILE.
    if (status == OsFileExists) status = OpenStore(run.File, run.FileName, StoreOpening::LoadTarget);
  }
  if (status == OsOk) status = StoreBeginChange(run.File);
  if (status == OsOk) {
    run.File.Progress = StoreProgress{ShowCopy, &run};
    status = StoreCopyRecords(run.File, run.Scratch, run.Records, run.Append);
    run.File.Progress = StoreProgress{};
    // A failure after the commit (the folder's sync) leaves the records
    // loaded; any earlier one leaves FILE as it was, or not there.
    if (status != OsOk && created && !StoreCommitted(run.File)) {
      StoreDiscardCreated(run.File);
    } else if (status != OsOk && !StoreCommitted(run.File)) {
      (void)StoreRollBack(run.File);
    }
    StoreReleaseSignals(run.File);
  } else if (created) {
    StoreDiscardCreated(run.File);
  }
  EndProgress(run.Shown);
  if (status != OsOk) Complain(run.FileName, StoreMessage(run.File, status));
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
  if (run.Input.IsOpen()) (void)OsClose(run.Input);
  if (!checked) {
    if (run.Scratch.Handle != OsNoHandle) (void)CloseStore(run.Scratch);
    if (run.File.Handle != OsNoHandle) (void)CloseStore(run.File);
    return QueryFailed;
  }
  const bool stored = WriteLoaded(run);
  (void)CloseStore(run.Scratch);
  // Closing gives the lock back.
  if (run.File.Handle != OsNoHandle && CloseStore(run.File) != OsOk && stored) {
    Complain(run.FileName, QueryMessage(ErrorCloseFailed));
    return QueryFailed;
  }
  return stored ? QueryOk : QueryFailed;
}
