// The bodies of the fuzz targets: what each feeds to the program and which
// properties it checks beyond "no crash, no sanitizer report".
#include "FuzzEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "CatchFatal.h"
#include "Utf8.h"
#include "base/UFailure.h"
#include "dialogue/UConsole.h"
#include "formats/UCsvWriter.h"
#include "formats/UJsonWriter.h"
#include "formats/ULoadFormats.h"
#include "platform/UCp1251Characters.h"
#include "platform/UPlatform.h"
#include "records/UStudentForm.h"
#include "records/UTypes.h"
#include "shell/UCommandLine.h"
#include "shell/UMainMenu.h"
#include "textexchange/UExport.h"
#include "textexchange/UImport.h"
#include "textexchange/UTextFile.h"

namespace {

// ---- In-memory streams ----------------------------------------------------------

// Hands its bytes out once, in pieces of a size that varies with the input so
// that the readers' buffer refills fall everywhere, and then reports the end
// once. A reader that comes back after the end has been reported is one that
// would wait on, or spin at, an input that has ended.
struct MemorySource {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Piece;
  std::size_t Position = 0;
  bool EndReported = false;

  MemorySource(const std::uint8_t* data, std::size_t size) : Data(data), Size(size), Piece(1 + size % 61) {}
};

int ReadMemory(void* context, char* buffer, std::int64_t capacity, std::int64_t* got) {
  auto& source = *static_cast<MemorySource*>(context);
  if (capacity <= 0) throw FuzzViolation("a read asked for no bytes at all");
  std::size_t left = source.Size - source.Position;
  if (left == 0) {
    if (source.EndReported) throw FuzzViolation("an input was read again after it had reported its end");
    source.EndReported = true;
    *got = 0;
    return 0;
  }
  std::size_t n = std::min(std::min(left, source.Piece), static_cast<std::size_t>(capacity));
  std::memcpy(buffer, source.Data + source.Position, n);
  source.Position += n;
  *got = static_cast<std::int64_t>(n);
  return 0;
}

InputSource SourceOf(MemorySource& source) {
  return InputSource{ReadMemory, &source};
}

int AppendToString(void* context, const char* data, std::int64_t size) {
  if (size <= 0) throw FuzzViolation("a write handed on no bytes at all");
  static_cast<std::string*>(context)->append(data, static_cast<std::size_t>(size));
  return 0;
}

int Discard(void*, const char*, std::int64_t size) {
  if (size <= 0) throw FuzzViolation("a write handed on no bytes at all");
  return 0;
}

// A console with nothing to read. Left in place after each input, so that no
// stream of a finished input stays reachable from the dialogue.
MemorySource NoInput(nullptr, 0);
void UseEmptyConsole(bool deliverEveryShow) {
  NoInput = MemorySource(nullptr, 0);
  UseConsole(SourceOf(NoInput), OutputSink{Discard, nullptr, deliverEveryShow});
}

// ---- The scratch folder of the menu target ---------------------------------------

std::string StartFolder;
std::string ScratchFolder;

void EnterScratchFolder() {
  if (!ScratchFolder.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/students-fuzz-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  StartFolder = std::filesystem::current_path().string();
  ScratchFolder = name.data();
  std::filesystem::current_path(ScratchFolder);
}

void EmptyScratchFolder() {
  for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder)) {
    std::filesystem::remove_all(entry.path());
  }
}

// A run of the menu that ends in the fatal report, or a show command, leaves
// its record file open, as the process would end there; one process runs
// many inputs, so what an input opened is closed after it.
std::set<int> OpenDescriptors() {
  std::set<int> found;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return found;
  int own = ::dirfd(folder);
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) found.insert(fd);
  }
  ::closedir(folder);
  return found;
}

struct MenuRunCleanup {
  std::set<int> Before = OpenDescriptors();
  ~MenuRunCleanup() {
    for (int fd : OpenDescriptors()) {
      if (Before.count(fd) == 0) ::close(fd);
    }
    EmptyScratchFolder();
    UseEmptyConsole(false);
  }
};

// Codes that no console input can bring about in a folder the program has to
// itself: they mean that the program lost track of its own files (an
// operation on a file it had not opened or bound, a read past a count it had
// taken, a refused close of an ordinary file).
bool IsInternalCode(int code) {
  return code == ErrorCloseFailed || code == ErrorReadBeyondEnd || code == ErrorNotBound ||
         code == ErrorNotOpen || code == ErrorNotOpenForInput || code == ErrorNotOpenForOutput;
}

