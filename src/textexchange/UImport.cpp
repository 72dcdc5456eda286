// The text import, all or nothing: the text is read through once to check it
// (every record parsed as it will be imported, and counted), room for the
// records is made on the disk, and only then are they written, in place from
// the record file's first record on; the file is never shortened.
#include "UImport.h"

#include "../base/UCp1251.h"
#include "../dialogue/UAsk.h"
#include "../dialogue/UConsole.h"
#include "../dialogue/UProgress.h"
#include "../dialogue/UShow.h"
#include "../records/UFileNames.h"
#include "UTextScan.h"

// Reads the text to its end as the import reads it, writing nothing: a number
// the import could not read ends the program here, before any record is
// written. Its records are not known before, its share of the text is. The
// parts of a text on a disk are counted on the work pipeline first; the one
// thread reads on from where they stop.
TextCheck CheckImportText(TextReader& text, const TextParts& parts) {
  TextCheck check;
  StudentRecord scratch{};
  Progress progress;
  const std::int64_t size = TextSizeOf(text);
  StartProgress(progress, "Проверка"_cp, CountedAsTheyCome, ProgressFor::Menu, size);
  const PartsCounted counted =
      CountRecordsInParts(text, size, parts, [&progress](std::int64_t records, std::int64_t place) {
        if (ProgressDue(progress, records)) LookAtProgress(progress, records, place);
      });
  if (counted.Read) MoveTextTo(text, counted.Place);
  check.Records = counted.Records;
  while (!TextAtEnd(text)) {
    bool hadContent = false;
    if (!ReadRecordText(text, scratch, &hadContent)) {
      check.DroppedContent = hadContent;
      break;
    }
    ++check.Records;
    if (ProgressDue(progress, check.Records)) LookAtProgress(progress, check.Records, TextBytesUsed(text));
  }
  EndProgress(progress);
  return check;
}

bool ReadRecordText(TextReader& text, StudentRecord& record, bool* hadContent) {
  *hadContent = false;
  if (!ReadFieldUpToColon(text, record.FullName, hadContent)) return false;
  // Past the name's colon the record has begun: a text that ends before one
  // of its numbers is a record cut short (as an export cut on a full disk
  // leaves it), not one whose numbers are 0.
  *hadContent = true;
  if (TextEndsBeforeNumber(text)) return false;
  record.Course = static_cast<std::uint8_t>(ReadTextInteger(text));
  if (TextEndsBeforeNumber(text)) return false;
  record.Group = static_cast<std::uint8_t>(ReadTextInteger(text));
  SkipTextLine(text);
  // A course above 5 still reads no more session lines than the record holds.
  const int sessions = MeaningfulSessions(record);
  for (int s = 0; s < sessions; ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      ExamResult& exam = record.Sessions[s].Exams[j];
      // The export writes one blank after each mark, and the reading of the
      // mark leaves it: it separates the exams and is no part of the name.
      if (j > 0) SkipTextBlank(text);
      if (!ReadFieldUpToColon(text, exam.ExamName, hadContent)) return false;
      if (TextEndsBeforeNumber(text)) return false;
      exam.Mark = static_cast<std::uint8_t>(ReadTextInteger(text));
    }
    SkipTextLine(text);
  }
  return true;
}

void ImportFromText(RecordFileState& RecordFile, std::string& /*CurrentFileName*/) {
  OpenExisting(RecordFile);
  ShowPrompt("Введите имя текстового файла, из которого надо загрузить: "_cp);
  TextReader text;
  for (;;) {
    std::string name = AskLine(InputKind::FileName);
    if (name.empty()) {
      ShowLine("Имя файла пусто"_cp);
      return;
    }
    const bool person = AnswersAtTerminal();
    bool exists = false;
    if (!person) {
      exists = NameExists(name);
    } else if (const int status = TryNameExists(name, &exists); status != OsOk) {
      ShowNameRefused(status);
      ShowPromptAgain();
      continue;
    }
    if (!exists) {
      // A person's slip is said and the name asked again.
      if (!person) {
        ShowLine("Такого файла не существует!"_cp);
        return;
      }
      RefuseAnswer("Такого файла не существует!"_cp);
      continue;
    }
    if (!person) {
      OpenTextFile(text, name, OpenHandleOf(RecordFile));
      break;
    }
    const int status = TryOpenTextFile(text, name, OpenHandleOf(RecordFile));
    if (status == OsOk) break;
    ShowNameRefused(status);
    ShowPromptAgain();
  }
  // The text is read twice; one that cannot be (a pipe, a FIFO) is refused
  // now, before anything is read from it.
  RewindTextFile(text);
  ShowPrompt("Текстовый файл открыт, обработка... "_cp);
  const TextCheck check = CheckImportText(text, DefaultTextParts());
  RewindTextFile(text);
  // Other copies of this program wait until the import has written its
  // records; a file too large for record numbers, or one that the text would
  // make so, is refused first, and so is a disk without room for the records.
  BeginWriting(RecordFile, 0);
  const std::int64_t present = RecordCount(RecordFile);
  if (check.Records > present) RequireRoom(RecordFile, check.Records - present);
  // The records the text overwrites are kept until it is all written; the
  // room is asked for once the journal has taken its own.
  DeclareChangeShowing(RecordFile, "Импорт, копия старых"_cp, {{ChangeKind::Overwrite, 0, check.Records}});
  ReserveRecords(RecordFile, check.Records);
  StudentRecord buffer{};
  BatchWriter records;
  StartWritingThrough(RecordFile, records);
  Progress progress;
  StartProgress(progress, "Импорт"_cp, check.Records);
  // A text on a disk is read in parts on the work pipeline as far as they
  // go, its records written between the rounds of parts; the one thread
  // reads on from there.
  std::int64_t k = 0;
  const PartsCounted written = ReadRecordsInParts(text, TextSizeOf(text), DefaultTextParts(), check.Records,
                                                  buffer, [&](const StudentRecord& record) {
                                                    PutThrough(records, record);
                                                    StepProgress(progress, ++k);
                                                  });
  if (written.Read) MoveTextTo(text, written.Place);
  for (; k < check.Records && !TextAtEnd(text); ++k) {
    bool hadContent = false;
    // The text reads as it did in the check, unless another program has
    // changed it since.
    if (!ReadRecordText(text, buffer, &hadContent)) break;
    PutThrough(records, buffer);
    StepProgress(progress, k + 1);
  }
  FinishWritingThrough(RecordFile, records);
  EndWriting(RecordFile);
  EndProgress(progress);
  ShowLine("Выполнено!"_cp);
  if (check.DroppedContent) {
    ShowLine("Внимание: последняя запись текста не закончена и не загружена."_cp);
  }
  CloseTextFile(text);
  CloseFile(RecordFile);
}
