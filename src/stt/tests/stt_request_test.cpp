// The request's bytes and body, and the strict reading of the service's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stt/stt_request.h"

namespace {

using namespace vora::stt;

// Pins down the pure functions on both sides of the exchange, with no server involved. On the way
// out, float samples become 16-bit bytes, then base64, then the JSON body; on the way back, a body
// is parsed and its transcript taken out, or an error answer is turned into readable text. Most
// checks are tables of input and expected output walked by one loop, so a new case is usually one
// more row.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned: where char is signed, FF would be negative and c >> 4 would index before the
  // digits.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(Linear16, ClampsScalesTruncatesAndEncodes) {
  struct Case {
    std::vector<float> samples;
    std::string bytes;
    std::string base64;
  };
  // Samples are clamped to -1..1, multiplied by 32767, cut toward zero and written low byte first.
  // 0.5 gives 16383.5, so 16383, 3FFF, "FF 3F". -1 gives -32767, 8001, "01 80", and -3 is clamped
  // to the same. NaN becomes 0. 0.99999 gives 32766.67 and so 7FFE, where rounding would give
  // 7FFF.
  const Case cases[] = {
      {{0.5f}, "FF 3F", "/z8="},
      {{1.0f, 0.5f, -0.5f, -1.0f}, "FF 7F FF 3F 01 C0 01 80", "/3//PwHAAYA="},
      {{2.0f, -3.0f, kNaN, 0.00001f}, "FF 7F 01 80 00 00 00 00", "/38BgAAAAAA="},
      // Truncation toward zero on both sides.
      {{0.99999f, -0.99999f}, "FE 7F 02 80", "/n8CgA=="},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    std::string bytes = to_linear16(c.samples);
    EXPECT_EQ(hex(bytes), c.bytes);
    EXPECT_EQ(base64_encode(bytes), c.base64);
  }
}

TEST(Linear16, SixteenBitInputSurvivesTheFloatRoundTrip) {
  // Starts at -32767 because -32768 / 32767 lies below -1 and would be clamped, so it cannot come
  // back as itself.
  for (int v = -32767; v <= 32767; ++v) {
    // Truncation makes this delicate: if 3 / 32767 scaled back to 2.9999, it would end as 2. Hence
    // the test goes through each value and not a sample of them.
    std::string bytes = to_linear16(std::vector<float>{static_cast<float>(v) / 32767.0f});
    // The casts stop sign extension: for 255 the low byte is FF, and as a signed char it would
    // turn the whole result into -1.
    auto back = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[0]) |
                                          static_cast<unsigned char>(bytes[1]) << 8);
    // ASSERT stops at the first mismatch; a wrong scale would otherwise report thousands.
    ASSERT_EQ(back, v);
  }
}

TEST(Base64, PadsEveryRemainder) {
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // The first two groups of six bits are 62 and 63, the two places where the standard alphabet has
  // + and / and the URL-safe one differs.
  EXPECT_EQ(base64_encode(std::string("\xFB\xFF", 2)), "+/8=");
}

TEST(RequestBody, IsTheCompactJsonInItsFixedOrderWithTheAudiosFormat) {
  // Compared as text, so a changed key order or an added space fails even though the JSON would
  // mean the same.
  EXPECT_EQ(stt_request_body(std::vector<float>{0.5f}, {48000, 2}),
            R"({"config":{"encoding":"LINEAR16","sampleRateHertz":48000,"audioChannelCount":2,)"
            R"("languageCode":"en-US","enableAutomaticPunctuation":true,"model":"latest_long"},)"
            R"("audio":{"content":"/z8="}})");
  std::string mono = stt_request_body(std::vector<float>{0.0f}, {44100, 1});
  EXPECT_NE(mono.find(R"("sampleRateHertz":44100,"audioChannelCount":1,)"), std::string::npos);
}