// ---- Records ---------------------------------------------------------------------

// Lengths above the capacity can only come from a file made elsewhere; the
// import must never store one.
void CheckLengths(const StudentRecord& record, const char* what) {
  bool within = record.FullName.Length <= 40;
  for (const ExamSession& session : record.Sessions) {
    for (const ExamResult& exam : session.Exams) within = within && exam.ExamName.Length <= 10;
  }
  if (!within) throw FuzzViolation(std::string(what) + " holds a text length above its field's capacity");
}

// Guard records on either side of the import's buffer, in one allocation so
// that the sanitizer also watches the bytes beyond them.
struct GuardedRecord {
  StudentRecord Before;
  StudentRecord Record;
  StudentRecord After;
};
static_assert(sizeof(GuardedRecord) == 3 * sizeof(StudentRecord));

constexpr std::uint8_t GuardByte = 0xA5;

bool GuardIntact(const StudentRecord& guard) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&guard);
  return std::all_of(bytes, bytes + sizeof(guard), [](std::uint8_t b) { return b == GuardByte; });
}

// A record whose texts hold no colon and no end-of-text byte comes back from
// its exported text field by field.
bool TextsSurviveExport(const StudentRecord& record) {
  auto plain = [](std::string_view text) {
    return text.find(':') == std::string_view::npos && text.find('\x1A') == std::string_view::npos;
  };
  if (!plain(TextOf(record.FullName))) return false;
  for (int s = 0; s < MeaningfulSessions(record); ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      if (!plain(TextOf(exam.ExamName))) return false;
    }
  }
  return true;
}

void CheckReadBack(const StudentRecord& original, const StudentRecord& back) {
  auto fail = [](const std::string& what) { throw FuzzViolation("export then import: " + what); };
  if (TextOf(back.FullName) != TextOf(original.FullName)) fail("the name changed");
  if (back.Course != original.Course || back.Group != original.Group) fail("the course or group changed");
  for (int s = 0; s < MeaningfulSessions(original); ++s) {
    for (int j = 0; j < ExamsPerSession; ++j) {
      const ExamResult& was = original.Sessions[s].Exams[j];
      const ExamResult& now = back.Sessions[s].Exams[j];
      if (TextOf(now.ExamName) != TextOf(was.ExamName)) fail("an exam name changed");
      if (now.Mark != was.Mark) fail("a mark changed");
    }
  }
}

// ---- The queries' CSV and JSON Lines ----------------------------------------------

// Reads the CSV rows strictly (RFC 4180, CRLF after every row).
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t i = 0;
  while (i < text.size()) {
    std::vector<std::string> row;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        for (++i;; ++i) {
          if (i >= text.size()) throw FuzzViolation("CSV: an unterminated quoted field");
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field.push_back('"');
              ++i;
              continue;
            }
            ++i;
            break;
          }
          field.push_back(text[i]);
        }
      } else {
        for (; i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n'; ++i) {
          if (text[i] == '"') throw FuzzViolation("CSV: a quote in an unquoted field");
          field.push_back(text[i]);
        }
      }
      row.push_back(field);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (text.compare(i, 2, "\r\n") != 0) throw FuzzViolation("CSV: a row not ended by CRLF");
      i += 2;
      break;
    }
    rows.push_back(row);
  }
  return rows;
}

