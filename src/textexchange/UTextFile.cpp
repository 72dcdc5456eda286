// The text-file operations.
#include "UTextFile.h"

#include <charconv>
#include <cstring>

#include "../base/UCompose.h"

namespace {

// The context is the address of the reader's own Input, set in TryOpenTextFile, so an open
// TextReader must stay at its address.
int ReadFromInput(void* context, char* buffer, std::int64_t capacity, std::int64_t* got) {
  return OsRead(*static_cast<const OsInput*>(context), buffer, capacity, got);
}

// The text is synced whole before it takes its name: what is written starts
// on its way to the disk every few megabytes, and the sync then has little
// left to wait for.
int WriteToHandle(void* context, const char* data, std::int64_t size) {
  // The context is the whole writer, not just its handle, because the two byte counts below must
  // last from one chunk to the next.
  TextWriter& file = *static_cast<TextWriter*>(context);
  const int status = OsWrite(file.Handle, data, size);
  if (status != OsOk) return status;
  file.Written += size;
  // Behind marks where the last range handed on ended. With Behind at 0 and Written at
  // OsWriteBackBytes + 100, all of those bytes are handed on and the next range starts right after
  // them.
  if (file.Written - file.Behind >= OsWriteBackBytes) {
    OsStartWriteBack(file.Handle, file.Behind, file.Written - file.Behind);
    file.Behind = file.Written;
  }
  return OsOk;
}

void RequireWriting(const TextWriter& file, const Here& where) {
  if (!file.Open) FatalIoError(ErrorNotOpenForOutput, PlaceOf(where));
}

// Closes the file's input, if it has one: a stream in memory has none.
void CloseInputOf(OsInput& input, const Here& where) {
  if (!input.IsOpen()) return;
  FailUnless(OsClose(input), where);
}

void StartReading(TextReader& file, InputSource source) {
  file.Open = true;
  // Buffer is an array member, so sizeof gives its full 262144 bytes; with a pointer it would give
  // the pointer's size.
  file.Bytes = StartReader(source, file.Buffer, sizeof(file.Buffer));
}

}  // namespace

void CreateTextFile(TextWriter& file, const std::string& name, OsHandle recordFile, Here where) {
  FailUnless(TryCreateTextFile(file, name, recordFile), where);
}

int TryCreateTextFile(TextWriter& file, const std::string& name, OsHandle recordFile) {
  OsHandle handle = OsNoHandle;
  const int status = OsCreateForWriting(name, recordFile, &handle, &file.Replacement);
  // A refused name returns before Open is set, so ExportToText can ask again and pass the same
  // writer.
  if (status != OsOk) return status;
  file.Handle = handle;
  file.Written = 0;
  file.Behind = 0;
  StartTextSink(file, OutputSink{WriteToHandle, &file, false});
  return OsOk;
}

// Handle is left as it is: for a sink in memory it must be OsNoHandle, or closing would try to put
// a file in place.
void StartTextSink(TextWriter& file, OutputSink sink) {
  file.Open = true;
  file.Bytes = StartWriter(sink, file.Buffer, sizeof(file.Buffer));
}

ByteWriter& TextBytes(TextWriter& file, Here where) {
  RequireWriting(file, where);
  return file.Bytes;
}

void WriteText(TextWriter& file, std::string_view text, Here where) {
  FailUnless(PutBytes(TextBytes(file, where), text), where);
}

void WriteTextNumber(TextWriter& file, std::uint32_t value, Here where) {
  char digits[CountDigitsLimit];
  char* end = PutCount(digits, value);
  WriteText(file, std::string_view(digits, static_cast<std::size_t>(end - digits)), where);
}

void EndTextLine(TextWriter& file, Here where) {
  WriteText(file, "\r\n", where);
}

void CloseTextFile(TextWriter& file, Here where) {
  if (!file.Open) FatalIoError(ErrorNotOpen, PlaceOf(where));
  // Pending bytes go out before the text takes its name. After SyncTextFile the handle is already
  // OsNoHandle, so the placing is not repeated.
  FailUnless(WritePending(file.Bytes), where);
  file.Open = false;
  if (file.Handle != OsNoHandle) FailUnless(OsPutInPlace(&file.Handle, &file.Replacement), where);
}

void SyncTextFile(TextWriter& file, Here where) {
  // Open stays true after the sync, which the later CloseTextFile requires.
  FailUnless(WritePending(TextBytes(file, where)), where);
  if (file.Handle == OsNoHandle) return;  // a sink in memory, or put in place
  FailUnless(OsPutInPlace(&file.Handle, &file.Replacement), where);
}

void OpenTextFile(TextReader& file, const std::string& name, OsHandle recordFile, Here where) {
  FailUnless(TryOpenTextFile(file, name, recordFile), where);
}

int TryOpenTextFile(TextReader& file, const std::string& name, OsHandle recordFile) {
  OsInput input;
  const int status = OsOpenForReading(name, recordFile, &input);
  if (status != OsOk) return status;
  // The input is copied into the reader first, since the source keeps its address and the local
  // one ends with this function.
  file.Input = input;
  StartReading(file, InputSource{ReadFromInput, &file.Input});
  return OsOk;
}

void OpenTextSource(TextReader& file, InputSource source) {
  file.Input = OsInput{};
  StartReading(file, source);
}

void CloseTextFile(TextReader& file, Here where) {
  if (!file.Open) FatalIoError(ErrorNotOpen, PlaceOf(where));
  // A second close finds Open false and ends with ErrorNotOpen (103).
  file.Open = false;
  CloseInputOf(file.Input, where);
}
