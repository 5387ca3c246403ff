// Meetings kept on this device because the program ended before their notes were stored (a
// service too slow at quit): what was recognised and the audio not yet recognised, each in a
// file of its own, encrypted so that it is readable only with the key the signed-in user's
// page hands over (AES-256-GCM, the same cipher as the rest of the memory; the key is never
// written anywhere).
//
// A file is "<id>.held" in the folder, mode 0600, written whole to a temporary file
// ".held.XXXXXX" and renamed into place (host/core/private_file.h), so a write cut short leaves
// only that temporary, which remove_unfinished() sweeps at the next start. The file holds
// "VMH1", a 12-byte nonce, then the ciphertext and its 16-byte tag, with the id as
// associated data. The plain text is one line of JSON ({"created", "segments", "pieces"} with
// each piece's speaker, timestamp, format and sample count) followed by every piece's samples
// as 16-bit little-endian PCM, the form the speech service is sent.
//
// Threads: any; the files are the only shared state (one writer per id at a time).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

class HeldMeetings {
 public:
  explicit HeldMeetings(std::filesystem::path folder) : m_folder(std::move(folder)) {}

  const std::filesystem::path& folder() const { return m_folder; }
  // A fresh random id: 32 lowercase hex digits.
  static std::string new_id();
  static bool valid_id(std::string_view id);

  // Writes (or replaces) the meeting `id`; the error text on failure.
  std::optional<std::string> save(const std::string& id, const HoldKey& key,
                                  const HeldMeeting& meeting) const;
  // The meeting `id`, or nothing when it is not there, opens with another key or is damaged.
  std::optional<HeldMeeting> load(const std::string& id, const HoldKey& key) const;
  // The ids of the held meetings, oldest file first.
  std::vector<std::string> ids() const;
  void remove(const std::string& id) const;
  // Removes the temporaries that writes cut short left (the program killed, the machine
  // stopped), none that this process is writing now. The number removed.
  std::size_t remove_unfinished() const;

 private:
  std::filesystem::path m_folder;
};

}  // namespace vora::meeting
