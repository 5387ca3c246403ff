// The base directories that file-system scope values start from ("$HOME", "$APPDATA", ...),
// resolved the Linux way: the XDG base-directory variables with their defaults under $HOME,
// the user directories of $XDG_CONFIG_HOME/user-dirs.dirs (read by GLib), and the application's own
// folders named after its identifier. A directory that has no meaning here resolves to nothing, and
// a scope value starting from it matches no path.
//
// Threads: any; the resolver is immutable. Owns: the environment snapshot it was made from.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host::fs {

enum class BaseDirectory {
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Audio,
  Cache,
  Config,
  Data,
  Desktop,
  Document,
  Download,
  Exe,
  Font,
  Home,
  LocalData,
  Log,
  Picture,
  Public,
  Resource,
  Runtime,
  Temp,
  Template,
  Video,
};

// "$HOME" -> Home; nothing for an unknown variable.
std::optional<BaseDirectory> base_directory_of_variable(std::string_view variable);

class BaseDirectoryResolver {
 public:
  using Environment = std::map<std::string, std::string, std::less<>>;
  // "XDG_MUSIC_DIR" -> "/srv/music": the user directories that are set, as absolute paths.
  using UserDirs = std::map<std::string, std::filesystem::path, std::less<>>;

  // `environment` holds the variables (HOME, XDG_*, TMPDIR); `user_dirs` the user directories
  // of user-dirs.dirs; `resource_dir` the program's resource folder.
  BaseDirectoryResolver(std::string app_identifier, Environment environment, UserDirs user_dirs,
                        std::filesystem::path resource_dir);
  // From the process's environment and GLib's reading of user-dirs.dirs (which GLib caches
  // for the life of the process; g_reload_user_special_dirs_cache reads it again); the resource
  // folder is the executable's.
  static BaseDirectoryResolver from_process(std::string app_identifier);

  std::optional<std::filesystem::path> resolve(BaseDirectory) const;
  // "$HOME/notes/*" -> ("/home/u", "/notes/*"): the leading variable resolved and the rest.
  // Nothing when the text does not start with a known variable or the variable has no folder.
  std::optional<std::pair<std::filesystem::path, std::string>> split_pattern(
      std::string_view pattern) const;

 private:
  std::optional<std::filesystem::path> env_dir(std::string_view name) const;
  std::optional<std::filesystem::path> user_dir(std::string_view name) const;
  std::optional<std::filesystem::path> home() const;

  std::string m_identifier;
  Environment m_env;
  UserDirs m_user_dirs;
  std::filesystem::path m_resource_dir;
};

}  // namespace host::fs
