// What the audio callbacks hand to the transcription task: one converted buffer of one
// stream, with the format it was captured in, and the channel that carries it.
//
// Threads: senders on the audio threads, one receiver on the transcription task's thread.
// The channel's lock is held only to push or pop one element, so a sender never waits on a
// slow receiver, and no chunk is refused while the channel is open: the receiver only moves
// the audio on (to the device), so what queues here is what arrived since it last ran.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vora::audio_capture {

// The interleaved format a stream delivers; every piece sent for recognition declares it.
struct AudioFormat {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
  bool operator==(const AudioFormat&) const = default;
};

struct AudioChunk {
  std::vector<float> samples;   // interleaved frames as the device delivered them
  std::string source;           // "mic" or "system"
  std::uint64_t timestamp = 0;  // whole seconds since the Unix epoch, 0 before it
  AudioFormat format;
};

// Whole seconds since the Unix epoch by the system clock; 0 when the clock reads earlier.
inline std::uint64_t unix_seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

namespace detail {
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable readable;
  std::deque<AudioChunk> queue;
  bool closed = false;

  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    readable.notify_all();
  }
};
// Closes the channel when the last sender copy is released.
struct SenderToken {
  explicit SenderToken(std::shared_ptr<ChannelCore> core) : core(std::move(core)) {}
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  ~SenderToken() { core->close(); }
  std::shared_ptr<ChannelCore> core;
};
}  // namespace detail

// A sending end; copies share one count, and releasing the last copy closes the channel.
class ChunkSender {
 public:
  ChunkSender() = default;
  // Hands the chunk over without waiting; false only when the channel is closed.
  bool try_send(AudioChunk chunk) const {
    if (!m_token) return false;
    auto& core = *m_token->core;
    std::lock_guard lock(core.mutex);
    if (core.closed) return false;
    core.queue.push_back(std::move(chunk));
    core.readable.notify_one();
    return true;
  }
  explicit operator bool() const { return m_token != nullptr; }
  void reset() { m_token.reset(); }

 private:
  friend struct ChunkChannel;
  explicit ChunkSender(std::shared_ptr<detail::SenderToken> token) : m_token(std::move(token)) {}
  std::shared_ptr<detail::SenderToken> m_token;
};

class ChunkReceiver {
 public:
  ChunkReceiver() = default;
  // The next chunk; nothing once every sender is gone and no chunk is queued.
  std::optional<AudioChunk> receive() {
    std::unique_lock lock(m_core->mutex);
    m_core->readable.wait(lock, [&] { return !m_core->queue.empty() || m_core->closed; });
    if (m_core->queue.empty()) return std::nullopt;
    AudioChunk chunk = std::move(m_core->queue.front());
    m_core->queue.pop_front();
    return chunk;
  }

 private:
  friend struct ChunkChannel;
  explicit ChunkReceiver(std::shared_ptr<detail::ChannelCore> core) : m_core(std::move(core)) {}
  std::shared_ptr<detail::ChannelCore> m_core;
};

struct ChunkChannel {
  ChunkSender sender;
  ChunkReceiver receiver;

  static ChunkChannel create() {
    auto core = std::make_shared<detail::ChannelCore>();
    auto token = std::make_shared<detail::SenderToken>(core);
    return {ChunkSender(std::move(token)), ChunkReceiver(core)};
  }
};

}  // namespace vora::audio_capture
