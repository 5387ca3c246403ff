/*
 * Keeps meetings on disk, encrypted, until their audio has been turned into text. A journal is a
 * magic followed by numbered records, each sealed on its own: a begin record, then audio
 * stretches, cuts, recognised texts and finished segments. Appending writes the record first and
 * updates the in-memory index after it, so memory never claims more than was written; audio stays
 * in the file and is read back by offset. Opening a journal replays its records to rebuild that
 * index. HeldMeetings handles whole meetings by id and also reads the earlier form, one sealed
 * block per file.
 */
#include "meeting/held_meetings.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/core/private_file.h"
#include "stt/stt_request.h"

namespace vora::meeting {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Starts everything seal() makes. A file that begins with it is one sealed block, the earlier
// form; inside a journal it also opens each record, after the record's length.
constexpr std::string_view kMagic = "VMH1";
constexpr std::string_view kJournalMagic = "VMH2";
// A record longer than this is no record of ours (a piece's stretch is a few hundred KB).
constexpr std::uint32_t kMaxRecord = 64u << 20;
// This is GCM's default nonce length in OpenSSL, which is why neither seal() nor open_sealed()
// sets a length on the context.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kSuffix = ".held";
// A file being written is ".held.XXXXXX" until it is renamed into place.
constexpr std::string_view kTemporaryStem = "held";
// A meeting without a key waits in ".spool.XXXXXX", readable by its own process only.
constexpr std::string_view kSpoolStem = "spool";

// Frees the context on every return path. The allocation may fail, so users test ctx for null
// before the first call.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Encrypts with AES-256-GCM and returns magic, nonce, ciphertext and tag in one string, 32 bytes
// longer than the plain text (4 + 12 + 16). The id is authenticated but not stored, so opening
// needs the same id as well as the same key.
std::optional<std::string> seal(const HoldKey& key, std::string_view id, std::string_view plain) {
  std::string out(kMagic);
  unsigned char nonce[kNonceSize];
  // A nonce must not repeat under one key in GCM, so each call draws a fresh one, and sealing
  // fails rather than going on without random bytes.
  if (RAND_bytes(nonce, sizeof nonce) != 1) return std::nullopt;
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  CipherContext c;
  int n = 0;
  std::string body(plain.size(), '\0');
  auto* body_bytes = reinterpret_cast<unsigned char*>(body.data());
  // The order matters: the id goes in first with a null output, which marks it as associated data,
  // and only then the plain text. The second update overwrites n with the body length, which
  // places the final call's output.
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

// Reverses seal(). A wrong key, another id, a changed byte or a cut end all give the same empty
// result, so callers cannot tell them apart.
std::optional<std::string> open_sealed(const HoldKey& key, std::string_view id,
                                       std::string_view sealed) {
  // Anything under 32 bytes cannot hold magic, nonce and tag. Checking first keeps the subtraction
  // for the body length below from wrapping round; exactly 32 bytes is a valid, empty body.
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
  // The tag has to be set before the final call, since that call compares it. Until then the
  // decrypted bytes are unproven, so plain is returned only after the whole chain succeeds.
  if (!c.ctx ||
      EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.data(), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &n, bytes(id), int(id.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, out, &n, bytes(body), int(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, out + n, &n) != 1)
    return std::nullopt;
  return plain;
}

// The associated data of record `n` of journal `id`.
std::string record_label(std::string_view id, std::uint64_t n) {
  // Numbering the records ties each one to its place: record 3 of a journal does not open as
  // record 2, nor in a journal with another id.
  return std::string(id) + "#" + std::to_string(n);
}

// One record as it is written: its length, then the sealed JSON line and binary part.
std::optional<std::string> record_frame(const HoldKey& key, std::string_view id, std::uint64_t n,
                                        const json& head, std::string_view binary) {
  // The dump escapes line breaks inside strings, so the first newline always ends the JSON and the
  // binary part may hold any bytes. Invalid UTF-8 in a text is replaced instead of throwing.
  std::string plain =
      head.dump(-1, ' ', false, json::error_handler_t::replace) + '\n' + std::string(binary);
  auto sealed = seal(key, record_label(id, n), plain);
  sodium_memzero(plain.data(), plain.size());
  if (!sealed) return std::nullopt;
  std::string frame(4, '\0');
  auto length = static_cast<std::uint32_t>(sealed->size());
  // The length is written lowest byte first, whatever the machine's own order: 300 becomes 2C 01
  // 00 00. record_at() puts it together the same way.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return frame + *sealed;
}

// Turns little-endian 16-bit PCM into floats. An odd last byte is ignored, because the count is
// the byte size halved.
std::vector<float> from_linear16(std::string_view pcm) {
  std::vector<float> samples(pcm.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(pcm[2 * i]) | (static_cast<unsigned char>(pcm[2 * i + 1]) << 8)));
    // A quarter step away from zero, so that the PCM sent again is the same.
    samples[i] = (float(v) + (v > 0 ? 0.25f : v < 0 ? -0.25f : 0.0f)) / 32767.0f;
  }
  return samples;
}

// Fills the whole buffer or returns false; reaching the end of the file early counts as failure,
// which is how a record cut short shows up. pread takes its own offset and leaves the descriptor's
// position alone.
bool read_at(int fd, std::uint64_t offset, void* out, std::size_t size) {
  auto* bytes = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= std::size_t(n);
    offset += std::uint64_t(n);
  }
  return true;
}