// The strings of a JSON line, unescaped, in order; throws on a raw control
// character, an unknown escape or brackets that do not pair up.
std::vector<std::string> ReadJsonStrings(const std::string& line) {
  std::vector<std::string> strings;
  std::string nesting;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (static_cast<unsigned char>(c) < 0x20) throw FuzzViolation("JSON: a raw control character");
    if (c == '[' || c == '{') nesting.push_back(c);
    if (c == ']' || c == '}') {
      if (nesting.empty() || nesting.back() != (c == ']' ? '[' : '{')) throw FuzzViolation("JSON: brackets");
      nesting.pop_back();
    }
    if (c != '"') continue;
    std::string value;
    for (++i;; ++i) {
      if (i >= line.size()) throw FuzzViolation("JSON: an unterminated string");
      char d = line[i];
      if (static_cast<unsigned char>(d) < 0x20) throw FuzzViolation("JSON: a raw control character");
      if (d == '"') break;
      if (d != '\\') {
        value.push_back(d);
        continue;
      }
      if (++i >= line.size()) throw FuzzViolation("JSON: an escape at the end");
      const std::string simple = "\"\\/bfnrt";
      const std::string meant = "\"\\/\b\f\n\r\t";
      std::size_t k = simple.find(line[i]);
      if (k != std::string::npos) {
        value.push_back(meant[k]);
      } else if (line[i] == 'u' && i + 4 < line.size()) {
        unsigned long code = std::stoul(line.substr(i + 1, 4), nullptr, 16);
        // Byte 127 is escaped as well, so that no terminal or editor meets it raw.
        if (code >= 0x20 && code != 0x7F)
          throw FuzzViolation("JSON: a \\u escape where a character would do");
        value.push_back(static_cast<char>(code));
        i += 4;
      } else {
        throw FuzzViolation("JSON: an unknown escape");
      }
    }
    strings.push_back(value);
  }
  if (!nesting.empty()) throw FuzzViolation("JSON: an unclosed bracket");
  return strings;
}

// One record's CSV rows and JSON line, each written as the query writes them
// into room of its own.
std::string CsvRowsOf(std::int64_t number, const StudentRecord& record) {
  std::string room(CsvRecordRoom, '\0');
  auto names = std::make_unique<CsvExamNames>();
  return std::string(room.data(), PutCsvRows(room.data(), number, record, *names, ListingReader::File));
}

std::string JsonLineOf(std::int64_t number, const StudentRecord& record) {
  std::string room(JsonRecordRoom, '\0');
  return std::string(room.data(), PutJsonLine(room.data(), number, record));
}

// Windows-1251 text as UTF-8, from the program's table of the set's
// characters (byte 152 as U+FFFD), which a unit test holds to iconv's.
std::string Utf8(std::string_view cp1251) {
  std::string out;
  for (char byte : cp1251) {
    char32_t c = Cp1251Characters[static_cast<unsigned char>(byte)];
    AppendUtf8(out, c == NoCp1251Character ? 0xFFFD : c);
  }
  return out;
}

// The record through the CSV and JSON writers: valid UTF-8, read back
// strictly, and the texts the record's fields hold, exactly.
void CheckQueryFormats(const StudentRecord& record) {
  auto utf8 = Utf8;
  const int sessions = MeaningfulSessions(record);
  const std::string csv = CsvRowsOf(7, record);
  if (!IsValidUtf8(csv)) throw FuzzViolation("CSV: not valid UTF-8");
  auto rows = ReadCsv(csv);
  if (rows.size() != static_cast<std::size_t>(sessions == 0 ? 1 : sessions * ExamsPerSession)) {
    throw FuzzViolation("CSV: not one row per exam");
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.size() != 8) throw FuzzViolation("CSV: a row without its 8 fields");
    if (row[0] != "7" || row[1] != utf8(TextOf(record.FullName)) || row[2] != std::to_string(record.Course) ||
        row[3] != std::to_string(record.Group)) {
      throw FuzzViolation("CSV: the record's columns differ from the record");
    }
    if (sessions > 0) {
      const ExamResult& exam = record.Sessions[r / ExamsPerSession].Exams[r % ExamsPerSession];
      if (row[6] != utf8(TextOf(exam.ExamName)) || row[7] != std::to_string(exam.Mark)) {
        throw FuzzViolation("CSV: an exam's columns differ from the record");
      }
    }
  }
  std::string json = JsonLineOf(7, record);
  if (!IsValidUtf8(json)) throw FuzzViolation("JSON: not valid UTF-8");
  if (json.empty() || json.back() != '\n') throw FuzzViolation("JSON: the line does not end with LF");
  json.pop_back();
  auto strings = ReadJsonStrings(json);
  // Keys and values alternate: n, name, its value, course, group, sessions,
  // then exam, its value, mark for every exam.
  std::vector<std::string> expected = {"n",      "name",  utf8(TextOf(record.FullName)),
                                       "course", "group", "sessions"};
  for (int s = 0; s < sessions; ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      expected.insert(expected.end(), {"exam", utf8(TextOf(exam.ExamName)), "mark"});
    }
  }
  if (strings != expected) throw FuzzViolation("JSON: the strings differ from the record's texts");
}

