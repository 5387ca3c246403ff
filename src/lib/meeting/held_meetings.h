// Meetings kept on this device until their notes are stored: what was recognised and the audio
// not yet recognised, each meeting in a file of its own, encrypted so that it is readable only
// with the key the signed-in user's page hands over (AES-256-GCM, the same cipher as the rest
// of the memory; the key is never written anywhere).
//
// A running meeting writes its file as it goes (MeetingJournal): every second or so of each
// stream's audio, where a piece ends and each piece's answer are appended, so a crash or a
// kill loses at most the last seconds, and the next start makes the notes of what is there.
// The file is "<id>.held" in the folder, mode 0600: "VMH2", then records, each a 4-byte
// little-endian length and a sealed record (a 12-byte nonce, the ciphertext and its 16-byte
// tag, with the id and the record's number as associated data, so records cannot be moved
// within or between files). A record's plain text is one line of JSON ({"type": "begin" with
// "created", "audio" with a piece's number, speaker, timestamp and format, "cut", "text" with a
// piece's answer, or "segment"}), after an audio record's line its samples as 16-bit
// little-endian PCM, the form the speech service is sent. A record cut short at the end (the
// write the kill interrupted) is dropped when the file is opened again.
//
// A meeting kept whole (save()) is written to a temporary file ".held.XXXXXX" and renamed into
// place (host/core/private_file.h), so a write cut short leaves only that temporary, which
// remove_unfinished() sweeps at the next start; so do the spools of meetings that had no key
// (".spool.XXXXXX", sealed with a key that lived in that process only). Files of the earlier
// form ("VMH1": one sealed JSON line and the PCM of every piece) are still read.
//
// Threads: any; a journal's calls are serialised by its own lock; otherwise the files are the
// only shared state (one writer per id at a time).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "stt/transcription.h"

namespace vora::meeting {

inline constexpr std::size_t kHoldKeySize = 32;
using HoldKey = std::array<std::uint8_t, kHoldKeySize>;

struct HeldMeeting {
  std::uint64_t created = 0;  // unix seconds
  stt::HeldTranscript transcript;
};

// A key given as standard base64 of exactly 32 bytes.
std::optional<HoldKey> hold_key_from_base64(std::string_view text);

// The file of one meeting, appended to as it goes; a piece store of the transcription task.
class MeetingJournal final : public stt::PieceStore {
 public:
  // A new journal "<id>.held" in `folder`, begun at `created`; the error text on failure.
  static std::variant<std::shared_ptr<MeetingJournal>, std::string> create(
      const std::filesystem::path& folder, const std::string& id, const HoldKey& key,
      std::uint64_t created);
  // A journal for a meeting without a key: the waiting pieces go to the device all the same,
  // sealed with a random key only this process holds, in a file no later start reads.
  static std::variant<std::shared_ptr<MeetingJournal>, std::string> create_spool(
      const std::filesystem::path& folder, std::uint64_t created);
  // The journal `id` in `folder`, opened to go on: nothing when it is not there, is no
  // journal, opens with another key or its beginning is damaged. A damaged end is dropped.
  static std::shared_ptr<MeetingJournal> open(const std::filesystem::path& folder,
                                              const std::string& id, const HoldKey& key);
  ~MeetingJournal() override;
  MeetingJournal(const MeetingJournal&) = delete;
  MeetingJournal& operator=(const MeetingJournal&) = delete;

  bool append(std::uint64_t number, const stt::HeldPiece& piece,
              std::span<const float> samples) override;
  void cut(std::uint64_t number) override;
  std::optional<std::vector<float>> read(std::uint64_t number) override;
  void recognised(std::uint64_t number, std::string_view text) override;
  // A segment recognised elsewhere (a meeting kept whole).
  bool add_segment(const stt::TranscriptSegment& segment);

  const std::string& id() const { return m_id; }
  // False for a spool: it is never read after this process.
  bool kept() const { return m_kept; }
  std::uint64_t created() const { return m_created; }
  // The pieces with audio and no answer yet (their samples left out), in the order they were
  // cut, then those never cut (a meeting that ended without its last cut).
  std::vector<stt::HeldPiece> waiting() const;
  // The segments: every piece's answer that is not blank, and those added.
  std::vector<stt::TranscriptSegment> segments() const;
  // The file goes; further calls write nothing.
  void remove();
  // The file stays as it is: further calls write nothing (a later start goes on with it).
  void close();

  struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t record = 0;
    std::size_t samples = 0;
  };
  struct PieceEntry {
    stt::HeldPiece about;  // without samples
    std::vector<Extent> extents;
    std::size_t samples = 0;
    std::optional<std::uint64_t> cut_order;
    std::optional<std::string> text;
  };
  MeetingJournal(std::filesystem::path path, std::string id, const HoldKey& key, int fd,
                 bool kept, std::uint64_t created);

 private:
  // Appends one record; false (and the file as it was) when it cannot be written.
  bool write_record(const nlohmann::json& head, std::string_view binary,
                    std::uint64_t* offset = nullptr);
  // Reads back the records after the magic, up to the first one that does not open.
  bool replay();
  // Writes the magic and the first record of a new journal; the error text on failure.
  std::optional<std::string> begin();

  mutable std::mutex m_mutex;
  std::filesystem::path m_path;
  std::string m_id;
  HoldKey m_key;
  int m_fd = -1;
  bool m_kept = true;
  std::uint64_t m_created = 0;
  std::uint64_t m_size = 0;
  std::uint64_t m_records = 0;
  std::uint64_t m_cuts = 0;
  std::map<std::uint64_t, PieceEntry> m_pieces;
  std::vector<stt::TranscriptSegment> m_segments;
};

class HeldMeetings {
 public:
  explicit HeldMeetings(std::filesystem::path folder) : m_folder(std::move(folder)) {}

  const std::filesystem::path& folder() const { return m_folder; }
  // A fresh random id: 32 lowercase hex digits.
  static std::string new_id();
  static bool valid_id(std::string_view id);

  // Writes (or replaces) the meeting `id` whole, as a journal; the error text on failure.
  std::optional<std::string> save(const std::string& id, const HoldKey& key,
                                  const HeldMeeting& meeting) const;
  // The meeting `id` with its audio, or nothing when it is not there, opens with another key
  // or is damaged. A journal's audio is read back whole: for tests and the earlier form.
  std::optional<HeldMeeting> load(const std::string& id, const HoldKey& key) const;
  // The ids of the held meetings, oldest file first.
  std::vector<std::string> ids() const;
  void remove(const std::string& id) const;
  // True when the file of `id` is of the earlier form, written whole.
  bool earlier_form(const std::string& id) const;
  // Removes the temporaries that writes cut short left (the program killed, the machine
  // stopped) and the spools of earlier processes, none that this process is writing now. The
  // number removed.
  std::size_t remove_unfinished() const;

 private:
  std::filesystem::path m_folder;
};

}  // namespace vora::meeting
