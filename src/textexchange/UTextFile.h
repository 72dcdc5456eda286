// Text files of the exchange format: a buffered writer and a buffered reader
// whose memory does not grow with the file. The reader can also be handed a
// source in memory, which the tests and the fuzz targets use.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "../records/URecordFile.h"
#include "../shell/UDialogue.h"

struct TextFile {
  bool Open = false;
  bool Writing = false;
  OsHandle Handle = OsNoHandle;
  InputSource Source{};   // while open for reading
  OutputSink Sink{};      // while open for writing
  bool SourceEnded = false;
  std::int64_t Position = 0;
  std::int64_t Length = 0;
  char Buffer[65536];
};

using Here = std::source_location;

// Writing. `held` is the record file the command holds open: naming it is
// refused with code 32 before anything is cut or written.
void CreateTextFile(TextFile& file, const std::string& name, const RecordFileState& held,
                    Here where = Here::current());
void WriteText(TextFile& file, std::string_view text, Here where = Here::current());
void WriteTextNumber(TextFile& file, std::uint32_t value, Here where = Here::current());
void EndTextLine(TextFile& file, Here where = Here::current());
void CloseTextFile(TextFile& file, Here where = Here::current());

// Reading. Byte 26 is the end of the text, wherever it stands.
void OpenTextFile(TextFile& file, const std::string& name, const RecordFileState& held,
                  Here where = Here::current());
void OpenTextSource(TextFile& file, InputSource source);
bool TextAtEnd(TextFile& file, Here where = Here::current());
char ReadTextChar(TextFile& file, Here where = Here::current());
std::int32_t ReadTextInteger(TextFile& file, Here where = Here::current());
void SkipTextLine(TextFile& file, Here where = Here::current());

// Reads up to the next colon, which is consumed, and keeps the first
// `capacity` characters read. Returns false when the text ended first.
// *hadContent tells whether anything but blanks and line ends was read.
bool ReadUpToColon(TextFile& file, std::size_t capacity, std::string* text, bool* hadContent,
                   Here where = Here::current());
