// The forms that convert Windows-1251 text to a locale's encoding, checked
// against iconv converting the same text in one go, for the kinds of
// encodings locales have: multi-byte, plain ASCII, Cyrillic single-byte
// ones, and a Latin one that lacks every Cyrillic letter; and the set the
// program speaks under a locale.
#include <gtest/gtest.h>

#include <string>

#include "SystemCp1251.h"
#include "platform/posix/UOsSystem.h"

namespace {

// The text through the forms of `codeset`, appended to `out`; whether every
// byte had a form.
bool ThroughForms(const ByteFormTable& forms, const std::string& text, std::string& out) {
  std::string room(8 * text.size(), '\0');
  bool whole = true;
  const char* end = PutThroughForms(forms, room.data(), text, &whole);
  out.append(room.data(), static_cast<std::size_t>(end - room.data()));
  return whole;
}

TEST(Cp1251Forms, EveryTextBecomesWhatIconvMakesOfItWhole) {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  const std::string name = "\xcf\xe5\xf2\xf0\xee\xe2 \xa8\xb8 \xb9 N\x98";  // Петров Ёё № N, byte 152
  for (const char* codeset : {"UTF-8", "ANSI_X3.4-1968", "KOI8-R", "ISO-8859-5", "CP1252", "GB18030"}) {
    SCOPED_TRACE(codeset);
    ByteFormTable forms{};
    ASSERT_TRUE(MakeCp1251Forms(codeset, forms));
    for (const std::string& text : {everyByte, name, everyByte + name + everyByte}) {
      std::string out = "kept ";
      const bool whole = ThroughForms(forms, text, out);
      EXPECT_EQ(out, "kept " + Cp1251ToCodeset(codeset, text));
      EXPECT_FALSE(whole) << "byte 152 has no character anywhere";
    }
  }
}

struct Known {
  const char* Codeset;
  std::string Text;
  std::string Converted;
  bool Whole;
};

TEST(Cp1251Forms, KnownForms) {
  const Known cases[] = {
      {"UTF-8", "\xc0\xff", "\xd0\x90\xd1\x8f", true},  // А я
      {"UTF-8", "a\x98z", "a?z", false},
      {"ANSI_X3.4-1968", "Ab\xc0", "Ab?", false},
      {"KOI8-R", "\xc0\xe0", "\xe1\xc1", true},  // А а
      {"UTF-8", "", "", true},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(c.Codeset);
    ByteFormTable forms{};
    ASSERT_TRUE(MakeCp1251Forms(c.Codeset, forms));
    std::string out;
    EXPECT_EQ(ThroughForms(forms, c.Text, out), c.Whole);
    EXPECT_EQ(out, c.Converted);
  }
}

TEST(Cp1251Forms, AnEncodingIconvDoesNotKnowHasNoForms) {
  ByteFormTable forms{};
  EXPECT_FALSE(MakeCp1251Forms("NO-SUCH-ENCODING", forms));
}

// The C and POSIX locales are known by their name, whatever the C library
// calls their set; a real locale keeps its own set, plain ASCII included.
TEST(Cp1251Forms, TheCAndPosixLocalesSpeakUtf8) {
  struct Case {
    const char* LocaleName;
    const char* Codeset;
    std::string Spoken;
  };
  const Case cases[] = {
      {"C", "ANSI_X3.4-1968", "UTF-8"},
      {"POSIX", "ANSI_X3.4-1968", "UTF-8"},
      {"C", "ASCII", "UTF-8"},
      {"C.UTF-8", "UTF-8", "UTF-8"},
      {"en_US", "ANSI_X3.4-1968", "ANSI_X3.4-1968"},
      {"ru_RU.KOI8-R", "KOI8-R", "KOI8-R"},
      {"ru_RU.CP1251", "CP1251", "CP1251"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.LocaleName) + " " + c.Codeset);
    EXPECT_EQ(ProgramCodeset(c.LocaleName, c.Codeset), c.Spoken);
  }
}

}  // namespace
