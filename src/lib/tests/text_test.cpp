/*
 * Pins the exact bytes that the text helpers of platform/text.h return, using literal inputs and
 * expected outputs. The cases cover lossy UTF-8 decoding, cuts by code point and by UTF-16 unit,
 * Latin-1, line splitting, Base64 and percent encoding. The tests share one constant and no
 * mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace vora::platform {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},
      {"\xC3", kFffd},  // truncated at the end
      {"\xE2\x82"
       "x",
       kFffd + "x"},                            // one replacement for the truncated triple
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},  // a UTF-8 encoded surrogate
      {"\xC0\xAF", kFffd + kFffd},              // overlong
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
    // Validity needs no column of its own: an input counts as valid exactly when lossy decoding
    // leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Text, CodePointCutCountsCharactersNotBytes) {
  EXPECT_EQ(first_code_points("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_code_points("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(first_code_points("ab", 8000), "ab");
  EXPECT_EQ(first_code_points("", 3), "");
}

TEST(Text, Utf16CutLeavesAReplacementForAHalfPair) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  EXPECT_EQ(cut_to_utf16_units("abc", 2), "ab");
  EXPECT_EQ(cut_to_utf16_units("a" + smile, 3), "a" + smile);
  // "a" fills one unit and the second holds only half of the pair, so U+FFFD stands in for that
  // half and the result still has two units.
  EXPECT_EQ(cut_to_utf16_units("a" + smile, 2), "a" + kFffd);
  EXPECT_EQ(cut_to_utf16_units("\xC3\xA9\xC3\xA9", 1), "\xC3\xA9");

  // 510 units leave room for one more under the limit of 511, which puts the cut inside the pair.
  std::string long_title(510, 'x');
  EXPECT_EQ(cut_to_utf16_units(long_title + smile + "tail", 511), long_title + kFffd);
  EXPECT_EQ(cut_to_utf16_units(std::string(600, 'y'), 511), std::string(511, 'y'));
}

TEST(Text, Latin1BecomesUtf8) {
  EXPECT_EQ(latin1_to_utf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(latin1_to_utf8("ascii"), "ascii");
}

TEST(Text, OutputLinesDropOneCarriageReturnBeforeEachLineFeed) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_output_lines("a\r\nb\n"), (Lines{"a", "b"}));
  // Only the carriage return directly before the line feed goes; an earlier one stays part of the
  // line.
  EXPECT_EQ(split_output_lines("a\r\r\nb"), (Lines{"a\r", "b"}));
  EXPECT_EQ(split_output_lines("a\rb"), (Lines{"a\rb"}));
  EXPECT_EQ(split_output_lines("\n\nx"), (Lines{"", "", "x"}));
  EXPECT_EQ(split_output_lines(""), Lines{});
}

TEST(Text, Base64IsStandardAndPadded) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foobar", "Zm9vYmFy"},
               {"\xFF\xFE\xFD", "//79"},
               {std::string("\x00\x10\x83", 3), "ABCD"}};
  // The explicit length in the last row keeps its leading zero byte, where a plain C string would
  // end.
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out);
}

TEST(Text, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percent_encode("Hello world"), "Hello%20world");
  EXPECT_EQ(percent_encode("a&b=c"), "a%26b%3Dc");
  EXPECT_EQ(percent_encode("\xC3\xBC"), "%C3%BC");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("+/?#%\n"), "%2B%2F%3F%23%25%0A");
  // The second argument lists extra characters to leave as they are; "?" is not among them and is
  // still encoded.
  EXPECT_EQ(percent_encode("a@b,c?d", "@,"), "a@b,c%3Fd");
  EXPECT_EQ(percent_encode(std::string("a\0b\0", 4)), "a%00b%00");
}

}  // namespace
}  // namespace vora::platform