// The plain text of the record at `offset` (its length read there), or nothing.
std::optional<std::string> record_at(int fd, const HoldKey& key, std::string_view id,
                                     std::uint64_t n, std::uint64_t offset,
                                     std::uint64_t* next = nullptr) {
  unsigned char length_bytes[4];
  if (!read_at(fd, offset, length_bytes, 4)) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= std::uint32_t(length_bytes[i]) << (8 * i);
  // The length is not authenticated by itself, so it is bounded before memory is set aside for it.
  if (length > kMaxRecord) return std::nullopt;
  std::string sealed(length, '\0');
  if (!read_at(fd, offset + 4, sealed.data(), length)) return std::nullopt;
  // Set before decryption, so it may be filled in even when the result is empty. replay() moves on
  // to it only after the record has opened.
  if (next) *next = offset + 4 + length;
  return open_sealed(key, record_label(id, n), sealed);
}

// Builds a complete journal in memory, with the same records a live one would hold. It throws when
// a record cannot be sealed; save() turns that into its error text.
std::string journal_bytes(const std::string& id, const HoldKey& key, const HeldMeeting& meeting) {
  std::string out(kJournalMagic);
  std::uint64_t n = 0;
  auto add = [&](const json& head, std::string_view binary) {
    auto frame = record_frame(key, id, n++, head, binary);
    if (!frame) throw std::runtime_error("the meeting could not be encrypted");
    out += *frame;
  };
  add({{"type", "begin"}, {"created", meeting.created}}, {});
  for (const auto& s : meeting.transcript.segments) {
    json head = stt::segment_json(s);
    head["type"] = "segment";
    add(head, {});
  }
  std::uint64_t number = 0;
  for (const auto& p : meeting.transcript.pieces) {
    std::string pcm = stt::to_linear16(p.samples);
    add({{"type", "audio"},
         {"piece", number},
         {"speaker", p.speaker},
         {"timestamp", p.timestamp},
         {"sampleRate", p.format.sample_rate},
         {"channels", p.format.channels}},
        pcm);
    // Each piece is complete here, so its audio is one record followed at once by its cut. On
    // replay the cut order is then the order of the pieces in the transcript.
    add({{"type", "cut"}, {"piece", number}}, {});
    ++number;
  }
  return out;
}

// Reads the plain text of the earlier form: one JSON line describing segments and pieces, then the
// samples of all pieces back to back in the same order. Missing or mistyped fields throw inside
// and come out as an empty result.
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
      // Dividing what is left, instead of doubling count, cannot overflow: with 10 bytes left, 5
      // samples pass and 6 are refused. It also bounds the resize below.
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
    // The pieces must use up the data exactly; bytes left over mean the header and the audio do
    // not belong together.
    if (at != plain.size()) return std::nullopt;
    return meeting;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Accepts standard base64 of exactly one key and nothing around it.
std::optional<HoldKey> hold_key_from_base64(std::string_view text) {
  HoldKey key{};
  std::size_t length = 0;
  const char* end = nullptr;
  // 44 characters can stand for 31, 32 or 33 bytes depending on the padding, so the decoded length
  // is checked too. Because an end pointer is passed, the decoder may stop early without reporting
  // an error; comparing end catches that.
  if (text.size() != 44 ||
      sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != key.size() || end != text.data() + text.size())
    return std::nullopt;
  return key;
}

