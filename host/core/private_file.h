// Files only their owner may read, written whole. A file goes to a new temporary file in its
// own folder, "." + stem + "." + six random letters or digits (mkstemp: mode 0600), is flushed
// to the disk and renamed over the target, so a reader sees the old file or the new one and
// never a part. A write cut short (the program killed, the machine stopped) leaves its
// temporary behind; remove_stale_temporaries() sweeps those at the next start, all but the ones
// this process is writing or holding now.
//
// Threads: any; one lock guards the set of files in use. Owns: that set.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace host::private_file {

// Makes `folder` (and its parents) and leaves it to its owner alone (0700). The error text
// ("cannot create <folder>: <reason>") on failure.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder);

// A new empty file "<folder>/.<stem>.XXXXXX", open for writing and marked in use (release()
// it once it is renamed or gone); or "cannot create a file in <folder>: <reason>".
struct Temporary {
  std::string path;
  int fd = -1;
};
std::variant<Temporary, std::string> create_temporary(const std::filesystem::path& folder,
                                                      std::string_view stem);

// Writes every byte to `fd`, again after an interrupted call. False (errno set) on failure.
bool write_all(int fd, const void* data, std::size_t size);

// Writes `bytes` to `target` in `folder` through a temporary of `stem`. On failure the target
// is as it was and no temporary is left; the error is "cannot create a file in <folder>:
// <reason>" or "cannot write <what>: <reason>".
std::optional<std::string> write_atomically(const std::filesystem::path& folder,
                                            std::string_view stem,
                                            const std::filesystem::path& target,
                                            std::string_view bytes, std::string_view what);

// A file this process is writing or holding counts as in use until released: never stale.
void hold(const std::string& path);
void release(const std::string& path);

// The stem of a temporary file's name, or nothing when `name` is no temporary.
std::optional<std::string_view> temporary_stem(std::string_view name);

// Removes from `folder` the regular files that are temporaries of a stem `stale` accepts and
// are not in use. The number removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view stem)>& stale);

}  // namespace host::private_file
