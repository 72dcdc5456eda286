// Test support: strace's command lines and the reading of its logs.
#include "SystemCallTracer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace systemcalls {

bool CanTrace(const std::string& dir) {
  // strace passes on the exit code of the command it traces, so 0 means both that it could start
  // and that it was allowed to trace.
  return RunCommand({"strace", "-o", "/dev/null", "true"}, dir, "").ExitCode == 0;
}

// The words come before the command to be traced, so each option must be complete with its
// argument; anything left open would swallow the program's name.
std::vector<std::string> Tracer::Prefix() const {
  // -qq: no word of attaching or of the exit, in the log or on standard
  // error, where the program's own output is compared.
  std::vector<std::string> words = {"strace", "-qq"};
  if (Threads) words.push_back("-f");
  if (Paths) words.push_back("-y");
  if (Hex) words.push_back("-xx");
  // Without -s strace cuts strings at 32 bytes and puts dots after the closing quote, and StringOf
  // does not take such a string.
  if (StringBytes > 0) words.insert(words.end(), {"-s", std::to_string(StringBytes)});
  words.insert(words.end(), {"-o", Log});
  // With no -e trace, strace logs every system call.
  if (!Calls.empty()) words.insert(words.end(), {"-e", "trace=" + Calls});
  if (!Signals) words.insert(words.end(), {"-e", "signal=none"});
  for (const std::string& fault : Faults) words.insert(words.end(), {"-e", "inject=" + fault});
  return words;
}

RunOptions Tracer::Options() const {
  RunOptions options;
  options.Prefix = Prefix();
  return options;
}

// Builds the value of strace's inject option. With call "write", what "error=ENOSPC" and when 3,
// the result ends in when=3 (the third call only) for every 0, when=3+ (the third and all later
// ones) for 1, and when=3+2 (the third, fifth, seventh) for 2.
std::string Fault(const std::string& call, const std::string& what, int when, int every) {
  // Appended piece by piece: GCC 12 at -O3 takes a chain of + for
  // overlapping copies (-Wrestrict).
  std::string fault = call;
  fault.append(":").append(what).append(":when=").append(std::to_string(when));
  if (every == 1) fault.append("+");
  if (every > 1) fault.append("+").append(std::to_string(every));
  return fault;
}

// Reads a line such as `123 close(3)   = 0` into the name close, the argument 3 and the result 0.
// The leading digits are the process number that -f adds. Lines on signals and exits, or a resumed
// call, do not go on with a lowercase letter and give nothing.
std::optional<Call> ParseCall(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == ' ')) ++at;
  if (at >= line.size() || !std::islower(static_cast<unsigned char>(line[at]))) return std::nullopt;
  // strace pads a short call with blanks up to its column of results.
  const std::size_t open = line.find('(', at);
  // The last " = " is taken, because an argument may hold one too.
  const std::size_t equals = line.rfind(" = ");
  if (open == std::string_view::npos || equals == std::string_view::npos) return std::nullopt;
  // The search starts on the blank before the equals sign and goes left over the padding, so it
  // must land on the closing parenthesis of the call.
  const std::size_t close = line.find_last_not_of(' ', equals);
  if (close == std::string_view::npos || close < open || line[close] != ')') return std::nullopt;
  Call call{
      std::string(line.substr(at, open - at)), {}, std::string(line.substr(equals + 3)), std::string(line)};
  std::string_view arguments = line.substr(open + 1, close - open - 1);
  while (!arguments.empty()) {
    // A plain split that knows no nesting: a structure printed as {a, b} comes out as two
    // arguments, "{a" and "b}".
    const std::size_t comma = arguments.find(", ");
    call.Arguments.emplace_back(arguments.substr(0, comma));
    arguments = comma == std::string_view::npos ? std::string_view() : arguments.substr(comma + 2);
  }
  return call;
}