// Makes 16 random bytes into 32 lowercase hex digits, the form valid_id() accepts: byte A7 gives
// "a7". libsodium's generator steps in if OpenSSL's fails.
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

// Ids become file names, so this check comes before a path is built from one. Only hex digits
// pass, which keeps separators and dots out of the name.
bool HeldMeetings::valid_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Returns the error text, or nothing once the meeting is saved. The journal is sealed completely
// before the folder is touched, so a failed encryption leaves the disk as it was.
std::optional<std::string> HeldMeetings::save(const std::string& id, const HoldKey& key,
                                              const HeldMeeting& meeting) const {
  if (!valid_id(id)) return "no valid meeting id";
  std::string bytes;
  try {
    bytes = journal_bytes(id, key, meeting);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (auto error = host::private_file::make_private_folder(m_folder)) return error;
  const fs::path target = m_folder / (id + std::string(kSuffix));
  auto error = host::private_file::write_atomically(m_folder, kTemporaryStem, target, bytes,
                                                    target.string());
  sodium_memzero(bytes.data(), bytes.size());
  return error;
}

// Returns the whole meeting with its audio, or nothing; one unreadable piece fails the load. For a
// journal, texts already recognised come back as segments and only waiting pieces carry samples.
// Opening it runs replay(), so loading can also trim an unfinished last record from the file.
std::optional<HeldMeeting> HeldMeetings::load(const std::string& id, const HoldKey& key) const {
  if (!valid_id(id)) return std::nullopt;
  if (!earlier_form(id)) {
    auto journal = MeetingJournal::open(m_folder, id, key);
    if (!journal) return std::nullopt;
    HeldMeeting meeting{journal->created(), {journal->segments(), journal->waiting()}};
    for (auto& piece : meeting.transcript.pieces) {
      auto samples = journal->read(piece.number);
      if (!samples) return std::nullopt;
      piece.samples = std::move(*samples);
    }
    return meeting;
  }
  std::ifstream in(m_folder / (id + std::string(kSuffix)), std::ios::binary);
  if (!in) return std::nullopt;
  std::string sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto plain = open_sealed(key, id, sealed);
  if (!plain) return std::nullopt;
  auto meeting = parse(*plain);
  sodium_memzero(plain->data(), plain->size());
  return meeting;
}

// Lists the stored meetings oldest first by modification time, with ties in id order. A missing
// folder gives an empty list.
std::vector<std::string> HeldMeetings::ids() const {
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  std::error_code ec;
  for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.ends_with(kSuffix)) continue;
    std::string id = name.substr(0, name.size() - kSuffix.size());
    if (!valid_id(id)) continue;
    std::error_code time_ec;
    // When the time cannot be read, last_write_time returns the smallest value, so such a meeting
    // is still listed, ahead of the others.
    found.emplace_back(fs::last_write_time(it->path(), time_ec), id);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& [time, id] : found) out.push_back(std::move(id));
  return out;
}