// ---- The load's readers --------------------------------------------------------------

struct LoadOutcome {
  std::vector<StudentRecord> Records;
  // Each problem's line and the end of its message in ProblemText, where the
  // messages stand one after another: a load of many problems keeps them
  // without an allocation each.
  std::vector<std::pair<std::int64_t, std::size_t>> Problems;
  std::string ProblemText;

  bool SameProblems(const LoadOutcome& other) const {
    return Problems == other.Problems && ProblemText == other.ProblemText;
  }
};

void KeepRecord(void* context, const StudentRecord& record) {
  static_cast<LoadOutcome*>(context)->Records.push_back(record);
}

void KeepProblem(void* context, std::int64_t line, std::string_view message) {
  if (message.empty()) throw FuzzViolation("load: a problem without a message");
  auto& outcome = *static_cast<LoadOutcome*>(context);
  outcome.ProblemText.append(message);
  outcome.Problems.emplace_back(line, outcome.ProblemText.size());
}

// The input as a file on a disk, which the load's workers read at places
// of their own while the reader reads it in order.
int ReadMemoryAt(void* context, std::int64_t offset, char* buffer, std::int64_t size, std::int64_t* got) {
  const auto& source = *static_cast<const MemorySource*>(context);
  if (offset < 0 || size <= 0) throw FuzzViolation("load: a read at a place before the input, or of nothing");
  const std::size_t from = std::min(static_cast<std::size_t>(offset), source.Size);
  const std::size_t n = std::min(static_cast<std::size_t>(size), source.Size - from);
  if (n > 0) std::memcpy(buffer, source.Data + from, n);
  *got = static_cast<std::int64_t>(n);
  return 0;
}

int MoveMemoryTo(void* context, std::int64_t offset) {
  auto& source = *static_cast<MemorySource*>(context);
  if (offset < 0 || static_cast<std::size_t>(offset) > source.Size) {
    throw FuzzViolation("load: the input moved to a place outside it");
  }
  source.Position = static_cast<std::size_t>(offset);
  return 0;
}

// `threads` with Workers of 2 or more reads by several threads, the input
// being a file on a disk.
LoadOutcome LoadBytes(const std::uint8_t* data, std::size_t size, LoadFormat format, std::size_t piece,
                      const LoadThreads& threads = LoadThreads{}) {
  LoadOutcome outcome;
  outcome.ProblemText.reserve(4096);
  outcome.Problems.reserve(64);
  MemorySource source(data, size);
  source.Piece = piece;
  const InputAt at = threads.Workers >= 2 ? InputAt{ReadMemoryAt, MoveMemoryTo, &source} : InputAt{};
  const int status =
      ReadLoadInput(SourceOf(source), format, LoadSink{KeepRecord, KeepProblem, &outcome}, threads, at);
  if (status != 0) throw FuzzViolation("load: a read from memory failed with " + std::to_string(status));
  if (!source.EndReported) throw FuzzViolation("load: the input was not read to its end");
  return outcome;
}

bool SameRecords(const std::vector<StudentRecord>& a, const std::vector<StudentRecord>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(StudentRecord)) == 0);
}

// A loaded record's texts within their fields, and zero in every byte that
// carries no meaning.
void CheckLoadedRecord(const StudentRecord& record) {
  CheckLengths(record, "a loaded record");
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  auto zeroFrom = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (bytes[i] != 0) throw FuzzViolation("load: a byte without meaning is not zero");
    }
  };
  zeroFrom(1 + record.FullName.Length, sizeof(record.FullName));
  for (int s = 0; s < SessionCapacity; ++s) {
    for (const ExamResult& exam : record.Sessions[s].Exams) {
      const std::size_t at = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&exam) - bytes);
      if (s >= MeaningfulSessions(record)) {
        zeroFrom(at, at + sizeof(exam));
      } else {
        zeroFrom(at + 1 + exam.ExamName.Length, at + sizeof(exam.ExamName));
      }
    }
  }
}

// ---- The command line --------------------------------------------------------------

// The input taken a byte at a time; past its end every byte is zero.
struct ByteTaker {
  const std::uint8_t* Data;
  std::size_t Left;

