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

TEST(ChunkChannel, AFullChannelDropsAndTheLastSenderClosesIt) {
  auto channel = ChunkChannel::create(3);
  ChunkSender copy = channel.sender;
  EXPECT_TRUE(channel.sender.try_send(chunk(1)));
  EXPECT_TRUE(copy.try_send(chunk(2)));
  EXPECT_TRUE(copy.try_send(chunk(3)));
  EXPECT_FALSE(copy.try_send(chunk(4))) << "a full channel must not wait or grow";
  EXPECT_EQ(channel.receiver.dropped(), 1u);
  channel.sender.reset();
  // One copy still holds the channel open.
  EXPECT_TRUE(channel.receiver.receive().has_value());
  EXPECT_TRUE(copy.try_send(chunk(5)));
  copy.reset();
  // Closed: what is queued still arrives, in order, then nothing.
  std::vector<float> got;
  while (auto c = channel.receiver.receive()) got.push_back(c->samples[0]);
  EXPECT_EQ(got, (std::vector<float>{2, 3, 5}));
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
