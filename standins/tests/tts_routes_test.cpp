/*
 * Checks speech synthesis by posting text with a language tag and measuring the WAV that comes
 * back. A small parser turns the response into rate, format and samples, from which the tests work
 * out duration and loudness instead of comparing exact audio. Other tests cover sign-in, refusals
 * and a control route whose speaking rate stays in force for later requests. The last one calls
 * the language lookup directly, without a server.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "running_server.h"
#include "server.h"
#include "speech_synth.h"

namespace {

using TtsServer = standin::testing::RunningServer;

// The default values mean that parsing failed: seconds() and rms() then give 0, which falls short
// of the lower bounds in the tests.
struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  std::string data;
  // Assumes 16-bit mono, so 44100 bytes at 22050 Hz last one second. A zero rate gives 0 instead
  // of a division by zero.
  double seconds() const { return rate ? static_cast<double>(data.size()) / (2.0 * rate) : 0; }
  // Root mean square of the samples, 0..1.
  double rms() const {
    double sum = 0;
    const std::size_t n = data.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
      // memcpy avoids an unaligned read. It takes the bytes in host order, which matches WAV on a
      // little-endian machine.
      int16_t s;
      std::memcpy(&s, data.data() + 2 * i, 2);
      sum += (s / 32768.0) * (s / 32768.0);
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
  }
};

// Reads a little-endian number; the caller must ensure that four bytes are there. The casts to
// uint8_t stop bytes from 0x80 up being sign-extended where char is signed. For example, 22 56 00
// 00 in hex gives 0x5622, which is 22050.
uint32_t u32(const std::string& s, std::size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
         static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// Accepts only the plain 44-byte header with the data chunk at offset 36. Any other layout gives
// an empty Wav.
Wav parse_wav(const std::string& bytes) {
  Wav wav;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0) return wav;
  // The field is two bytes wide, so the mask drops the two bytes of the sample rate that were read
  // with it.
  wav.channels = static_cast<uint16_t>(u32(bytes, 22) & 0xffff);
  wav.rate = u32(bytes, 24);
  wav.bits = static_cast<uint16_t>(u32(bytes, 34) & 0xffff);
  // The stated data length must match the body exactly, so a placeholder length or a cut-off
  // response counts as unparsed. The fields already filled in are dropped too.
  if (bytes.compare(36, 4, "data") != 0 || u32(bytes, 40) != bytes.size() - 44) return Wav{};
  wav.data = bytes.substr(44);
  return wav;
}

std::string request(const std::string& text, const std::string& tag) {
  return nlohmann::json{{"text", text}, {"languageTag", tag}}.dump();
}

TEST(TtsRoutes, SpeaksTheTextAsAFreshWavInTheTagsLanguage) {
  TtsServer server;
  auto c = server.client();
  auto res = c.Post("/tts-free", request("Hello there, how are you today?", "en-US"), "application/json");
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "audio/wav");
  EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  const Wav wav = parse_wav(res->body);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.rate, 22050u);
  EXPECT_GT(wav.seconds(), 1.0);
  EXPECT_LT(wav.seconds(), 4.0);
  EXPECT_GT(wav.rms(), 0.02);  // speech, not silence

  // A longer text gives longer speech: nothing is answered from an earlier request.
  auto shorter = c.Post("/tts-free", request("Hi.", "en-US"), "application/json");
  ASSERT_EQ(shorter->status, 200);
  // "Hi." must take less than half as long as the full sentence, which a repeated earlier answer
  // could not do.
  EXPECT_LT(parse_wav(shorter->body).seconds(), wav.seconds() / 2);
  // Silence at both ends is trimmed, so a word is short.
  EXPECT_LT(parse_wav(shorter->body).seconds(), 0.45);
}

TEST(TtsRoutes, SignedInEndpointNeedsASession) {
  TtsServer server;
  auto c = server.client();
  EXPECT_EQ(c.Post("/tts", request("Hello there.", "en-US"), "application/json")->status, 401);
  const httplib::Headers user = {{"Authorization", "Bearer " + server.token_for("user-1")}};
  auto res = c.Post("/tts", user, request("Hello there.", "en-GB"), "application/json");
  ASSERT_EQ(res->status, 200);
  EXPECT_GT(parse_wav(res->body).seconds(), 0.3);
}

TEST(TtsRoutes, RefusesWhatCannotBeSpokenWithAClearReason) {
  TtsServer server;
  auto c = server.client();
  struct Case {
    std::string body;
    int status;
    std::string says;
  };
  // The expected pieces are searched for in the raw JSON body, where quotes inside a message are
  // escaped. That is why they contain a backslash before each quote.
  const Case cases[] = {
      {request("", "en-US"), 400, "no text"},
      {request(" \n\t ", "en-US"), 400, "no text"},
      {request("Hallo.", "xx-YY"), 400, "no voice speaks the language \\\"xx-YY\\\""},
      {request("Hallo.", "en-US; rm -rf /"), 400, "no voice speaks"},
      {R"({"languageTag":"en-US"})", 400, "needs a \\\"text\\\""},
      {R"({"text":"Hi","languageTag":5})", 400, "languageTag"},
      {request(std::string(10'001, 'a'), "en-US"), 413, "too long"},
      {"not json", 400, "not JSON"},
  };
  for (const auto& [body, status, says] : cases) {
    auto res = c.Post("/tts-free", body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, status) << body.substr(0, 60);
    EXPECT_NE(res->body.find(says), std::string::npos) << res->body;
  }
}

TEST(TtsRoutes, TheTestControlSetsTheSpeakingRate) {
  TtsServer server;
  auto c = server.client();
  // Speaks the same sentence each time, so a change in duration can come only from the rate
  // setting.
  const auto seconds = [&] {
    return parse_wav(c.Post("/tts-free", request("Speaking quickly now.", "en-US"), "application/json")->body).seconds();
  };
  const double normal = seconds();
  ASSERT_EQ(c.Post("/__control/speech", R"({"rate":350})", "application/json")->status, 200);
  const double fast = seconds();
  // A rate that is not a number is refused.
  EXPECT_EQ(c.Post("/__control/speech", R"({"rate":"fast"})", "application/json")->status, 400);
  // An empty object brings back the normal rate, which the last measurement confirms to within
  // 0.01 seconds.
  ASSERT_EQ(c.Post("/__control/speech", "{}", "application/json")->status, 200);
  EXPECT_LT(fast, normal * 0.7);
  EXPECT_NEAR(seconds(), normal, 0.01);

  // A server built from default Options answers 404 here, unlike the default-constructed one
  // above, so the control route has to be enabled.
  TtsServer plain{standin::Options{}};
  EXPECT_EQ(plain.client().Post("/__control/speech", R"({"rate":350})", "application/json")->status, 404);
}

TEST(SpeechSynth, ResolvesLanguageTagsToInstalledVoices) {
  // Case and underscores do not matter. A region is kept where it has its own voice, as in en-gb,
  // and otherwise dropped, so fr-CA gives fr. An empty result means that no voice fits.
  const std::pair<std::string, std::string> cases[] = {
      {"en-US", "en-us"}, {"en_GB", "en-gb"}, {"de-DE", "de"}, {"DE", "de"},
      {"fr-CA", "fr"},    {"zz", ""},         {"", ""},        {"../../etc", ""},
  };
  for (const auto& [tag, language] : cases) EXPECT_EQ(standin::espeak_language_for(tag), language) << tag;
}

}  // namespace