  std::uint8_t Take() {
    if (Left == 0) return 0;
    --Left;
    return *Data++;
  }
  // Up to `most` bytes, as many as the next byte says.
  std::string Text(std::size_t most) {
    std::string text;
    for (std::size_t n = Take() % (most + 1); n > 0 && Left > 0; --n)
      text.push_back(static_cast<char>(Take()));
    return text;
  }
};

// The values the options and operands meet: numbers at and past their
// bounds, an empty range, decimals of every length and both points, sort
// keys, names, control bytes, and the files of the scratch folder.
constexpr const char* CommandLineValues[] = {
    "",
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "-1",
    "255",
    "256",
    "007",
    "4.5",
    "4,5",
    "2.0",
    "4.333333",
    "4.33333333",
    "5.",
    ".5",
    "1e3",
    "99999999999999999999",
    "name",
    "-n",
    "n",
    "average",
    "-a",
    "course,-group,name",
    "exam",
    "name,name",
    "\xC8\xE2\xE0\xED\xEE\xE2",
    "\x1B]2;x\x07\x1B[2J",
    "a\nb",
    "small.dat",
    "-",
    "out.dat",
    "missing.dat",
    ".",
    "--",
    "-x",
    "=",
    "--csv",
};
constexpr const char* CommandLineFiles[] = {"small.dat", "-", "out.dat", "missing.dat", ".", "small.dat/x"};

// A word for the command line: mostly the vocabulary's, at times bytes of
// the input.
std::string CommandLineValue(ByteTaker& in) {
  const std::uint8_t kind = in.Take();
  if (kind % 8 == 7) return in.Text(12);
  if (kind % 8 == 6) return std::to_string(static_cast<int>(in.Take()) - 64);
  return CommandLineValues[in.Take() % std::size(CommandLineValues)];
}

std::vector<std::string> CommandLineOf(ByteTaker& in) {
  std::vector<std::string> words;
  const std::span<const QueryCommand> commands = QueryCommands();
  const std::span<const QueryOption> options = QueryOptions();
  const std::uint8_t first = in.Take();
  if (first % 16 == 15) {
    words.push_back(CommandLineValue(in));
  } else {
    words.emplace_back(commands[first % commands.size()].Name);
  }
  for (int n = in.Take() % 9; n > 0; --n) {
    const std::uint8_t kind = in.Take() % 8;
    if (kind <= 3) {
      // An option, its name whole or shortened, its value after '=', in the
      // next word, or none.
      const QueryOption& option = options[in.Take() % options.size()];
      std::string name(option.Name);
      if (kind == 3) name.resize(std::max<std::size_t>(3, name.size() - in.Take() % name.size()));
      switch (in.Take() % 4) {
        case 0: words.push_back(name); break;
        case 1: words.push_back(name + "=" + CommandLineValue(in)); break;
        default: words.push_back(name); words.push_back(CommandLineValue(in));
      }
    } else if (kind <= 6) {
      words.emplace_back(CommandLineFiles[in.Take() % std::size(CommandLineFiles)]);
    } else {
      words.push_back(CommandLineValue(in));
    }
  }
  return words;
}

// Five records: names with a comma, a quote and Cyrillic, courses 0 to 5,
// marks 0 to 5 and one out of range.
std::string SmallRecordFile() {
  std::string bytes;
  const char* names[] = {"Smith, \"J\"", "\xC8\xE2\xE0\xED\xEE\xE2 \xC8.", "", "Zed", "\xDF"};
  for (int i = 0; i < 5; ++i) {
    StudentRecord record{};
    StoreText(record.FullName, names[i]);
    record.Course = static_cast<std::uint8_t>(i == 4 ? 5 : i + 1);
    record.Group = static_cast<std::uint8_t>(i * 60);
    for (int s = 0; s < MeaningfulSessions(record); ++s) {
      for (int e = 0; e < 5; e += 1 + (i + s) % 2) {
        ExamResult& exam = record.Sessions[s].Exams[e];
        StoreText(exam.ExamName, e % 2 == 0 ? "\xCC\xE0\xF2\xE0\xED" : "Phys");
        exam.Mark = static_cast<std::uint8_t>(i == 3 && s == 0 ? 7 : 2 + (i + s + e) % 4);
      }
    }
    bytes.append(reinterpret_cast<const char*>(&record), sizeof(record));
  }
  return bytes;
}

