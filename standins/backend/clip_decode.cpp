/*
 * Turns an uploaded audio body into 16-bit mono samples at 16 kHz, or into a DecodeError with a
 * message. decode_clip chooses the path by content type: application/octet-stream is read as raw
 * floats, and anything else goes through FFmpeg. The raw path does not resample, so its input must
 * already be mono at that rate. The FFmpeg path reads the body from memory through two callbacks
 * that share one position, then decodes and resamples frame by frame into a single clip. At the
 * end the decoder must be flushed before the resampler, or the tail of the audio is lost.
 */
#include "clip_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace standin {

namespace {

// Output rate, and the base of the limit below: 16000 * 600 = 9,600,000 samples, about 19 MB as
// int16_t.
constexpr int kRate = 16000;
// Ten minutes of 16 kHz audio: far beyond any utterance; guards memory on hostile input.
constexpr size_t kMaxSamples = static_cast<size_t>(kRate) * 600;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::variant<DecodedClip, DecodeError> decode_raw_f32(std::string_view body) {
  if (body.size() % 4 != 0) {
    return DecodeError{"raw audio must be whole 32-bit float samples (" +
                       std::to_string(body.size()) + " bytes is not a multiple of 4)"};
  }
  const size_t n = body.size() / 4;
  // Tested before the resize, so an oversized body causes no allocation.
  if (n > kMaxSamples) return DecodeError{"audio is too long"};
  DecodedClip clip;
  clip.samples.resize(n);
  for (size_t i = 0; i < n; ++i) {
    float v;
    // Copied bytewise because the body need not be aligned for float.
    std::memcpy(&v, body.data() + i * 4, 4);  // the platform is little-endian, as is the body
    // Must come before the clamp, which would let NaN through and turn infinity into full scale.
    if (!std::isfinite(v)) return DecodeError{"raw audio holds a sample that is not a number"};
    v = std::clamp(v, -1.0f, 1.0f);
    // The clamp keeps the product inside int16_t: 1.0 gives 32767 and -1.0 gives -32767.
    clip.samples[i] = static_cast<int16_t>(std::lrint(v * 32767.0f));
  }
  return clip;
}

// A view, not a copy, so the body must outlive the reader. Both callbacks keep pos between 0 and
// the data size, which is why the subtraction in read_packet cannot wrap.
struct MemoryReader {
  std::string_view data;
  size_t pos = 0;
};

int read_packet(void* opaque, uint8_t* buf, int size) {
  auto* r = static_cast<MemoryReader*>(opaque);
  const size_t left = r->data.size() - r->pos;
  // FFmpeg expects this code at the end of the data, not a count of 0. A 40000-byte body read in
  // requests of 32768 gives 32768, then 7232, then this.
  if (left == 0) return AVERROR_EOF;
  const size_t n = std::min(left, static_cast<size_t>(size));
  std::memcpy(buf, r->data.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

int64_t seek(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(opaque);
  const auto size = static_cast<int64_t>(r->data.size());
  // A query for the total length; the position must not move.
  if (whence == AVSEEK_SIZE) return size;
  int64_t target;
  // AVSEEK_FORCE is a flag that may be combined with whence, so it is masked off before comparing.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(r->pos) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return -1;
  }
  // The end itself is a valid target, where the next read reports end of file. A refused seek
  // leaves the position as it was.
  if (target < 0 || target > size) return -1;
  r->pos = static_cast<size_t>(target);
  return target;
}

std::string av_message(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// With custom I/O, closing the input leaves the AVIOContext alone; IoDeleter releases that one.
struct FormatDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct IoDeleter {
  void operator()(AVIOContext* io) const {
    // Freed through the context because FFmpeg may have replaced the buffer it was given, and
    // avio_context_free does not free it.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

std::variant<DecodedClip, DecodeError> decode_container(std::string_view body) {
  // Bad uploads are answered with a message; FFmpeg's own console chatter adds nothing.
  static const bool quiet = (av_log_set_level(AV_LOG_FATAL), true);
  (void)quiet;
  MemoryReader reader{body};
  constexpr int kIoBuffer = 32 * 1024;
  auto* io_buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
  if (!io_buffer) return DecodeError{"out of memory"};
  // Declared after reader and before fmt: destruction runs in reverse, so the format context
  // closes while its I/O context and the reader still exist.
  std::unique_ptr<AVIOContext, IoDeleter> io(
      avio_alloc_context(io_buffer, kIoBuffer, 0, &reader, read_packet, nullptr, seek));
  if (!io) {
    // Without a context nothing owns the buffer yet, so it is freed by hand.
    av_free(io_buffer);
    return DecodeError{"out of memory"};
  }
  AVFormatContext* raw_fmt = avformat_alloc_context();
  if (!raw_fmt) return DecodeError{"out of memory"};
  raw_fmt->pb = io.get();
  raw_fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context itself, so the unique_ptr takes ownership
  // only after success.
  if (int err = avformat_open_input(&raw_fmt, nullptr, nullptr, nullptr); err < 0) {
    return DecodeError{"audio could not be decoded: not a recognised container (" +
                       av_message(err) + ")"};
  }
  std::unique_ptr<AVFormatContext, FormatDeleter> fmt(raw_fmt);
  if (int err = avformat_find_stream_info(fmt.get(), nullptr); err < 0) {
    return DecodeError{"audio could not be decoded: " + av_message(err)};
  }
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return DecodeError{"audio could not be decoded: no audio stream"};
  std::unique_ptr<AVCodecContext, CodecDeleter> dec(avcodec_alloc_context3(codec));
  if (!dec) return DecodeError{"out of memory"};
  if (avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar) < 0 ||
      avcodec_open2(dec.get(), codec, nullptr) < 0) {
    return DecodeError{"audio could not be decoded: codec cannot be opened"};
  }

  std::unique_ptr<SwrContext, SwrDeleter> swr;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  DecodedClip clip;
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!packet || !frame) return DecodeError{"out of memory"};
  std::string failure;

  auto convert = [&](const AVFrame* f) -> bool {
    // The resampler is set up once, from the first decoded frame, which carries the actual format,
    // rate and layout. The null frame used for flushing is passed only once swr exists, so f can
    // be dereferenced here.
    if (!swr) {
      AVChannelLayout in_layout;
      if (f->ch_layout.nb_channels > 0 && f->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_copy(&in_layout, &f->ch_layout);
      } else {
        // Without a known channel order, the usual layout for the channel count is assumed, such
        // as stereo for 2.
        av_channel_layout_default(&in_layout, std::max(1, f->ch_layout.nb_channels));
      }
      SwrContext* s = nullptr;
      const int rc = swr_alloc_set_opts2(&s, &mono, AV_SAMPLE_FMT_S16, kRate, &in_layout,
                                         static_cast<AVSampleFormat>(f->format), f->sample_rate,
                                         0, nullptr);
      av_channel_layout_uninit(&in_layout);
      if (rc < 0 || !s || swr_init(s) < 0) {
        swr_free(&s);
        failure = "audio could not be decoded: unsupported sample layout";
        return false;
      }
      swr.reset(s);
    }
    // An upper bound that includes samples the resampler still holds; 1024 samples at 48 kHz come
    // to roughly 341 at 16 kHz.
    const int out_cap = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
    if (out_cap <= 0) return true;
    const size_t at = clip.samples.size();
    // The limit is tested against this bound before the buffer grows.
    if (at + static_cast<size_t>(out_cap) > kMaxSamples) {
      failure = "audio is too long";
      return false;
    }
    clip.samples.resize(at + out_cap);
    uint8_t* out = reinterpret_cast<uint8_t*>(clip.samples.data() + at);
    const int got = swr_convert(swr.get(), &out, out_cap,
                                f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                f ? f->nb_samples : 0);
    if (got < 0) {
      failure = "audio could not be decoded: resampling failed";
      return false;
    }
    // Cuts the buffer from the bound to what was written, so no padding zeros stay between frames.
    clip.samples.resize(at + got);
    return true;
  };

  auto drain = [&]() -> bool {
    while (true) {
      const int rc = avcodec_receive_frame(dec.get(), frame.get());
      // EAGAIN means the decoder wants another packet, EOF that it is fully flushed; both end the
      // drain normally.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) {
        failure = "audio could not be decoded: " + av_message(rc);
        return false;
      }
      const bool ok = convert(frame.get());
      av_frame_unref(frame.get());
      if (!ok) return false;
    }
  };

  bool any_packet = false;
  // Ends on any negative result, so after a read error the audio decoded so far is kept.
  while (av_read_frame(fmt.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream) {
      any_packet = true;
      // A damaged packet is skipped, as a player would; the rest of the clip still counts.
      avcodec_send_packet(dec.get(), packet.get());
      if (!drain()) {
        av_packet_unref(packet.get());
        return DecodeError{failure};
      }
    }
    av_packet_unref(packet.get());
  }
  if (!any_packet) return DecodeError{"audio could not be decoded: the clip holds no audio"};
  // A null packet tells the decoder that no more input follows, so the next drain collects its
  // delayed frames.
  avcodec_send_packet(dec.get(), nullptr);
  if (!drain()) return DecodeError{failure};
  // Collects the samples left in the resampler; if no frame was decoded there is no resampler to
  // flush.
  if (swr && !convert(nullptr)) return DecodeError{failure};
  return clip;
}

}  // namespace

std::variant<DecodedClip, DecodeError> decode_clip(std::string_view body,
                                                   std::string_view content_type) {
  if (body.empty()) return DecodeError{"the request holds no audio"};
  const std::string type = lower(content_type);
  // A prefix test on the lower-cased type, so parameters after a semicolon and any letter case are
  // accepted. Other types are not passed on: FFmpeg detects the container from the bytes.
  if (type.rfind("application/octet-stream", 0) == 0) return decode_raw_f32(body);
  return decode_container(body);
}

}  // namespace standin
