// The allow-list of files the user picked in this process.
//
// The page may read a file only after the user chose it in the host's open dialog
// ("plugin:dialog|open"): the dialog service adds each chosen path here, and every reader of
// page-named paths (the file-system service's read_file and read_text_file, the application's
// read_text_file) asks find() before opening anything. Paths are compared in canonical form
// (absolute, symbolic links and "." / ".." resolved), so another spelling of a picked file is
// the same file, while a link that now points elsewhere is not. Only the picked files
// themselves are allowed; a picked directory admits nothing beneath it.
//
// Threads: any; one lock guards the list. Owns: the canonical paths.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace host::fs {

class PickedPathAllowList {
 public:
  // The list of this process, shared by the dialog and every reader.
  static PickedPathAllowList& process();

  // Records a path the user picked. False (and nothing recorded) when it is not absolute or
  // names no existing file.
  bool add(const std::filesystem::path& picked);
  // The canonical path to open when `requested` is absolute and is, once resolved, a picked
  // file; nothing otherwise.
  std::optional<std::filesystem::path> find(const std::filesystem::path& requested) const;
  bool allows(const std::filesystem::path& requested) const { return find(requested).has_value(); }
  void clear();

 private:
  mutable std::mutex m_mutex;
  std::set<std::filesystem::path> m_paths;
};

}  // namespace host::fs
