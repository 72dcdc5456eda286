// Shared pieces of the unit tests: streams in memory for the dialogue and the
// text reader, a scratch folder of real files, and a way to run an operation
// that is expected to end the program and see its failure code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "CatchFatal.h"
#include "dialogue/UConsole.h"
#include "records/UTypes.h"

// Input handed out from memory, at most `Chunk` bytes per request, so that a
// test can see how far a reader has asked for its input.
struct MemoryInput {
  std::string Bytes;
  std::size_t Chunk = static_cast<std::size_t>(-1);
  int FailWith = 0;  // error number returned once the bytes are used up
  std::size_t HandedOut = 0;

  static int Read(void* context, char* buffer, std::int64_t capacity, std::int64_t* got) {
    auto* self = static_cast<MemoryInput*>(context);
    std::size_t left = self->Bytes.size() - self->HandedOut;
    if (left == 0 && self->FailWith != 0) {
      *got = 0;
      return self->FailWith;
    }
    std::size_t n = left;
    if (n > self->Chunk) n = self->Chunk;
    if (n > static_cast<std::size_t>(capacity)) n = static_cast<std::size_t>(capacity);
    self->Bytes.copy(buffer, n, self->HandedOut);
    self->HandedOut += n;
    *got = static_cast<std::int64_t>(n);
    return 0;
  }

  // `terminal`: a person types the answers.
  InputSource Source(bool terminal = false) { return InputSource{Read, this, terminal}; }
};

// Output collected in memory; each request of the writer is kept apart so that
// a test can tell when the output was handed on.
struct MemoryOutput {
  std::string Bytes;
  int Writes = 0;
  int FailWith = 0;

  static int Write(void* context, const char* data, std::int64_t size) {
    auto* self = static_cast<MemoryOutput*>(context);
    if (self->FailWith != 0) return self->FailWith;
    self->Bytes.append(data, static_cast<std::size_t>(size));
    ++self->Writes;
    return 0;
  }

  OutputSink Sink(bool deliverEveryShow) { return OutputSink{Write, this, deliverEveryShow}; }
};

// Leaves the dialogue on streams that outlive any test: an ended input and an
// output that keeps nothing, so that no test's memory streams stay in use.
inline void UseQuietConsole() {
  static MemoryInput ended;
  static MemoryOutput discarded;
  ended.HandedOut = ended.Bytes.size();
  discarded.Bytes.clear();
  UseConsole(ended.Source(), discarded.Sink(false));
}

// Runs an operation that should end the program; the failure it ended with,
// or nothing when it returned normally.
inline std::optional<FatalEnd> FatalOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const FatalEnd& end) {
    return end;
  }
  return std::nullopt;
}

// The failure code, or -1 when the operation returned normally.
inline int FailureCode(const std::function<void()>& operation) {
  std::optional<FatalEnd> end = FatalOf(operation);
  return end ? end->Code : -1;
}

// A fresh folder of real files for one test, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device seed;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      Path_ = base / ("students-unit-" + std::to_string(seed()));
      if (std::filesystem::create_directory(Path_)) break;
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(std::string_view name) const { return (Path_ / name).string(); }
  const std::filesystem::path& Path() const { return Path_; }

 private:
  std::filesystem::path Path_;
};

// The descriptors this process has open, to see that none is left behind.
inline int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A record whose every byte is `byte`.
inline StudentRecord Filled(unsigned char byte) {
  StudentRecord record;
  std::memset(&record, byte, sizeof(record));
  return record;
}

inline std::string BytesOf(const StudentRecord& record) {
  return std::string(reinterpret_cast<const char*>(&record), RecordSize);
}

// Records whose every byte is the given tag, back to back.
inline std::string Records(std::initializer_list<unsigned char> tags) {
  std::string bytes;
  for (unsigned char tag : tags) bytes += BytesOf(Filled(tag));
  return bytes;
}