// A last line without its line feed is kept, as a log may end so; a final line feed adds no empty
// line.
std::vector<std::string> LinesOf(std::string_view log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string_view::npos) end = log.size();
    lines.emplace_back(log.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<Call> CallsOf(std::string_view log) {
  std::vector<Call> calls;
  for (const std::string& line : LinesOf(log)) {
    // Lines that are no complete call are dropped, so positions here do not match those of
    // LinesOf.
    if (std::optional<Call> call = ParseCall(line)) calls.push_back(std::move(*call));
  }
  return calls;
}

// Writes bytes the way strace -xx does, "A" as \x41, so that a test can search a raw log for them.
std::string Hex(std::string_view bytes) {
  std::string escaped;
  // Four characters and the terminator. The cast to unsigned char below keeps it enough: a
  // negative char would print as eight digits.
  char piece[5];
  for (char c : bytes) {
    std::snprintf(piece, sizeof(piece), "\\x%02x", static_cast<unsigned char>(c));
    escaped += piece;
  }
  return escaped;
}

std::string Unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only \x with two characters after it is decoded; other escapes are copied as they stand. The
    // step of 3, with the loop's own, passes all four characters.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// Nothing for an argument that is not a whole quoted string: a number, NULL, or a string strace
// cut short, which ends in dots.
std::optional<std::string> StringOf(std::string_view argument) {
  if (argument.size() < 2 || argument.front() != '"' || argument.back() != '"') return std::nullopt;
  return Unescaped(argument.substr(1, argument.size() - 2));
}

Descriptor DescriptorOf(std::string_view argument) {
  Descriptor d;
  const std::size_t open = argument.find('<');
  const std::string_view number = argument.substr(0, open);
  // With -y an argument looks like 3</tmp/a>, giving 3 and /tmp/a; without it there is no '<' and
  // Path is left alone. -100 is the value of AT_FDCWD on Linux.
  d.Number = number == "AT_FDCWD" ? -100 : std::atoi(std::string(number).c_str());
  if (open != std::string_view::npos) {
    const std::size_t close = argument.find('>', open);
    // Decoded only after the cut, so that a '>' written as \x3e stays part of the path.
    if (close != std::string_view::npos) d.Path = Unescaped(argument.substr(open + 1, close - open - 1));
  }
  return d;
}

namespace {

std::string FileOfCall(const Call& call) {
  const std::vector<std::string>& arguments = call.Arguments;
  if (arguments.empty()) return "";
  // A call on a descriptor is about that descriptor's file, so the data of a write is not mistaken
  // for a name. AT_FDCWD does not start with a digit and goes on to the strings below.
  if (std::isdigit(static_cast<unsigned char>(arguments[0][0])))
    return arguments[0].find('<') == std::string::npos ? "" : DescriptorOf(arguments[0]).Path;
  // The last string wins: rename("a", "b") counts as a call on b, the new name.
  std::string last;
  for (const std::string& argument : arguments) {
    if (std::optional<std::string> name = StringOf(argument)) last = *name;
  }
  return last;
}

}  // namespace

std::vector<FileCall> FileCallsOf(std::string_view log, const std::string& folder) {
  // Resolves symbolic links, since the paths strace shows for descriptors are resolved as well and
  // would otherwise not match. Throws when the folder does not exist.
  const std::string canonical = std::filesystem::canonical(folder).string();
  std::vector<FileCall> calls;
  std::map<std::string, int> counts;
  for (Call& parsed : CallsOf(log)) {
    FileCall call;
    static_cast<Call&>(call) = std::move(parsed);
    // Counted from 1 for each call name over the whole log, including calls on files outside the
    // folder.
    call.Number = ++counts[call.Name];
    const std::string file = FileOfCall(call);
    // For the folder /tmp/r, the folder itself becomes ".", and /tmp/r/a/b becomes a/b. The test
    // for the slash keeps /tmp/rx/a from counting as inside.
    if (file == canonical) {
      call.File = std::string(1, '.');  // not = ".": GCC 12 at -O3 warns of overlap (-Wrestrict)
    } else if (file.size() > canonical.size() && file.starts_with(canonical) &&
               file[canonical.size()] == '/') {
      call.File = file.substr(canonical.size() + 1);
    } else if (!file.empty() && file[0] != '/' && file.find(':') == std::string::npos) {
      // The colon test leaves out descriptors that are no files, which strace shows in forms such
      // as pipe:[123]. Calls that match no branch still go into the list, with File not set.
      call.File = file;  // a name from the run's folder
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace systemcalls
