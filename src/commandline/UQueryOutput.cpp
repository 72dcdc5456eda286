// The queries' output: standard output through one buffered writer, each
// record in the shape asked for (the text listing, CSV rows or a JSON line,
// composed straight into the writer's buffer), and the error lines on
// standard error.
#include "../base/UByteWriter.h"
#include "../base/UCp1251.h"
#include "../base/UErrorTexts.h"
#include "../base/UJoin.h"
#include "../formats/UCsvWriter.h"
#include "../formats/UJsonWriter.h"
#include "../platform/UPlatform.h"
#include "../records/UStudentForm.h"
#include "UQueryLine.h"

namespace {

// Never returns, so code after a failed write does not run. A broken pipe exits with QueryOk
// whatever FailureCode holds; any other status is reported first and exits with FailureCode.
[[noreturn]] void EndForOutput(const QueryOutput& out, int code) {
  if (code == OsBrokenPipe) OsExit(QueryOk);  // the reader has gone: a quiet end
  Complain(SystemText("стандартный вывод"_cp), QueryMessage(code));
  OsExit(out.FailureCode);
}

// Turns a status into control flow: callers that get past it know the status was OsOk and need no
// check of their own.
void Written(const QueryOutput& out, int status) {
  if (status != OsOk) EndForOutput(out, status);
}

int WriteBytes(void*, const char* data, std::int64_t size) {
  return OsWriteStandardOutputBytes(data, size);
}

int WriteSystemText(void*, const char* data, std::int64_t size) {
  return OsWriteStandardOutputAsSystemText(data, size);
}

}  // namespace

// Text the program composes in Windows-1251 is converted on its way out;
// CSV and JSON are UTF-8 already.
void StartOutput(QueryOutput& out, bool systemText) {
  const OutputSink sink{systemText ? WriteSystemText : WriteBytes, nullptr, false};
  // sizeof gives the capacity only while Buffer is an array member; for a pointer it would give
  // the pointer's size.
  out.Bytes = StartWriter(sink, out.Buffer, sizeof(out.Buffer));
  out.Reader = OsStandardOutputIsTerminal() ? ListingReader::Terminal : ListingReader::File;
}

void SetOutputFailureCode(QueryOutput& out, int code) {
  out.FailureCode = code;
}

// Bytes still pending in the writer go out here, so it belongs after the last record, and a late
// write failure ends the program here.
void FinishQueryOutput(QueryOutput& out) {
  Written(out, WritePending(out.Bytes));
}

void ShowCsvHeader(QueryOutput& out, bool bom, CsvSeparator separator) {
  // Kept for the rows: ShowRecord and ComposeShown read it from here, so the header comes before
  // them.
  out.Separator = separator;
  std::string header = bom ? "\xEF\xBB\xBF" : "";
  AppendCsvHeader(header, separator);
  Written(out, PutBytes(out.Bytes, header));
}

void ShowRecord(QueryOutput& out, QueryShape shape, std::int64_t number, const StudentRecord& record) {
  switch (shape) {
    // Both shapes share the Text branch, so a record passed with either would come out as a
    // listing.
    case QueryShape::Html:  // the report's alone
    case QueryShape::Xlsx:  // written whole, never a record at a time
    case QueryShape::Text:
      Written(out, PutComposed<ListingLimit>(out.Bytes, [&](char* to) {
                return ComposeListing(to, static_cast<std::uint64_t>(number), record, CommandLineEnd,
                                      out.Reader);
              }));
      return;
    case QueryShape::Csv:
      // The template argument is the room the lambda may fill from `to`; the lambda returns the
      // end of what it wrote.
      Written(out, PutComposed<CsvRecordRoom>(out.Bytes, [&](char* to) {
                return PutCsvRows(to, number, record, out.ExamNames, out.Reader, out.Separator);
              }));
      return;
    case QueryShape::Json:
      Written(out, PutComposed<JsonRecordRoom>(out.Bytes,
                                               [&](char* to) { return PutJsonLine(to, number, record); }));
      return;
  }
}

std::size_t ShownRoom(QueryShape shape) {
  switch (shape) {
    case QueryShape::Csv: return CsvRecordRoom;
    case QueryShape::Json: return JsonRecordRoom;
    case QueryShape::Html:
    case QueryShape::Xlsx:
    case QueryShape::Text: break;
  }
  // The listing is composed in Windows-1251 first, and a byte may grow when converted, hence the
  // factor.
  return ListingLimit * OsSystemTextRoom;
}

// Writes nothing out: the text goes to `to`, which needs ShownRoom(shape) bytes, and the end is
// returned. As `out` is const, the caller supplies the exam names.
char* ComposeShown(const QueryOutput& out, char* to, QueryShape shape, std::int64_t number,
                   const StudentRecord& record, CsvExamNames& names) {
  switch (shape) {
    case QueryShape::Csv: return PutCsvRows(to, number, record, names, ListingReader::File, out.Separator);
    case QueryShape::Json: return PutJsonLine(to, number, record);
    case QueryShape::Html:
    case QueryShape::Xlsx:
    case QueryShape::Text: break;
  }
  char listing[ListingLimit];
  const char* end = ComposeListing(listing, static_cast<std::uint64_t>(number), record, CommandLineEnd,
                                   ListingReader::File);
  return OsPutCp1251AsSystemText(to, std::string_view(listing, static_cast<std::size_t>(end - listing)));
}

void AddTextLine(QueryOutput& out, std::string_view cp1251) {
  Written(out, PutBytes(out.Bytes, cp1251));
  Written(out, PutBytes(out.Bytes, "\n"));
}

void AddOutputBytes(QueryOutput& out, std::string_view bytes) {
  Written(out, PutBytes(out.Bytes, bytes));
}

// Bypasses the writer's buffer: bytes still pending there would come out after these, so
// FinishQueryOutput must run first where order matters.
void WriteOutputBytes(QueryOutput& out, std::string_view bytes) {
  Written(out, OsWriteStandardOutputBytes(bytes.data(), static_cast<std::int64_t>(bytes.size())));
}

// Only reports; unlike a failed output write, it returns and leaves the exit code to the caller.
void ReportFileError(const std::string& name, int code) {
  Complain(name, QueryMessage(code));
}
