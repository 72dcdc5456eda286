// The UTF-8 check the query and fuzz tests rely on: it must refuse every kind
// of malformed text, or a fault in the program's UTF-8 would pass unseen.
#include <gtest/gtest.h>

#include <string>

#include "Utf8.h"

namespace {

TEST(Utf8Check, TakesWellFormedTextAndRefusesEveryMalformedKind) {
  struct Case {
    const char* What;
    std::string Text;
    bool Valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII and two- and three-byte forms", "a\xD0\x96\xE2\x84\x96\xEF\xBF\xBDz", true},  // aЖ№�z
      {"the lowest two-byte and three-byte forms", "\xC2\x80\xE0\xA0\x80", true},
      {"a stray continuation byte", "a\x80", false},
      {"an overlong two-byte form", "\xC1\xBF", false},
      {"an overlong three-byte form", "\xE0\x9F\xBF", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"a sequence cut short by the end", "\xD0", false},
      {"a sequence cut short by ASCII", "\xE2\x84z", false},
      {"a four-byte form, beyond Windows-1251", "\xF0\x9F\x98\x80", false},
      {"a byte that starts nothing", "\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.Text), c.Valid) << c.What;
}

}  // namespace
