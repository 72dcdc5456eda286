// The single failure path: the fatal report, composed without allocating, and
// the end of the process.
#include "UFailure.h"

#include <cstring>

#include "../platform/UPlatform.h"
#include "UCompose.h"
#include "UErrorTexts.h"

namespace {

// What runs once the report is made; none ends the process at once.
FatalEnding Ending = nullptr;
// What runs before the report is made.
FatalCleanup Cleanup = nullptr;
// What runs before the report is written: the pending output.
FatalFlush Flush = nullptr;

void AppendHex8(char* out, std::uint32_t value) {
  for (int i = 7; i >= 0; --i) {
    out[i] = HexDigits[value & 0xF];
    value >>= 4;
  }
}

// Composes and writes the report without allocating: it also serves when
// memory has run out.
[[noreturn]] void EndWithReport(const char* className, int code, const char* message, Place place) {
  if (FatalCleanup cleanup = Cleanup) {
    Cleanup = nullptr;
    cleanup();
  }
  if (Flush != nullptr) Flush();
  char report[1024];
  std::size_t used = 0;
  auto put = [&](std::string_view part) {
    std::size_t room = sizeof(report) - used;
    std::size_t n = part.size() < room ? part.size() : room;
    std::memcpy(report + used, part.data(), n);
    used += n;
  };
  char where[8];
  AppendHex8(where, place);
  put("Exception ");
  put(className);
  put(" in module ");
  put(OsExecutableName());
  put(" at ");
  put(std::string_view(where, 8));
  put(".\r\n");
  put(message);
  if (*message != '\0' && message[std::strlen(message) - 1] != '.') put(".");
  put("\r\n\r\n");
  OsAnsiToOem(report, static_cast<std::int64_t>(used));
  if (Ending != nullptr) Ending(code, report, used);
  OsWriteStandardError(report, static_cast<std::int64_t>(used));
  OsExit(1);
}

}  // namespace

void SetFatalEnding(FatalEnding ending) {
  Ending = ending;
}

void SetFatalCleanup(FatalCleanup cleanup) {
  Cleanup = cleanup;
}

void SetFatalFlush(FatalFlush flush) {
  Flush = flush;
}

Place PlaceOf(const Here& where) {
  // FNV-1a over the source file's own name (not its folder, which differs
  // from one checkout to another) and the line.
  std::string_view file = where.File;
  std::string_view::size_type slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  auto mix = [&](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  for (char c : file) mix(static_cast<unsigned char>(c));
  std::uint32_t line = where.Line;
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(line >> (8 * i)));
  return hash;
}

void FatalIoError(int code, Place place) {
  char message[ReportMessageLimit + 1];
  *PutReportMessage(message, code) = '\0';
  EndWithReport("EInOutError", code, message, place);
}

void FatalOutOfMemory() {
  EndWithReport("EOutOfMemory", 0, "Out of memory", PlaceOf(HereNow()));
}
