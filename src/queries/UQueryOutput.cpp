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

// Output pending in memory and written in large chunks. Text shapes hold
// Windows-1251 bytes and their sink converts them; CSV and JSON hold UTF-8
// and compose each record straight into the buffer.
constexpr std::size_t OutputBufferSize = std::size_t{1} << 18;

struct QueryOutput {
  ByteWriter Bytes;
  ListingReader Reader;  // a terminal gets no byte of a name that could drive it
  CsvExamNames ExamNames{};
  CsvSeparator Separator = CsvSeparator::Comma;  // of the CSV shown, for every thread that composes it
  int FailureCode = QueryFailed;  // the exit code when standard output fails: find's is its own
  char Buffer[OutputBufferSize];
};

QueryOutput Output;

[[noreturn]] void EndForOutput(int code) {
  if (code == OsBrokenPipe) OsExit(QueryOk);  // the reader has gone: a quiet end
  Complain(SystemText("стандартный вывод"_cp), QueryMessage(code));
  OsExit(Output.FailureCode);
}

void Written(int status) {
  if (status != OsOk) EndForOutput(status);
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
void StartOutput(bool systemText) {
  const OutputSink sink{systemText ? WriteSystemText : WriteBytes, nullptr, false};
  Output.Bytes = StartWriter(sink, Output.Buffer, sizeof(Output.Buffer));
  Output.Reader = OsStandardOutputIsTerminal() ? ListingReader::Terminal : ListingReader::File;
}

void SetOutputFailureCode(int code) {
  Output.FailureCode = code;
}

void FinishQueryOutput() {
  Written(WritePending(Output.Bytes));
}

void ShowCsvHeader(bool bom, CsvSeparator separator) {
  Output.Separator = separator;
  std::string header = bom ? "\xEF\xBB\xBF" : "";
  AppendCsvHeader(header, separator);
  Written(PutBytes(Output.Bytes, header));
}

void ShowRecord(QueryShape shape, std::int64_t number, const StudentRecord& record) {
  switch (shape) {
    case QueryShape::Html:  // the report's alone
    case QueryShape::Xlsx:  // written whole, never a record at a time
    case QueryShape::Text:
      Written(PutComposed<ListingLimit>(Output.Bytes, [&](char* to) {
        return ComposeListing(to, static_cast<std::uint64_t>(number), record, CommandLineEnd, Output.Reader);
      }));
      return;
    case QueryShape::Csv:
      Written(PutComposed<CsvRecordRoom>(Output.Bytes, [&](char* to) {
        return PutCsvRows(to, number, record, Output.ExamNames, Output.Reader, Output.Separator);
      }));
      return;
    case QueryShape::Json:
      Written(PutComposed<JsonRecordRoom>(Output.Bytes,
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
  return ListingLimit * OsSystemTextRoom;
}

char* ComposeShown(char* to, QueryShape shape, std::int64_t number, const StudentRecord& record,
                   CsvExamNames& names) {
  switch (shape) {
    case QueryShape::Csv: return PutCsvRows(to, number, record, names, ListingReader::File, Output.Separator);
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

void AddTextLine(std::string_view cp1251) {
  Written(PutBytes(Output.Bytes, cp1251));
  Written(PutBytes(Output.Bytes, "\n"));
}

void AddOutputBytes(std::string_view bytes) {
  Written(PutBytes(Output.Bytes, bytes));
}

void WriteOutputBytes(std::string_view bytes) {
  Written(OsWriteStandardOutputBytes(bytes.data(), static_cast<std::int64_t>(bytes.size())));
}

void ReportFileError(const std::string& name, int code) {
  Complain(name, QueryMessage(code));
}