// The same records as list --csv writes them, for a load from standard input.
constexpr std::string_view SmallCsv =
    "n,name,course,group,session,exam_number,exam,mark\n"
    "1,\"Smith, \"\"J\"\"\",1,0,1,1,Matan,4\n"
    "1,\"Smith, \"\"J\"\"\",1,0,2,1,Phys,5\n"
    "2,Zed,0,60,,,,\n";

void WriteWholeFile(const char* name, std::string_view bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error(std::string("cannot write ") + name);
  }
  ::close(fd);
}

std::string WholeFile(const char* name) {
  std::string bytes;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof(buffer))) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// Standard input, output and error are the files in.txt, out.txt and
// err.txt of the scratch folder while the command line runs, as they are
// for a process of its own; the process's own come back after it. A crash
// in between leaves what the run wrote to standard error in err.txt.
struct StandardFilesRedirected {
  int Saved[3] = {-1, -1, -1};

  StandardFilesRedirected() {
    const char* names[] = {"in.txt", "out.txt", "err.txt"};
    for (int fd = 0; fd < 3; ++fd) {
      Saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
      const int file =
          ::open(names[fd], (fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) | O_CLOEXEC, 0644);
      if (file < 0 || ::dup2(file, fd) < 0) throw std::runtime_error("cannot redirect the standard files");
      ::close(file);
    }
  }
  ~StandardFilesRedirected() {
    for (int fd = 0; fd < 3; ++fd) {
      if (Saved[fd] >= 0) {
        ::dup2(Saved[fd], fd);
        ::close(Saved[fd]);
      }
    }
  }
};

}  // namespace

void FuzzCommandLine(const std::uint8_t* data, std::size_t size) {
  CatchFatalEnds();
  EnterScratchFolder();
  EmptyScratchFolder();
  ByteTaker in{data, size};
  const std::vector<std::string> words = CommandLineOf(in);
  static const std::string records = SmallRecordFile();
  WriteWholeFile("small.dat", records);
  WriteWholeFile("in.txt", words[0] == "load" ? SmallCsv : std::string_view(records));
  const std::set<int> before = OpenDescriptors();
  int status = 0;
  {
    StandardFilesRedirected redirected;
    static const bool started = [] {
      // The process's set-up as the program's entry does it, with files for
      // its standard input and output as every run has them.
      OsStartProcess("students");
      return true;
    }();
    (void)started;
    try {
      status = RunCommandLine(words, "0.0.0");
    } catch (const FatalEnd& end) {
      if (IsInternalCode(end.Code)) {
        status = -1;
        WriteWholeFile("err.txt", end.Report);
      }
    }
  }
  for (int fd : OpenDescriptors()) {
    if (before.count(fd) == 0) ::close(fd);
  }
  std::string line;
  for (const std::string& word : words) line += " «" + word + "»";
  const std::string err = WholeFile("err.txt");
  if (status < 0 || status > 2) {
    throw FuzzViolation("students" + line + " ended with " + std::to_string(status) + ":\n" + err);
  }
  if (status == QueryUsage && err.empty()) {
    throw FuzzViolation("students" + line + " ended with 2 and said nothing on standard error");
  }
}

void FuzzMenu(const std::uint8_t* data, std::size_t size) {
  CatchFatalEnds();
  EnterScratchFolder();
  // Every file name the dialogue takes comes from the input; without a slash
  // a name can only denote an entry of the scratch folder (or the folder and
  // its parent themselves, which the program cannot write as files).
  std::vector<std::uint8_t> input(data, data + size);
  std::replace(input.begin(), input.end(), std::uint8_t{'/'}, std::uint8_t{'_'});
  MemorySource source(input.data(), input.size());
  MenuRunCleanup cleanup;
  // Every other input is typed at a terminal, where an answer that is no
  // number is asked again (a number in an imported text still ends the run).
  InputSource typed = SourceOf(source);
  typed.IsTerminal = size % 2 == 1;
  UseConsole(typed, OutputSink{Discard, nullptr, true});
  try {
    MainMenu();
    FinishOutput();
  } catch (const FatalEnd& end) {
    if (IsInternalCode(end.Code)) {
      throw FuzzViolation("the run ended with error code " + std::to_string(end.Code) + ":\n" + end.Report);
    }
  }
}

