// The conversion of captured buffers and the chunk channel between the audio threads and the
// transcription task.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

#include "audio_capture/capture.h"

namespace {

using namespace vora::audio_capture;

template <typename T>
std::vector<std::uint8_t> bytes_of(std::vector<T> values) {
  std::vector<std::uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

TEST(ConvertSamples, EachFormatToFloats) {
  EXPECT_EQ(
      convert_samples_to_f32(bytes_of<std::int16_t>({32767, 0, -32768, 16384}), SampleFormat::I16),
      (std::vector<float>{1.0f, 0.0f, -32768.0f / 32767.0f, 16384.0f / 32767.0f}));
  EXPECT_EQ(convert_samples_to_f32(bytes_of<std::uint16_t>({0, 65535}), SampleFormat::U16),
            (std::vector<float>{-1.0f, 1.0f}));
  // Floats pass unchanged, out-of-range values included.
  EXPECT_EQ(convert_samples_to_f32(bytes_of<float>({1.5f, -0.25f}), SampleFormat::F32),
            (std::vector<float>{1.5f, -0.25f}));
  EXPECT_TRUE(convert_samples_to_f32(bytes_of<std::int32_t>({1, 2}), SampleFormat::Other).empty());
}

AudioChunk chunk(float v) { return {{v}, "mic", 1, {48000, 2}}; }

TEST(ChunkChannel, NoChunkIsRefusedWhileOpenAndTheLastSenderClosesIt) {
  auto channel = ChunkChannel::create();
  ChunkSender copy = channel.sender;
  // Far more than an audio thread sends between two turns of the receiver: all are taken.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE((i % 2 ? copy : channel.sender).try_send(chunk(float(i))));
  channel.sender.reset();
  // One copy still holds the channel open.
  EXPECT_TRUE(channel.receiver.receive().has_value());
  EXPECT_TRUE(copy.try_send(chunk(5000)));
  copy.reset();
  EXPECT_FALSE(copy.try_send(chunk(5001)));
  // Closed: what is queued still arrives, in order, then nothing.
  std::vector<float> got;
  while (auto c = channel.receiver.receive()) got.push_back(c->samples[0]);
  ASSERT_EQ(got.size(), 5000u);
  EXPECT_EQ(got.front(), 1);
  EXPECT_EQ(got.back(), 5000);
  EXPECT_FALSE(channel.receiver.receive().has_value());
}

TEST(ChunkChannel, AReceiverWaitingOnAnEmptyChannelWakesWhenItCloses) {
  auto channel = ChunkChannel::create();
  std::thread closer([sender = std::move(channel.sender)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sender.reset();
  });
  EXPECT_FALSE(channel.receiver.receive().has_value());
  closer.join();
}

}  // namespace
