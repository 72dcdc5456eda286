// Text files of the exchange format: a buffered writer and a buffered reader
// whose memory does not grow with the file. Either can also be handed a
// stream in memory, which the tests and the fuzz targets use. How the
// readers look at bytes is their own business (UTextScan.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../base/UByteReader.h"
#include "../base/UByteWriter.h"
#include "../base/UFailure.h"
#include "../platform/UPlatform.h"

// Large chunks: writing a text of hundreds of megabytes in 64 KiB chunks
// costs measurably more system time than in 256 KiB ones.
constexpr std::size_t TextBufferSize = std::size_t{1} << 18;

struct TextWriter {
  bool Open = false;
  OsHandle Handle = OsNoHandle;  // OsNoHandle: a sink in memory
  OsReplacement Replacement{};   // the name the text takes once it is whole
  std::int64_t Written = 0;      // bytes of the file written so far
  std::int64_t Behind = 0;       // the bytes before it are on their way to the disk
  ByteWriter Bytes{};
  char Buffer[TextBufferSize];
};

struct TextReader {
  bool Open = false;
  OsInput Input;  // not open: a source in memory
  ByteReader Bytes{};
  char Buffer[TextBufferSize];
};

// Writing. `recordFile` is the handle of the record file the command has open
// (OsNoHandle for none): naming that file is refused with code 32 before
// anything is cut or written. The text is written beside the named file and
// takes its name when it is synced or closed, so an old text stays whole
// until the new one is.
void CreateTextFile(TextWriter& file, const std::string& name, OsHandle recordFile, Here where = HereNow());
// The same, its failure returned, for a name typed at a terminal.
int TryCreateTextFile(TextWriter& file, const std::string& name, OsHandle recordFile);
void StartTextSink(TextWriter& file, OutputSink sink);
void WriteText(TextWriter& file, std::string_view text, Here where = HereNow());
void WriteTextNumber(TextWriter& file, std::uint32_t value, Here where = HereNow());
void EndTextLine(TextWriter& file, Here where = HereNow());
void CloseTextFile(TextWriter& file, Here where = HereNow());
// Writes out the text still pending, makes the whole text durable and gives it
// its name, so that a failure of the last write comes before the command
// says it is done. The file is closed then; CloseTextFile only ends it.
void SyncTextFile(TextWriter& file, Here where = HereNow());
// The writer of a file that is open, for composing straight into it
// (PutComposed); a file that is not ends the program.
ByteWriter& TextBytes(TextWriter& file, Here where = HereNow());

// Reading. Byte 26 is the end of the text, wherever it stands.
void OpenTextFile(TextReader& file, const std::string& name, OsHandle recordFile, Here where = HereNow());
// The same, its failure returned, for a name typed at a terminal.
int TryOpenTextFile(TextReader& file, const std::string& name, OsHandle recordFile);
void OpenTextSource(TextReader& file, InputSource source);
void CloseTextFile(TextReader& file, Here where = HereNow());
bool TextAtEnd(TextReader& file, Here where = HereNow());
// Starts the reading again at the file's first byte. A text that cannot be
// read twice (a pipe, a FIFO) ends the program with code 25, nothing read.
void RewindTextFile(TextReader& file, Here where = HereNow());
// Starts the reading again at the byte `offset` of the file (a file on a
// disk, which the rewinding has not refused).
void MoveTextTo(TextReader& file, std::int64_t offset, Here where = HereNow());
// The text's size in bytes, and the bytes of it used so far, for the
// progress of a reading; 0 for a text in memory, or where the system does not
// tell.
std::int64_t TextSizeOf(const TextReader& file);
std::int64_t TextBytesUsed(const TextReader& file);
char ReadTextChar(TextReader& file, Here where = HereNow());
void SkipTextLine(TextReader& file, Here where = HereNow());
// Takes the next character when it is a blank (code 32); anything else, a tab
// or the end of the text included, stays to be read.
void SkipTextBlank(TextReader& file, Here where = HereNow());

// Reads up to the next colon, which is consumed, and keeps the first
// `capacity` characters read. Returns false when the text ended first.
// *hadContent tells whether anything but blanks and line ends was read.
bool ReadUpToColon(TextReader& file, std::size_t capacity, std::string* text, bool* hadContent,
                   Here where = HereNow());