void FuzzImport(const std::uint8_t* data, std::size_t size) {
  CatchFatalEnds();
  auto guarded = std::make_unique<GuardedRecord>();
  std::memset(&guarded->Before, GuardByte, sizeof(StudentRecord));
  std::memset(&guarded->Record, 0, sizeof(StudentRecord));
  std::memset(&guarded->After, GuardByte, sizeof(StudentRecord));
  auto text = std::make_unique<TextReader>();
  MemorySource source(data, size);
  OpenTextSource(*text, SourceOf(source));
  // Every record read takes at least the colon after its name.
  const auto colons = static_cast<std::size_t>(std::count(data, data + size, std::uint8_t{':'}));
  std::size_t records = 0;
  try {
    while (!TextAtEnd(*text)) {
      bool hadContent = false;
      if (!ReadRecordText(*text, guarded->Record, &hadContent)) break;
      if (++records > colons) throw FuzzViolation("more records were read than the text has colons");
      CheckLengths(guarded->Record, "an imported record");
    }
    CloseTextFile(*text);
  } catch (const FatalEnd& end) {
    if (end.Code != ErrorInvalidNumber) {
      throw FuzzViolation("the import ended with error code " + std::to_string(end.Code));
    }
  }
  if (!GuardIntact(guarded->Before) || !GuardIntact(guarded->After)) {
    throw FuzzViolation("the import wrote outside its record");
  }
}

void FuzzRecord(const std::uint8_t* data, std::size_t size) {
  CatchFatalEnds();
  auto record = std::make_unique<StudentRecord>();
  std::memset(record.get(), 0, sizeof(StudentRecord));
  std::memcpy(record.get(), data, std::min(size, sizeof(StudentRecord)));

  // The listing as a terminal receives it (every show handed on at once) and
  // as redirected output holds it (the whole record composed in one piece).
  std::string listings[2];
  for (bool deliverEveryShow : {true, false}) {
    NoInput = MemorySource(nullptr, 0);
    UseConsole(SourceOf(NoInput), OutputSink{AppendToString, &listings[deliverEveryShow], deliverEveryShow});
    PrintStudent(7, *record);
    FinishOutput();
  }
  UseEmptyConsole(false);
  // Held, the record's own bytes; on the terminal, those of the record with
  // every byte of its names that could drive a terminal made '?' beforehand.
  auto safe = std::make_unique<StudentRecord>(*record);
  auto makeSafe = [](auto& field) {
    for (char& c : field.Chars) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 32 || b == 127 || b == 152) c = '?';
    }
  };
  makeSafe(safe->FullName);
  for (ExamSession& session : safe->Sessions) {
    for (ExamResult& exam : session.Exams) makeSafe(exam.ExamName);
  }
  auto composed = [](const StudentRecord& r) {
    std::string out(ListingLimit, '\0');
    out.resize(static_cast<std::size_t>(
        ComposeListing(out.data(), 7, r, ConsoleLineEnd, ListingReader::File) - out.data()));
    return out;
  };
  if (listings[false] != composed(*record)) throw FuzzViolation("the held listing is not the record's bytes");
  if (listings[true] != composed(*safe))
    throw FuzzViolation("the terminal's listing is not the record made safe");

  CheckQueryFormats(*record);

  std::string exported;
  // The text's writer and reader hold buffers of 256 KiB: made once, as
  // fresh ones zeroed for every input would cost more than the input's work.
  static const auto writer = std::make_unique<TextWriter>();
  writer->Written = writer->Behind = 0;
  StartTextSink(*writer, OutputSink{AppendToString, &exported, false});
  WriteRecordText(*writer, *record);
  CloseTextFile(*writer);

  auto back = std::make_unique<StudentRecord>();
  std::memset(back.get(), 0, sizeof(StudentRecord));
  static const auto reader = std::make_unique<TextReader>();
  MemorySource source(reinterpret_cast<const std::uint8_t*>(exported.data()), exported.size());
  OpenTextSource(*reader, SourceOf(source));
  const bool plain = TextsSurviveExport(*record);
  try {
    bool hadContent = false;
    bool whole = ReadRecordText(*reader, *back, &hadContent);
    if (plain) {
      if (!whole) throw FuzzViolation("export then import: the record's text ended early");
      if (!TextAtEnd(*reader)) throw FuzzViolation("export then import: text is left after the record");
      CheckReadBack(*record, *back);
    }
    CheckLengths(*back, "a record read back from its export");
  } catch (const FatalEnd& end) {
    // A colon inside a name makes what follows it a number that is none.
    if (plain || end.Code != ErrorInvalidNumber) {
      throw FuzzViolation("export then import ended with error code " + std::to_string(end.Code));
    }
  }
}

