// The readers' scans in both their forms: eight bytes at a time and a byte
// at a time (the form the portable build runs) stop at the same byte, on
// random bytes where every byte that stops a scan is frequent.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>

#include "formats/ULoadScan.h"
#include "textexchange/UTextScan.h"

namespace {

using namespace loadformats;

// Random text of `size` bytes drawn mostly from `frequent`, then the line
// feeds that the load's buffer has after its bytes.
std::string RandomText(std::mt19937& random, std::size_t size, const std::string& frequent) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += random() % 4 == 0 ? static_cast<char>(random() % 256) : frequent[random() % frequent.size()];
  }
  return text + std::string(8, '\n');
}

TEST(WordScan, BothFormsOfEveryScanStopAtTheSameByte) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "no word-at-a-time form here";
  std::mt19937 random(7);
  bool stop[256] = {};
  for (char c : {',', '"', '\r', '\n'}) stop[static_cast<unsigned char>(c)] = true;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const std::size_t size = random() % 40;
    // Bytes next to each one that stops, and bytes with the high bit set
    // (where a word's borrow could flag a byte wrongly).
    const std::string text =
        RandomText(random, size, std::string("abc,;\"\r\n\t\x1F !\\:\x1A\x1B\x80\xFF", 18));
    const char* p = text.data();
    const char* end = p + size;
    for (std::size_t from = 0; from <= size; ++from) {
      EXPECT_EQ(ScanUnquoted<true>(p + from, stop, ','), ScanUnquoted<false>(p + from, stop, ','));
      EXPECT_EQ(ScanString<true>(p + from), ScanString<false>(p + from));
      EXPECT_EQ(FindColonOrTextEnd<true>(p + from, end), FindColonOrTextEnd<false>(p + from, end));
    }
  }
}

TEST(WordScan, TheScansStopAtWhatTheyLookFor) {
  bool stop[256] = {};
  for (char c : {';', '"', '\r', '\n'}) stop[static_cast<unsigned char>(c)] = true;
  const std::string field = std::string("Ivanov Ivan,x;y") + std::string(8, '\n');
  EXPECT_EQ(ScanUnquoted(field.data(), stop, ';') - field.data(), 13);
  const std::string string = std::string("\xD0\x98van\\\"") + std::string(8, '\n');
  EXPECT_EQ(ScanString(string.data()) - string.data(), 5);
  const std::string control = std::string("abcdefghij\x01") + std::string(8, '\n');
  EXPECT_EQ(ScanString(control.data()) - control.data(), 10);
  const std::string text = "Name of a student: 5";
  EXPECT_EQ(FindColonOrTextEnd(text.data(), text.data() + text.size()) - text.data(), 17);
  const std::string ended = "Name\x1Aof: 5";
  EXPECT_EQ(FindColonOrTextEnd(ended.data(), ended.data() + ended.size()) - ended.data(), 4);
  EXPECT_EQ(FindColonOrTextEnd(text.data(), text.data() + 10) - text.data(), 10);
}

}  // namespace
