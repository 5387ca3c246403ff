#include "meeting/held_meetings.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "host/core/private_file.h"
#include "stt/stt_request.h"

namespace vora::meeting {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kMagic = "VMH1";
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kSuffix = ".held";
// A file being written is ".held.XXXXXX" until it is renamed into place.
constexpr std::string_view kTemporaryStem = "held";

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<std::string> seal(const HoldKey& key, std::string_view id, std::string_view plain) {
  std::string out(kMagic);
  unsigned char nonce[kNonceSize];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return std::nullopt;
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  CipherContext c;
  int n = 0;
  std::string body(plain.size(), '\0');
  auto* body_bytes = reinterpret_cast<unsigned char*>(body.data());
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(id.data()),
                        int(id.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, body_bytes, &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        int(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, body_bytes + n, &n) != 1)
    return std::nullopt;
  unsigned char tag[kTagSize];
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, int(kTagSize), tag) != 1)
    return std::nullopt;
  out += body;
  out.append(reinterpret_cast<const char*>(tag), sizeof tag);
  return out;
}

std::optional<std::string> open_sealed(const HoldKey& key, std::string_view id,
                                       std::string_view sealed) {
  if (sealed.size() < kMagic.size() + kNonceSize + kTagSize || !sealed.starts_with(kMagic))
    return std::nullopt;
  auto bytes = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  std::string_view nonce = sealed.substr(kMagic.size(), kNonceSize);
  std::string_view body =
      sealed.substr(kMagic.size() + kNonceSize, sealed.size() - kMagic.size() - kNonceSize - kTagSize);
  std::string tag(sealed.substr(sealed.size() - kTagSize));
  CipherContext c;
  int n = 0;
  std::string plain(body.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (!c.ctx ||
      EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &n, bytes(id), int(id.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, out, &n, bytes(body), int(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, out + n, &n) != 1)
    return std::nullopt;
  return plain;
}

std::string serialise(const HeldMeeting& meeting) {
  json segments = json::array();
  for (const auto& s : meeting.transcript.segments) segments.push_back(stt::segment_json(s));
  json pieces = json::array();
  for (const auto& p : meeting.transcript.pieces)
    pieces.push_back({{"speaker", p.speaker},
                      {"timestamp", p.timestamp},
                      {"sampleRate", p.format.sample_rate},
                      {"channels", p.format.channels},
                      {"samples", p.samples.size()}});
  std::string out =
      json{{"created", meeting.created}, {"segments", segments}, {"pieces", pieces}}.dump(
          -1, ' ', false, json::error_handler_t::replace);
  out += '\n';
  for (const auto& p : meeting.transcript.pieces) out += stt::to_linear16(p.samples);
  return out;
}

std::optional<HeldMeeting> parse(std::string_view plain) {
  auto line_end = plain.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  json head = json::parse(plain.substr(0, line_end), nullptr, false);
  if (!head.is_object()) return std::nullopt;
  try {
    HeldMeeting meeting;
    meeting.created = head.at("created").get<std::uint64_t>();
    for (const auto& s : head.at("segments"))
      meeting.transcript.segments.push_back({s.at("speaker").get<std::string>(),
                                             s.at("text").get<std::string>(),
                                             s.at("timestamp").get<std::uint64_t>()});
    std::size_t at = line_end + 1;
    for (const auto& p : head.at("pieces")) {
      stt::HeldPiece piece;
      piece.speaker = p.at("speaker").get<std::string>();
      piece.timestamp = p.at("timestamp").get<std::uint64_t>();
      piece.format = {p.at("sampleRate").get<std::uint32_t>(), p.at("channels").get<std::uint16_t>()};
      auto count = p.at("samples").get<std::size_t>();
      if (count > (plain.size() - at) / 2) return std::nullopt;
      piece.samples.resize(count);
      for (std::size_t i = 0; i < count; ++i, at += 2) {
        auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(
            static_cast<unsigned char>(plain[at]) | (static_cast<unsigned char>(plain[at + 1]) << 8)));
        // A quarter step away from zero, so that the PCM sent again is the same.
        piece.samples[i] = (float(v) + (v > 0 ? 0.25f : v < 0 ? -0.25f : 0.0f)) / 32767.0f;
      }
      meeting.transcript.pieces.push_back(std::move(piece));
    }
    if (at != plain.size()) return std::nullopt;
    return meeting;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<HoldKey> hold_key_from_base64(std::string_view text) {
  HoldKey key{};
  std::size_t length = 0;
  const char* end = nullptr;
  if (text.size() != 44 ||
      sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != key.size() || end != text.data() + text.size())
    return std::nullopt;
  return key;
}

std::string HeldMeetings::new_id() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

bool HeldMeetings::valid_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::optional<std::string> HeldMeetings::save(const std::string& id, const HoldKey& key,
                                              const HeldMeeting& meeting) const {
  if (!valid_id(id)) return "no valid meeting id";
  auto sealed = seal(key, id, serialise(meeting));
  if (!sealed) return "the meeting could not be encrypted";
  if (auto error = host::private_file::make_private_folder(m_folder)) return error;
  const fs::path target = m_folder / (id + std::string(kSuffix));
  return host::private_file::write_atomically(m_folder, kTemporaryStem, target, *sealed,
                                              target.string());
}

std::optional<HeldMeeting> HeldMeetings::load(const std::string& id, const HoldKey& key) const {
  if (!valid_id(id)) return std::nullopt;
  std::ifstream in(m_folder / (id + std::string(kSuffix)), std::ios::binary);
  if (!in) return std::nullopt;
  std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto plain = open_sealed(key, id, sealed);
  if (!plain) return std::nullopt;
  auto meeting = parse(*plain);
  sodium_memzero(plain->data(), plain->size());
  return meeting;
}

std::vector<std::string> HeldMeetings::ids() const {
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::error_code ec;
  for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.ends_with(kSuffix)) continue;
    std::string id = name.substr(0, name.size() - kSuffix.size());
    if (!valid_id(id)) continue;
    std::error_code time_ec;
    found.emplace_back(fs::last_write_time(it->path(), time_ec), id);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& [time, id] : found) out.push_back(std::move(id));
  return out;
}

std::size_t HeldMeetings::remove_unfinished() const {
  return host::private_file::remove_stale_temporaries(
      m_folder, [](std::string_view stem) { return stem == kTemporaryStem; });
}

void HeldMeetings::remove(const std::string& id) const {
  if (!valid_id(id)) return;
  std::error_code ec;
  fs::remove(m_folder / (id + std::string(kSuffix)), ec);
}

}  // namespace vora::meeting
