// The one loop that moves a whole run of bytes over a system's single
// request: requests that move less than asked are carried on from where they
// stopped, one that moves nothing ends the run short, and a failure ends it
// with its error and what had moved.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/UOsTransfer.h"

namespace {

// A request of the script moves at most its count of bytes (0 moves none);
// a negative count fails with OsDeviceError. The run's bytes are copied from
// `source` at the place the loop asks for, as a read would.
struct ScriptedRequests {
  ScriptedRequests(std::vector<std::int64_t> script, std::string source)
      : Script(std::move(script)), Source(std::move(source)), Target(Source.size(), '.') {}

  std::vector<std::int64_t> Script;
  std::string Source;
  std::string Target;
  std::vector<std::int64_t> AskedAt;
  std::vector<std::int64_t> AskedLeft;

  int operator()(std::int64_t at, std::int64_t left, std::int64_t* moved) {
    AskedAt.push_back(at);
    AskedLeft.push_back(left);
    const std::size_t call = AskedAt.size() - 1;
    const std::int64_t allowed = call < Script.size() ? Script[call] : left;
    if (allowed < 0) return OsDeviceError;
    *moved = allowed < left ? allowed : left;
    Target.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(*moved),
                   Source.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(*moved)));
    return OsOk;
  }
};

TEST(Transfer, ShortRequestsGoOnWhereTheyStoppedAndTheFirstThatMovesNothingEndsTheRun) {
  struct Case {
    const char* What;
    std::vector<std::int64_t> Script;
    int Status;
    std::int64_t Done;
    std::vector<std::int64_t> AskedAt;
    std::string Target;
  };
  const Case table[] = {
      {"one request moves it all", {}, OsOk, 6, {0}, "abcdef"},
      {"short requests carry on", {3, 1, 2}, OsOk, 6, {0, 3, 4}, "abcdef"},
      {"a request of one byte at a time", {1, 1, 1, 1, 1, 1}, OsOk, 6, {0, 1, 2, 3, 4, 5}, "abcdef"},
      {"nothing moved: the end of a file, a full disk", {4, 0}, OsOk, 4, {0, 4}, "abcd.."},
      {"nothing moved at once", {0}, OsOk, 0, {0}, "......"},
      {"a failure after some bytes", {2, -1}, OsDeviceError, 2, {0, 2}, "ab...."},
      {"a failure at once", {-1}, OsDeviceError, 0, {0}, "......"},
  };
  for (const Case& test : table) {
    SCOPED_TRACE(test.What);
    ScriptedRequests requests(test.Script, "abcdef");
    std::int64_t done = -1;
    const int status = TransferAll(6, &done, [&](std::int64_t at, std::int64_t left, std::int64_t* moved) {
      return requests(at, left, moved);
    });
    EXPECT_EQ(status, test.Status);
    EXPECT_EQ(done, test.Done);
    EXPECT_EQ(requests.AskedAt, test.AskedAt);
    EXPECT_EQ(requests.Target, test.Target);
    // Each request is asked for exactly what is left of the run.
    for (std::size_t i = 0; i < requests.AskedAt.size(); ++i)
      EXPECT_EQ(requests.AskedLeft[i], 6 - requests.AskedAt[i]) << "request " << i;
  }
}

TEST(Transfer, ANothingToMoveMakesNoRequest) {
  ScriptedRequests requests({}, "");
  std::int64_t done = -1;
  EXPECT_EQ(TransferAll(0, &done,
                        [&](std::int64_t at, std::int64_t left, std::int64_t* moved) {
                          return requests(at, left, moved);
                        }),
            OsOk);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(requests.AskedAt.empty());
}

}  // namespace
