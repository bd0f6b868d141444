#include "platform/utf8_escaped.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
  std::string name;
  std::string bytes;
  std::wstring text;
};

void PrintTo(const DecodeCase& testCase, std::ostream* out) { *out << testCase.name; }

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, DecodesAsPythonDoesWithSurrogateEscape) {
  EXPECT_EQ(DecodeUtf8Escaped(GetParam().bytes), GetParam().text);
  EXPECT_EQ(EncodeUtf8Escaped(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decode,
    ::testing::Values(DecodeCase{"ascii", "/data/a b", L"/data/a b"},
                      DecodeCase{"korean", "경로", L"\uACBD\uB85C"},
                      DecodeCase{"four_byte", "\xF0\x9F\x98\x80",
                                 std::wstring(1, static_cast<wchar_t>(0x1F600))},
                      DecodeCase{"lone_continuation", "a\x80", L"a\xDC80"},
                      DecodeCase{"invalid_lead", "\xFF\xC0\xC1", L"\xDCFF\xDCC0\xDCC1"},
                      DecodeCase{"overlong_slash", "\xC0\xAF", L"\xDCC0\xDCAF"},
                      DecodeCase{"overlong_three", "\xE0\x80\xAF", L"\xDCE0\xDC80\xDCAF"},
                      DecodeCase{"encoded_surrogate", "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},
                      DecodeCase{"above_unicode", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
                      DecodeCase{"cut_sequence_then_ascii",
                                 "\xE2\x82"
                                 "A",
                                 L"\xDCE2\xDC82"
                                 L"A"},
                      DecodeCase{"cut_at_end", "x\xEA\xB2", L"x\xDCEA\xDCB2"},
                      DecodeCase{"nul_inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const auto& info) { return info.param.name; });

TEST(Utf8Escaped, EveryTwoByteRunRoundTrips) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
      ASSERT_EQ(EncodeUtf8Escaped(DecodeUtf8Escaped(bytes)), bytes) << first << " " << second;
    }
  }
}

TEST(Utf8Escaped, StepAsksForMoreOnlyInsideAPossibleSequence) {
  EXPECT_EQ(DecodeUtf8Step("\xEA\xB2", false).consumed, 0U);
  EXPECT_EQ(DecodeUtf8Step("\xEA\xB2", true).consumed, 1U);
  EXPECT_EQ(DecodeUtf8Step("\xEA\x41", false).consumed, 1U);
  const Utf8Step whole = DecodeUtf8Step("\xEA\xB2\xBD", false);
  EXPECT_EQ(whole.consumed, 3U);
  EXPECT_EQ(whole.character, L'\uACBD');
}

}  // namespace
