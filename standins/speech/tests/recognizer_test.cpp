/*
 * Checks the recogniser on speech synthesised while the test runs, so flite, sox and the
 * pocketsphinx model must be installed. Phrases pass through temporary files into samples, which
 * go to one shared decoder whose text must match exactly. Other cases cover silence, a model
 * folder that does not exist and the conversion of float samples.
 */
#include "recognizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using standin::speech::Recognizer;

// Speaks a phrase with flite's "rms" voice (which pocketsphinx hears word for word) and
// returns it as 16 kHz mono 16-bit samples.
std::vector<int16_t> spoken(const std::string& phrase) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("recognizer_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto wav = (dir / "phrase.wav").string();
  const auto raw = (dir / "phrase.raw").string();
  // The phrase stands between single quotes in a shell command, so it must not contain one itself.
  const std::string cmd = "flite -voice rms -t '" + phrase + "' -o " + wav +
                          " && sox " + wav + " -t raw -r 16000 -c 1 -b 16 -e signed " + raw;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  std::filesystem::remove_all(dir);
  return samples;
}

// The model is loaded on the first call and then kept, so the tests that run in one process share
// a single decoder.
Recognizer& recognizer() {
  static Recognizer r;
  return r;
}

TEST(Recognizer, HearsSynthesisedPhrasesWordForWord) {
  for (const std::string phrase : {"turn on the lights", "what is the weather today"}) {
    EXPECT_EQ(recognizer().recognize(spoken(phrase)), phrase);
  }
}

TEST(Recognizer, HearsAClipThatStartsAtTheFirstWord) {
  // A voice-activity clip begins at the onset, with no quiet before the first word.
  auto samples = spoken("turn on the lights");
  const auto first = std::find_if(samples.begin(), samples.end(),
                                  [](int16_t v) { return std::abs(v) > 1000; });
  // If no sample were this loud, the erase below would leave an empty clip.
  ASSERT_NE(first, samples.end());
  samples.erase(samples.begin(), first);
  EXPECT_EQ(recognizer().recognize(samples), "turn on the lights");
}

TEST(Recognizer, SilenceAndEmptyInputGiveNoWords) {
  EXPECT_EQ(recognizer().recognize({}), "");
  std::vector<int16_t> quiet(16000, 0);
  EXPECT_EQ(recognizer().recognize(quiet), "");
}

TEST(Recognizer, RecognisesAgainAfterAnUtterance) {
  // The shared decoder must start clean for every call.
  const auto a = spoken("hello world");
  EXPECT_EQ(recognizer().recognize(a), "hello world");
  EXPECT_EQ(recognizer().recognize(a), "hello world");
}

TEST(Recognizer, MissingModelIsAnError) {
  EXPECT_THROW(Recognizer({.model_dir = "/nonexistent"}), std::runtime_error);
}

TEST(Recognizer, FloatConversionClipsAndDropsNonFinite) {
  const std::vector<float> in = {0.0f, 1.0f, -1.0f, 2.0f, -3.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
  std::vector<int16_t> out(in.size());
  Recognizer::to_int16(in, out);
  // Full scale is 32767 on both sides, so -1 gives -32767. 0.5 gives 16383.5, a tie that lrint
  // rounds to the even 16384 in the default rounding mode.
  EXPECT_EQ(out, (std::vector<int16_t>{0, 32767, -32767, 32767, -32767, 16384, 0}));
}

}  // namespace
