/*
 * Checks speech recognition from the upload routes down to the clip decoder. Test clips are spoken
 * by flite and converted by sox while the tests run, so both programs must be on the path; one
 * recorded WebM clip comes from the fixtures directory. The route tests post bytes with a content
 * type and compare the returned text or the refusal. The decoder tests skip the server and call
 * the decoder directly, and one of them passes the samples on to a recogniser.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "clip_decode.h"
#include "recognizer.h"
#include "running_server.h"
#include "webauthn.h"

namespace {

using TranscribeServer = standin::testing::RunningServer;
namespace fs = std::filesystem;

// Reads the bytes unchanged, whitespace included. A file that cannot be opened gives an empty
// string, so callers have to notice that themselves.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A phrase spoken by flite's "rms" voice, converted by sox to the given output arguments.
std::string spoken(const std::string& phrase, const std::string& sox_out, const std::string& ext) {
  // The process id keeps test processes running side by side apart. Within one process the calls
  // must follow one another, since they share the directory and file names.
  const fs::path dir = fs::temp_directory_path() / ("transcribe_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto wav = (dir / "in.wav").string();
  const auto out = (dir / ("out." + ext)).string();
  // The phrase sits inside single quotes, so it must not contain one. sox_out is left unquoted so
  // that the shell splits it into separate options, and && keeps sox from running when flite has
  // failed.
  const std::string cmd = "flite -voice rms -t '" + phrase + "' -o " + wav + " && sox " + wav +
                          " " + sox_out + " " + out;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::string bytes = read_file(out);
  // Removing the directory keeps a later failed conversion from picking up this call's output.
  fs::remove_all(dir);
  return bytes;
}

std::string text_of(const httplib::Result& res) {
  return nlohmann::json::parse(res->body).value("text", std::string("<none>"));
}

TEST(TranscribeRoutes, RecognisesEveryUploadForm) {
  TranscribeServer server;
  auto c = server.client();
  // Leaves time for a whole clip to be recognised before the client gives up waiting.
  c.set_read_timeout(30, 0);
  const std::string phrase = "turn on the lights";
  struct Case {
    const char* name;
    std::string body;
    const char* type;
  };
  // Each clip is made once here and then sent to both routes, so the open and the signed-in path
  // are judged on the same bytes.
  const std::vector<Case> cases = {
      // Raw samples as the page sends them when the recorder's type is not Opus/WebM/Ogg.
      {"raw f32le 16 kHz", spoken(phrase, "-t raw -r 16000 -c 1 -e floating-point -b 32", "f32"),
       "application/octet-stream"},
      // A compressed container at another rate and with two channels: decoded, downmixed and
      // resampled.
      {"ogg 44.1 kHz stereo", spoken(phrase, "-r 44100 -c 2 -t ogg", "ogg"), "audio/ogg"},
      {"wav 48 kHz", spoken(phrase, "-r 48000 -c 1 -t wav", "wav"), "audio/wav"},
  };
  const std::string token = server.token_for("user-1");
  for (const auto& k : cases) {
    auto res = c.Post("/transcribe-free", k.body, k.type);
    ASSERT_EQ(res->status, 200) << k.name << ": " << res->body;
    EXPECT_EQ(text_of(res), phrase) << k.name;
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    res = c.Post("/transcribe", auth, k.body, k.type);
    ASSERT_EQ(res->status, 200) << k.name;
    EXPECT_EQ(text_of(res), phrase) << k.name;
  }
}

TEST(TranscribeRoutes, TheSameClipGivesTheSameWordsWhateverWasHeardBefore) {
  TranscribeServer server;
  auto c = server.client();
  auto raw = [](const std::string& phrase) {
    return spoken(phrase, "-t raw -r 16000 -c 1 -e floating-point -b 32", "f32");
  };
  // A phrase whose words the recogniser is unsure of, so that any state carried over from an
  // earlier clip shows in them.
  const std::string clip = raw("set a timer for ten minutes");
  // Each row lists the clips sent just before the one under test. The first row is empty, so
  // heard[0] is what a fresh server makes of it.
  const std::vector<std::vector<std::string>> before = {
      {},
      {"what time is it"},
      {"remind me to call my mother tomorrow", "play some music", "hello world"},
      {"tell me a joke", "what is the weather today"},
  };
  std::vector<std::string> heard;
  // All rows share one server, so what it has heard keeps growing: by the last answer it has taken
  // ten clips.
  for (const auto& phrases : before) {
    for (const auto& phrase : phrases)
      ASSERT_EQ(c.Post("/transcribe-free", raw(phrase), "application/octet-stream")->status, 200);
    auto res = c.Post("/transcribe-free", clip, "application/octet-stream");
    ASSERT_EQ(res->status, 200) << res->body;
    heard.push_back(text_of(res));
  }
  // The exact words are not pinned, since the recogniser may mishear this phrase. They only have
  // to be non-empty and the same all four times.
  ASSERT_FALSE(heard[0].empty());
  EXPECT_EQ(heard, std::vector<std::string>(before.size(), heard[0]));
}

TEST(TranscribeRoutes, SignedInPathRefusesMissingOrBadTokens) {
  TranscribeServer server;
  auto c = server.client();
  // Zero bytes read as 0.0 floats, so this is one second of silence: 16000 samples of 4 bytes. It
  // is a valid body, as the last request shows, so the 401 answers come from the token alone.
  const std::string silence(16000 * 4, '\0');
  EXPECT_EQ(c.Post("/transcribe", silence, "application/octet-stream")->status, 401);
  const httplib::Headers bad = {{"Authorization", "Bearer not-a-token"}};
  EXPECT_EQ(c.Post("/transcribe", bad, silence, "application/octet-stream")->status, 401);
  auto res = c.Post("/transcribe-free", silence, "application/octet-stream");
  ASSERT_EQ(res->status, 200);
  // Silence is a success with empty text, not an error.
  EXPECT_EQ(text_of(res), "");
}

TEST(TranscribeRoutes, UndecodableBodiesGetAClearRefusal) {
  TranscribeServer server;
  auto c = server.client();
  const std::string ogg = spoken("hello world", "-t ogg", "ogg");
  std::string nan_sample(4, '\0');
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Copies the bits of a NaN into a body of a valid length, so only the sample's value can be the
  // reason for refusal.
  std::memcpy(nan_sample.data(), &nan, 4);
  struct Case {
    const char* name;
    std::string body;
    const char* type;
    const char* says;
  };
  // Each row should fail for its own reason, and the last column is a piece of the message
  // expected for it. For example, 4001 bytes are 1000 whole floats and one byte over.
  const std::vector<Case> cases = {
      {"empty", "", "audio/webm", "no audio"},
      {"garbage", std::string(3000, 'x'), "audio/webm;codecs=opus", "could not be decoded"},
      {"webm magic then junk", std::string("\x1a\x45\xdf\xa3", 4) + std::string(600, '\x7f'),
       "audio/webm", "could not be decoded"},
      {"truncated ogg header", ogg.substr(0, 40), "audio/ogg", "could not be decoded"},
      {"raw not whole floats", std::string(4001, '\0'), "application/octet-stream", "multiple of 4"},
      {"raw NaN", nan_sample, "application/octet-stream", "not a number"},
  };
  for (const auto& k : cases) {
    auto res = c.Post("/transcribe-free", k.body, k.type);
    // A server that died on the body would give no response at all; this stops the test before the
    // result is dereferenced.
    ASSERT_TRUE(res) << k.name;
    EXPECT_EQ(res->status, 400) << k.name;
    EXPECT_NE(nlohmann::json::parse(res->body)["detail"].get<std::string>().find(k.says),
              std::string::npos)
        << k.name << ": " << res->body;
  }
  // Still serving after all of that, and the binary bodies can be listed.
  auto listed = c.Get("/__control/requests?path=/transcribe-free");
  ASSERT_EQ(listed->status, 200);
  // The request log keeps refused requests too, the empty one included. The count holds only
  // because the final request below has not been sent yet.
  EXPECT_EQ(nlohmann::json::parse(listed->body).size(), cases.size());
  // Bodies such as the NaN or the WebM magic are not valid UTF-8, so the exact bytes are asked for
  // as base64url. The log lists them in the order they were sent.
  auto exact = nlohmann::json::parse(
      c.Get("/__control/requests?path=/transcribe-free&body=base64url")->body);
  ASSERT_EQ(exact.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(standin::webauthn::base64url_decode(exact[i]["body"].get<std::string>()),
              cases[i].body)
        << cases[i].name;
  // Sixteen zero samples are far too short to hold a word and are still accepted.
  EXPECT_EQ(c.Post("/transcribe-free", std::string(64, '\0'), "application/octet-stream")->status,
            200);
}

// A clip as Chromium's recorder makes it (WebM, Opus, 48 kHz), cut by the page's voice
// activity loop from the phrase "turn on the lights".
std::string chromium_clip() { return read_file(fs::path(STANDIN_FIXTURES) / "turn-on-the-lights.webm"); }

TEST(ClipDecode, RecognisesAClipRecordedByChromium) {
  const std::string webm = chromium_clip();
  ASSERT_GT(webm.size(), 1000u);
  auto decoded = standin::decode_clip(webm, "audio/webm;codecs=opus");
  // The streamed message is evaluated only when the assertion fails, which is the one case where
  // the variant holds a DecodeError.
  ASSERT_TRUE(std::holds_alternative<standin::DecodedClip>(decoded))
      << std::get<standin::DecodeError>(decoded).message;
  const auto& samples = std::get<standin::DecodedClip>(decoded).samples;
  // At 16 kHz the two bounds are 24000 and 64000 samples, or 1.5 and 4 seconds.
  EXPECT_GT(samples.size(), 16000u * 3 / 2);  // the words and about a second of trailing quiet
  EXPECT_LT(samples.size(), 16000u * 4);
  standin::speech::Recognizer recognizer;
  EXPECT_EQ(recognizer.recognize(samples), "turn on the lights");
}

TEST(ClipDecode, DamagedClipsNeverCrash) {
  // Truncations and byte corruption at spread-out places: each either decodes or is refused.
  const std::string webm = chromium_clip();
  // A fixed seed makes the damage identical on each run, so a failing round can be repeated. The
  // unsigned arithmetic wraps at 32 bits by definition.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    // The +1 lets the cut length run from 0 up to the whole clip.
    std::string body = webm.substr(0, next() % (webm.size() + 1));
    // Overwrites up to seven bytes, possibly the same one twice. The empty check comes first
    // because the index is taken modulo the size.
    for (int k = next() % 8; k > 0 && !body.empty(); --k) body[next() % body.size()] = char(next());
    auto decoded = standin::decode_clip(body, "audio/webm");
    if (std::holds_alternative<standin::DecodeError>(decoded)) ++refused;
  }
  // Shows that the damage does reach the refusal path; otherwise the loop could pass without
  // testing it.
  EXPECT_GT(refused, 0);
}

}  // namespace