// Only the magic is read, no key is needed. A missing or too short file answers false, and load()
// then fails when it tries to open it as a journal.
bool HeldMeetings::earlier_form(const std::string& id) const {
  if (!valid_id(id)) return false;
  std::ifstream in(m_folder / (id + std::string(kSuffix)), std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::string_view(magic, 4) == kMagic;
}

std::size_t HeldMeetings::remove_unfinished() const {
  return host::private_file::remove_stale_temporaries(m_folder, [](std::string_view stem) {
    return stem == kTemporaryStem || stem == kSpoolStem;
  });
}

// ---- MeetingJournal

MeetingJournal::MeetingJournal(fs::path path, std::string id, const HoldKey& key, int fd,
                               bool kept, std::uint64_t created)
    : m_path(std::move(path)), m_id(std::move(id)), m_key(key), m_fd(fd), m_kept(kept),
      m_created(created) {}

// A kept journal's file stays on disk; remove() is what deletes it. After close() or remove() the
// descriptor is -1 and is not closed twice.
MeetingJournal::~MeetingJournal() {
  if (m_fd >= 0) ::close(m_fd);
  if (!m_kept) host::private_file::release(m_path.string());
  sodium_memzero(m_key.data(), m_key.size());
}

// Expects a new, empty file and runs before the journal is handed to anyone, hence without the
// lock. It leaves m_records at 1, the number of the next record.
std::optional<std::string> MeetingJournal::begin() {
  // The magic and the first record go in one write.
  auto frame = record_frame(m_key, m_id, 0, {{"type", "begin"}, {"created", m_created}}, {});
  if (!frame) return std::string("the meeting could not be encrypted");
  std::string first = std::string(kJournalMagic) + *frame;
  if (!host::private_file::write_all(m_fd, first.data(), first.size()))
    return "cannot write " + m_path.string() + ": " + std::strerror(errno);
  m_size = first.size();
  m_records = 1;
  return std::nullopt;
}

std::variant<std::shared_ptr<MeetingJournal>, std::string> MeetingJournal::create(
    const fs::path& folder, const std::string& id, const HoldKey& key, std::uint64_t created) {
  if (!HeldMeetings::valid_id(id)) return std::string("no valid meeting id");
  if (auto error = host::private_file::make_private_folder(folder)) return *error;
  const fs::path path = folder / (id + std::string(kSuffix));
  // O_EXCL makes an id that already has a file an error, so a second meeting is never appended to
  // the first. O_APPEND sends each write to the end, also after a truncation.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + path.string() + ": " + std::strerror(errno);
  auto journal = std::make_shared<MeetingJournal>(path, id, key, fd, true, created);
  if (auto error = journal->begin()) {
    journal->remove();
    return *error;
  }
  return journal;
}

// Starts a journal for a meeting without a key, under a random key that lives only in this object.
// Once the process is gone the file can no longer be decrypted.
std::variant<std::shared_ptr<MeetingJournal>, std::string> MeetingJournal::create_spool(
    const fs::path& folder, std::uint64_t created) {
  if (auto error = host::private_file::make_private_folder(folder)) return *error;
  auto made = host::private_file::create_temporary(folder, kSpoolStem);
  if (auto* error = std::get_if<std::string>(&made)) return *error;
  auto temporary = std::get<host::private_file::Temporary>(made);
  // Appends only, and read back with pread.
  int fd = ::open(temporary.path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  ::close(temporary.fd);
  if (fd < 0) {
    std::error_code ec;
    fs::remove(temporary.path, ec);
    host::private_file::release(temporary.path);
    return "cannot open " + temporary.path + ": " + std::strerror(errno);
  }
  HoldKey key;
  randombytes_buf(key.data(), key.size());
  // The id is not part of the spool's file name; it serves only as associated data for the
  // records. The journal keeps its own copy of the key, so the local one is wiped next.
  auto journal = std::make_shared<MeetingJournal>(temporary.path, HeldMeetings::new_id(), key,
                                                  fd, false, created);
  sodium_memzero(key.data(), key.size());
  if (auto error = journal->begin()) {
    journal->remove();
    return *error;
  }
  return journal;
}

// Returns null for a bad id, a missing file, another format or a wrong key alike. The created time
// of 0 is a placeholder that replay() fills from the begin record.
std::shared_ptr<MeetingJournal> MeetingJournal::open(const fs::path& folder, const std::string& id,
                                                     const HoldKey& key) {
  if (!HeldMeetings::valid_id(id)) return nullptr;
  const fs::path path = folder / (id + std::string(kSuffix));
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto journal = std::make_shared<MeetingJournal>(path, id, key, fd, true, 0);
  if (!journal->replay()) return nullptr;
  return journal;
}

// Walks the records from offset 4, right after the magic, and stops at the first that does not
// open. A begin record of 50 plain bytes is sealed to 82 and framed to 86, so the next one starts
// at 90.
bool MeetingJournal::replay() {
  char magic[4];
  if (!read_at(m_fd, 0, magic, 4) || std::string_view(magic, 4) != kJournalMagic) return false;
  std::uint64_t offset = 4;
  for (;;) {
    std::uint64_t next = 0;
    auto plain = record_at(m_fd, m_key, m_id, m_records, offset, &next);
    if (!plain) break;
    auto line_end = plain->find('\n');
    json head = json::parse(std::string_view(*plain).substr(0, line_end), nullptr, false);
    // The missing newline is tested here, before line_end is used to measure the audio behind it.
    if (line_end == std::string::npos || !head.is_object()) break;
    const std::string type = head.value("type", "");
    if (m_records == 0) {
      if (type != "begin") return false;
      m_created = head.value("created", std::uint64_t(0));
    } else if (type == "audio") {
      auto number = head.value("piece", std::uint64_t(0));
      auto& entry = m_pieces[number];
      entry.about.number = number;
      entry.about.speaker = head.value("speaker", "You");
      entry.about.timestamp = head.value("timestamp", std::uint64_t(0));
      entry.about.format = {head.value("sampleRate", 48000u),
                            static_cast<std::uint16_t>(head.value("channels", 2u))};
      std::size_t samples = (plain->size() - line_end - 1) / 2;
      // Only the place, record number and sample count of a stretch are kept; read() fetches the
      // audio itself later. The number has to be stored because decryption needs it.
      entry.extents.push_back({offset, m_records, samples});
      entry.samples += samples;
    } else if (type == "cut") {
      auto it = m_pieces.find(head.value("piece", std::uint64_t(0)));
      // A cut for an unknown piece is ignored, and a repeated one does not change the order the
      // first gave.
      if (it != m_pieces.end() && !it->second.cut_order) it->second.cut_order = m_cuts++;
    } else if (type == "text") {
      auto it = m_pieces.find(head.value("piece", std::uint64_t(0)));
      if (it != m_pieces.end()) it->second.text = head.value("text", "");
    } else if (type == "segment") {
      m_segments.push_back({head.value("speaker", ""), head.value("text", ""),
                            head.value("timestamp", std::uint64_t(0))});
    }
    sodium_memzero(plain->data(), plain->size());
    ++m_records;
    offset = next;
  }
  // With a wrong key not even record 0 opens, so this returns before the truncation below can
  // touch the file.
  if (m_records == 0) return false;
  // What follows the last whole record is a write cut short: it goes, so that appends go on.
  struct stat st {};
  if (::fstat(m_fd, &st) == 0 && std::uint64_t(st.st_size) > offset)
    if (::ftruncate(m_fd, static_cast<off_t>(offset)) != 0) return false;
  m_size = offset;
  return true;
}

// Appends one record; the caller holds m_mutex. Size and record count move only after a full
// write, so a failed record's number is used again by the next. From size 90 and count 1, a frame
// of 200 bytes reports offset 90 and leaves 290 and 2.
bool MeetingJournal::write_record(const json& head, std::string_view binary,
                                  std::uint64_t* offset) {
  if (m_fd < 0) return false;
  auto frame = record_frame(m_key, m_id, m_records, head, binary);
  if (!frame) return false;
  if (!host::private_file::write_all(m_fd, frame->data(), frame->size())) {
    // A part written is taken back, so that the next record follows a whole one.
    (void)::ftruncate(m_fd, static_cast<off_t>(m_size));
    return false;
  }
  if (offset) *offset = m_size;
  m_size += frame->size();
  ++m_records;
  return true;
}

// Adds a stretch of audio to a piece, which may grow over many calls. False means nothing was
// added to the index and the caller still has the only copy of these samples.
bool MeetingJournal::append(std::uint64_t number, const stt::HeldPiece& piece,
                            std::span<const float> samples) {
  std::string pcm = stt::to_linear16(samples);
  std::lock_guard lock(m_mutex);
  std::uint64_t offset = 0;
  // Taken before the write, because write_record() advances the counter and the extent needs the
  // number its record was sealed under.
  const std::uint64_t record = m_records;
  bool written = write_record({{"type", "audio"},
                               {"piece", number},
                               {"speaker", piece.speaker},
                               {"timestamp", piece.timestamp},
                               {"sampleRate", piece.format.sample_rate},
                               {"channels", piece.format.channels}},
                              pcm, &offset);
  sodium_memzero(pcm.data(), pcm.size());
  if (!written) return false;
  auto& entry = m_pieces[number];
  // The first stretch supplies the piece's speaker, timestamp and format. Its samples are dropped
  // from the copy, so that memory does not grow with the meeting.
  if (entry.extents.empty()) {
    entry.about = piece;
    entry.about.samples.clear();
    entry.about.number = number;
  }
  entry.extents.push_back({offset, record, samples.size()});
  entry.samples += samples.size();
  return true;
}

// Marks the end of a piece and fixes its place in the queue. Unknown or already cut pieces are
// left alone, and if the write fails the piece stays uncut.
void MeetingJournal::cut(std::uint64_t number) {
  std::lock_guard lock(m_mutex);
  auto it = m_pieces.find(number);
  if (it == m_pieces.end() || it->second.cut_order) return;
  if (write_record({{"type", "cut"}, {"piece", number}}, {})) it->second.cut_order = m_cuts++;
}

// Joins the stretches of a piece in the order they were appended. One that cannot be read or
// decrypted makes the whole result empty, so a caller never gets audio with a gap.
std::optional<std::vector<float>> MeetingJournal::read(std::uint64_t number) {
  // Under the lock, so that the file is not closed under the read (a few ms per piece).
  std::lock_guard lock(m_mutex);
  auto it = m_pieces.find(number);
  if (it == m_pieces.end() || m_fd < 0) return std::nullopt;
  std::vector<float> samples;
  samples.reserve(it->second.samples);
  for (const auto& extent : it->second.extents) {
    auto plain = record_at(m_fd, m_key, m_id, extent.record, extent.offset);
    if (!plain) return std::nullopt;
    auto line_end = plain->find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    auto part = from_linear16(std::string_view(*plain).substr(line_end + 1));
    sodium_memzero(plain->data(), plain->size());
    samples.insert(samples.end(), part.begin(), part.end());
  }
  return samples;
}

// Stores a piece's text, and the first result stands. An empty text counts too: the piece stops
// waiting, and segments() leaves it out as blank. If the record cannot be written the piece goes
// on waiting.
void MeetingJournal::recognised(std::uint64_t number, std::string_view text) {
  std::lock_guard lock(m_mutex);
  auto it = m_pieces.find(number);
  if (it == m_pieces.end() || it->second.text) return;
  if (write_record({{"type", "text"}, {"piece", number}, {"text", std::string(text)}}, {}))
    it->second.text = std::string(text);
}

bool MeetingJournal::add_segment(const stt::TranscriptSegment& segment) {
  std::lock_guard lock(m_mutex);
  json head = stt::segment_json(segment);
  head["type"] = "segment";
  if (!write_record(head, {})) return false;
  m_segments.push_back(segment);
  return true;
}

// Lists pieces that have audio but no text yet, without their samples; read() gets those by
// number. Cut pieces come first in the order of their cuts, then the uncut: if 3 was cut before 1
// and 2 is still open, the result is 3, 1, 2.
std::vector<stt::HeldPiece> MeetingJournal::waiting() const {
  std::lock_guard lock(m_mutex);
  std::vector<const PieceEntry*> cut, uncut;
  for (const auto& [number, entry] : m_pieces) {
    if (entry.text || entry.samples == 0) continue;
    (entry.cut_order ? cut : uncut).push_back(&entry);
  }
  std::sort(cut.begin(), cut.end(),
            [](const auto* a, const auto* b) { return *a->cut_order < *b->cut_order; });
  std::vector<stt::HeldPiece> out;
  for (const auto* list : {&cut, &uncut})
    for (const auto* entry : *list) out.push_back(entry->about);
  return out;
}

// Merges the stored segments with the recognised texts by timestamp. The sort is stable, so at
// equal times a stored segment comes before a piece's text.
std::vector<stt::TranscriptSegment> MeetingJournal::segments() const {
  std::lock_guard lock(m_mutex);
  std::vector<stt::TranscriptSegment> out = m_segments;
  for (const auto& [number, entry] : m_pieces)
    if (entry.text && !stt::is_blank(*entry.text))
      out.push_back({entry.about.speaker, *entry.text, entry.about.timestamp});
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
  return out;
}

// Afterwards read() and all writes fail, while waiting() and segments() still answer from memory.
// A second call does nothing.
void MeetingJournal::close() {
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

// Closes and deletes the file under the lock, so no read or write is halfway through. A file that
// is already gone is no error.
void MeetingJournal::remove() {
  std::lock_guard lock(m_mutex);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  std::error_code ec;
  fs::remove(m_path, ec);
}

// Deletes by id alone, without a key, and works for both forms. Neither an invalid id nor a failed
// deletion is reported.
void HeldMeetings::remove(const std::string& id) const {
  if (!valid_id(id)) return;
  std::error_code ec;
  fs::remove(m_folder / (id + std::string(kSuffix)), ec);
}

}  // namespace vora::meeting