// How many times `byte` stands in the input: by memchr, which the
// coverage does not count byte by byte.
std::size_t CountOf(const std::uint8_t* data, std::size_t size, std::uint8_t byte) {
  std::size_t count = 0;
  for (const std::uint8_t* end = data + size; data < end; ++data, ++count) {
    data = static_cast<const std::uint8_t*>(std::memchr(data, byte, static_cast<std::size_t>(end - data)));
    if (data == nullptr) break;
  }
  return count;
}

void FuzzLoad(const std::uint8_t* data, std::size_t size) {
  const std::size_t lines = 1 + CountOf(data, size, '\n') + CountOf(data, size, '\r');
  // Stretches of a few rows or objects, so that an input of a few KiB is
  // read by the workers in several of them; the input chooses their size
  // and how many workers share them. A stretch's end is looked for as far
  // as half a stretch on.
  const std::size_t choice = size > 0 ? data[size - 1] : 0;
  const std::size_t stretch = 128 + (choice * 7 + size) % 1024;
  const LoadThreads threads{2 + static_cast<int>(choice % 3), stretch, stretch / 2};
  for (LoadFormat format : {LoadFormat::Detect, LoadFormat::Csv, LoadFormat::Json}) {
    const LoadOutcome whole = LoadBytes(data, size, format, size + 1);
    const LoadOutcome pieces = LoadBytes(data, size, format, 1 + size % 61);
    if (!pieces.SameProblems(whole) || !SameRecords(pieces.Records, whole.Records)) {
      throw FuzzViolation("load: the input in pieces reads otherwise than whole");
    }
    // By several threads as the load reads a file: its format as the input's
    // first byte chooses, which reaches both readers.
    if (format == LoadFormat::Detect) {
      const LoadOutcome byThreads = LoadBytes(data, size, format, size + 1, threads);
      if (!byThreads.SameProblems(whole) || !SameRecords(byThreads.Records, whole.Records)) {
        throw FuzzViolation("load: the input read by several threads reads otherwise than by one");
      }
    }
    for (const auto& problem : whole.Problems) {
      if (problem.first < 1 || static_cast<std::size_t>(problem.first) > lines) {
        throw FuzzViolation("load: a problem on line " + std::to_string(problem.first) + " of " +
                            std::to_string(lines));
      }
    }
    if (!whole.Problems.empty()) continue;  // refused
    // Loaded: the records as the queries write them load again, the same.
    for (const StudentRecord& record : whole.Records) CheckLoadedRecord(record);
    std::string csv;
    std::string json;
    AppendCsvHeader(csv);
    for (std::size_t i = 0; i < whole.Records.size(); ++i) {
      csv += CsvRowsOf(static_cast<std::int64_t>(i + 1), whole.Records[i]);
      json += JsonLineOf(static_cast<std::int64_t>(i + 1), whole.Records[i]);
    }
    for (const std::string* text : {&csv, &json}) {
      const LoadOutcome again = LoadBytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size(),
                                          text == &csv ? LoadFormat::Csv : LoadFormat::Json, 4096);
      if (!again.Problems.empty() || !SameRecords(again.Records, whole.Records)) {
        throw FuzzViolation(std::string("load: the loaded records written as ") +
                            (text == &csv ? "CSV" : "JSON") + " do not load back the same");
      }
    }
  }
}

void LeaveScratchFolder() {
  if (ScratchFolder.empty()) return;
  std::filesystem::current_path(StartFolder);
  std::filesystem::remove_all(ScratchFolder);
  ScratchFolder.clear();
}

void RunFuzzEntry(const char* target, void (*entry)(const std::uint8_t*, std::size_t),
                  const std::uint8_t* data, std::size_t size) {
  try {
    entry(data, size);
  } catch (const FuzzViolation& violation) {
    std::fprintf(stderr, "%s: %s\n", target, violation.what());
    std::abort();
  }
}
