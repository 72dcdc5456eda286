// Replays the fuzz targets' seed inputs and every input that once made a
// target fail, through the same entry functions as the libFuzzer executables,
// so that the ordinary and the sanitizer builds keep them passing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzEntries.h"

namespace {

namespace fs = std::filesystem;

// Name does double duty: it is the target's folder under corpus/ and regressions/, and a part of
// each test's name.
struct FuzzTarget {
  const char* Name;
  void (*Entry)(const std::uint8_t*, std::size_t);
};

constexpr FuzzTarget Targets[] = {{"menu", FuzzMenu}, {"import", FuzzImport},    {"record", FuzzRecord},
                                  {"load", FuzzLoad}, {"args", FuzzCommandLine}, {"journal", FuzzJournal}};

struct FuzzCase {
  FuzzTarget Target;
  fs::path File;
  std::string Kind;  // "corpus" or "regressions"
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FuzzCase.
void PrintTo(const FuzzCase& c, std::ostream* out) {
  *out << c.Kind << '/' << c.Target.Name << '/' << c.File.filename().string();
}

std::vector<FuzzCase> CasesIn(const std::string& kind) {
  std::vector<FuzzCase> cases;
  for (const FuzzTarget& target : Targets) {
    fs::path folder = fs::path(STUDENTS_FUZZ_DIR) / kind / target.Name;
    // A target with no folder of this kind adds no cases, so one without regressions is no error.
    if (!fs::is_directory(folder)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the order of the tests the same
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) cases.push_back({target, file, kind});
  }
  return cases;
}

std::vector<FuzzCase> AllCases() {
  std::vector<FuzzCase> cases = CasesIn("corpus");
  std::vector<FuzzCase> regressions = CasesIn("regressions");
  cases.insert(cases.end(), regressions.begin(), regressions.end());
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<FuzzCase>& info) {
  std::string name =
      info.param.Kind + "_" + info.param.Target.Name + "_" + info.param.File.filename().string();
  for (char& c : name) {
    // isalnum is undefined for negative values, which a plain char can hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

struct FuzzReplay : ::testing::TestWithParam<FuzzCase> {
  // Runs once, after the last input of the suite, not between inputs.
  static void TearDownTestSuite() { LeaveScratchFolder(); }
};

TEST_P(FuzzReplay, InputPassesItsTarget) {
  const FuzzCase& c = GetParam();
  std::ifstream in(c.File, std::ios::binary);
  // Without this a file that cannot be opened would be replayed as an empty input.
  ASSERT_TRUE(in) << c.File;
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty vector's data() may be null; the targets take any pointer with size 0.
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  try {
    c.Target.Entry(data, bytes.size());
  } catch (const FuzzViolation& violation) {
    FAIL() << c.File << ": " << violation.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, ::testing::ValuesIn(AllCases()), CaseName);

// CasesIn skips a missing folder silently, so a lost corpus would only mean fewer tests; this
// makes it a failure.
TEST(FuzzSeeds, EveryTargetHasSeedInputs) {
  for (const FuzzTarget& target : Targets) {
    fs::path folder = fs::path(STUDENTS_FUZZ_DIR) / "corpus" / target.Name;
    EXPECT_TRUE(fs::is_directory(folder) && !fs::is_empty(folder)) << folder;
  }
}

}  // namespace