TEST(ResponseReader, AnswersTheTextOrNothing) {
  struct Case {
    const char* body;
    std::optional<std::string> text;
  };
  const std::optional<std::string> none;
  // Transcripts are joined by one space and not trimmed, so "a" and " b" give two spaces. In the
  // array form each record is a one-element array: the five brackets around "t" are the response,
  // its results list, one result, its alternatives list and one alternative.
  const Case cases[] = {
      {R"({"results":[{"alternatives":[{"transcript":"hello"}]}]})", "hello"},
      {R"({"results":[{"alternatives":[{"transcript":"a"}]},{"alternatives":[{"transcript":"b"}]}]})",
       "a b"},
      {R"({"results":[{"alternatives":[{"transcript":"a"}]},{"alternatives":[{"transcript":" b"}]}]})",
       "a  b"},
      // Two empty transcripts join to one space, which is answered.
      {R"({"results":[{"alternatives":[{"transcript":""}]},{"alternatives":[{"transcript":""}]}]})",
       " "},
      {R"({"results":[{"alternatives":[{"transcript":""}]}]})", none},
      {R"({})", none},
      {R"({"results":[]})", none},
      {R"({"results":null})", none},
      {R"({"results":[{}]})", none},
      {R"({"results":[{"alternatives":[]}]})", none},
      {R"({"results":[{"alternatives":[{}]}]})", none},
      // Only the first alternative counts.
      {R"({"results":[{"alternatives":[{"confidence":0.9},{"transcript":"second"}]}]})", none},
      {R"({"results":[{"alternatives":[{"transcript":"x"},{"transcript":"y"}]}]})", "x"},
      // Unknown keys anywhere, whatever their values; null as absent; whitespace around.
      {R"( {"totalBilledTime":"30s","results":[{"alternatives":[{"transcript":"ok","words":[{"w":1}]}],"resultEndTime":{"a":[null]},"languageCode":"en-us"}],"requestId":7}
)",
       "ok"},
      {R"({"results":[{"alternatives":[{"transcript":null}]},{"alternatives":null},{"alternatives":[{"transcript":"z"}]}]})",
       "z"},
      // A record as a one-element array of its field's value.
      {R"([[[[["t"]]]]])", "t"},
      {R"({"results":[[[{"transcript":"u"}]]]})", "u"},
      {R"([null])", none},
      // Failures: empty or longer arrays for a record, wrong types, duplicates, junk.
      {R"([])", none},
      {R"([[], 1])", none},
      {R"({"results":[{"alternatives":[["a","b"]]}]})", none},
      {R"({"results":5})", none},
      {R"({"results":[{"alternatives":[{"transcript":["x"]}]}]})", none},
      {R"({"results":[{"alternatives":[{"transcript":"a","transcript":"b"}]}]})", none},
      {R"({"results":[],"results":[]})", none},
      {R"({"results":[{"alternatives":[{"transcript":"a"}]}]} x)", none},
      {R"(<html><body>ok</body></html>)", none},
      {"", none},
      {"\"results\"", none},
  };
  for (const auto& c : cases) {
    auto response = read_stt_response(c.body);
    // A body that cannot be read and one that holds no text both end as nullopt here, so a row
    // with none does not say which step gave it.
    std::optional<std::string> text = response ? transcript_text(*response) : std::nullopt;
    EXPECT_EQ(text, c.text) << c.body;
  }
}

TEST(ErrorAnswer, StatusLineAndBodyText) {
  EXPECT_EQ(status_line(403), "403 Forbidden");
  EXPECT_EQ(status_line(429), "429 Too Many Requests");
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
  struct Case {
    std::string body;
    const char* content_type;
    std::string text;
  };
  // Bytes invalid in the chosen charset become U+FFFD (EF BF BD), and an unknown charset name
  // falls back to UTF-8, where a lone E9 is invalid. FF FE and FE FF mark the two byte orders of
  // UTF-16, and the mark itself is dropped from the text. Those rows give their length of 6
  // because the literal holds zero bytes, at which a plain C string would end.
  const Case cases[] = {
      {"caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
      {"bad \xFF end", "application/json; charset=UTF-8", "bad \xEF\xBF\xBD end"},
      {"caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"caf\xE9", "text/plain; charset=\"nonsense-charset\"", "caf\xEF\xBF\xBD"},
      // A byte-order mark wins over the header.
      {std::string("\xFF\xFEh\0i\0", 6), "text/plain; charset=ISO-8859-1", "hi"},
      {std::string("\xFE\xFF\0h\0i", 6), "", "hi"},
      {"\xEF\xBB\xBFok", "text/plain; charset=ISO-8859-1", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.body;
}

}  // namespace
