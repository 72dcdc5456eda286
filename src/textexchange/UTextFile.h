// Text files of the exchange format: a buffered writer and a buffered reader
// whose memory does not grow with the file. The reader can also be handed a
// source in memory, which the tests and the fuzz targets use.
#pragma once

#include <cstdint>
#include <string>

#include "../records/URecordFile.h"
#include "../shell/UDialogue.h"

struct TextFile {
  bool Open = false;
  bool Writing = false;
  OsHandle Handle = OsNoHandle;
  InputSource Source{};  // while open for reading
  OutputSink Sink{};     // while open for writing
  bool SourceEnded = false;
  std::int64_t Position = 0;
  std::int64_t Length = 0;
  char Buffer[65536];
};

// Writing. `held` is the record file the command holds open: naming it is
// refused with code 32 before anything is cut or written.
void CreateTextFile(TextFile& file, const std::string& name, const RecordFileState& held,
                    Here where = HereNow());
void WriteText(TextFile& file, std::string_view text, Here where = HereNow());
void WriteTextNumber(TextFile& file, std::uint32_t value, Here where = HereNow());
void EndTextLine(TextFile& file, Here where = HereNow());
void CloseTextFile(TextFile& file, Here where = HereNow());

// Composing a piece of at most Limit bytes straight into the write buffer, as
// AppendComposed does for the console: the file is written in the same
// pieces as through WriteText.
char* TextRoom(TextFile& file, std::size_t size, Here where = HereNow());
void CommitText(TextFile& file, const char* end);
template <std::size_t Limit, class Compose>
void WriteComposed(TextFile& file, Compose compose, Here where = HereNow()) {
  if (char* room = TextRoom(file, Limit, where)) {
    CommitText(file, compose(room));
    return;
  }
  char scratch[Limit];
  const char* end = compose(scratch);
  WriteText(file, std::string_view(scratch, static_cast<std::size_t>(end - scratch)), where);
}

// Reading. Byte 26 is the end of the text, wherever it stands.
void OpenTextFile(TextFile& file, const std::string& name, const RecordFileState& held,
                  Here where = HereNow());
void OpenTextSource(TextFile& file, InputSource source);
bool TextAtEnd(TextFile& file, Here where = HereNow());
char ReadTextChar(TextFile& file, Here where = HereNow());
std::int32_t ReadTextInteger(TextFile& file, Here where = HereNow());
void SkipTextLine(TextFile& file, Here where = HereNow());

// Reads up to the next colon, which is consumed, and keeps the first
// `capacity` characters read. Returns false when the text ended first.
// *hadContent tells whether anything but blanks and line ends was read.
bool ReadUpToColon(TextFile& file, std::size_t capacity, std::string* text, bool* hadContent,
                   Here where = HereNow());
// The same, keeping the characters at `into`; *kept is how many it kept.
bool ReadUpToColonInto(TextFile& file, char* into, std::size_t capacity, std::size_t* kept, bool* hadContent,
                       Here where = HereNow());
// The same into a record's text field, whose length is set when the colon
// was found (its characters may have changed otherwise).
template <std::size_t N>
bool ReadFieldUpToColon(TextFile& file, BoundedText<N>& field, bool* hadContent, Here where = HereNow()) {
  std::size_t kept = 0;
  if (!ReadUpToColonInto(file, field.Chars, N, &kept, hadContent, where)) return false;
  field.Length = static_cast<std::uint8_t>(kept);
  return true;
}
