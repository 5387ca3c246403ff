// The speech-to-text stand-in recognising real speech at the format a request declares, and
// refusing a wrong key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "stt_server.h"

namespace {

using nlohmann::json;

// Written apart from the server's decoder, so the requests below also test that decoder against a
// separate encoder.
std::string base64(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n =
        std::uint8_t(bytes[i]) << 16 | std::uint8_t(bytes[i + 1]) << 8 | std::uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += a[(n >> k) & 63];
  }
  if (i < bytes.size()) {
    // One or two bytes are left over, and the missing ones count as zero. "M" becomes "TQ==", and
    // two bytes end in a single "=".
    std::uint32_t n =
        std::uint8_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? std::uint8_t(bytes[i + 1]) << 8 : 0);
    out += a[n >> 18];
    out += a[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? a[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "hello world what time is it" spoken by flite, as 44.1 kHz stereo LINEAR16.
std::string speech_pcm() {
  auto dir =
      std::filesystem::temp_directory_path() / ("vora-stt-standin-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string wav = (dir / "s.wav").string(), raw = (dir / "s.raw").string();
  // Two channels of 16 bits make 4 bytes per frame, which the frame count at the end of the test
  // relies on.
  std::string command = "flite -voice rms -t 'hello world. what time is it' -o " + wav +
                        " && sox " + wav + " -r 44100 -c 2 -b 16 -e signed -t raw " + raw;
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::filesystem::remove_all(dir);
  return s.str();
}

TEST(SttStandin, RecognisesTheDeclaredFormatAndRecordsEachRequest) {
  standin::stt::Options options;
  options.key = "k1";
  options.test_control = true;
  standin::stt::Server server(options);
  int port = server.bind();
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.serve(); });
  // Declared after the server and the thread, so it is destroyed before them, also when an ASSERT
  // leaves the test early. Destroying a thread that was not joined would end the whole program.
  struct Stop {
    standin::stt::Server& server;
    std::thread& thread;
    ~Stop() {
      server.stop();
      thread.join();
    }
  } stop{server, serving};
  httplib::Client client("127.0.0.1", port);
  // Recognition on a busy machine can take a while.
  client.set_read_timeout(60, 0);
  std::string pcm = speech_pcm();
  ASSERT_FALSE(pcm.empty());
  // The audio bytes are the same in each request; only the declared format and the key change.
  auto request = [&](int rate, int channels, const std::string& key) {
    json body = {
        {"config",
         {{"encoding", "LINEAR16"}, {"sampleRateHertz", rate}, {"audioChannelCount", channels}}},
        {"audio", {{"content", base64(pcm)}}}};
    return client.Post("/v1/speech:recognize", {{"X-Goog-Api-Key", key}}, body.dump(),
                       "application/json");
  };
  auto right = request(44100, 2, "k1");
  // The result is empty when the connection failed or timed out, so it is checked before it is
  // dereferenced.
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  EXPECT_EQ(json::parse(right->body)["results"][0]["alternatives"][0]["transcript"],
            "hello world what time is it");
  // The same audio declared as mono at 16 kHz is heard slowed and garbled.
  auto wrong = request(16000, 1, "k1");
  ASSERT_TRUE(wrong);
  // One second holds 88200 samples, which last about 5.5 seconds when read as 16 kHz mono.
  EXPECT_EQ(wrong->body.find("hello world what time is it"), std::string::npos);
  auto refused = request(44100, 2, "other");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  auto seen = json::parse(client.Get("/__control/requests")->body);
  // The requests ran one after another, so the indexes follow the order above. The control call
  // itself is not recorded.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["frames"], pcm.size() / 4);
  EXPECT_EQ(seen[0]["sampleRateHertz"], 44100);
  EXPECT_EQ(seen[2]["status"], 403);
  // The key is refused before the audio is decoded, so nothing was recognised.
  EXPECT_EQ(seen[2]["transcript"], "");
}

}  // namespace
