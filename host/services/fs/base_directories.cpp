/*
 * Maps scope variables such as $HOME to folders, using a snapshot of the environment and the user
 * directories. from_process takes the snapshot; split_pattern then cuts a pattern at its first
 * slash, looks the variable up in kVariables and asks resolve for the folder. resolve draws on
 * home, env_dir and user_dir, and builds the application folders by calling itself for the base.
 * An empty optional passes up through these steps to mean that there is no folder; none of them
 * checks that a folder exists on disk.
 */
#include "host/services/fs/base_directories.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace host::fs {

namespace {

struct VariableName {
  std::string_view variable;
  BaseDirectory directory;
};

// The declared size must match the rows. A larger size would compile and leave blank rows, whose
// empty name would then match an empty variable; a smaller one does not compile.
constexpr std::array<VariableName, 24> kVariables = {{
    {"$APPCONFIG", BaseDirectory::AppConfig},
    {"$APPDATA", BaseDirectory::AppData},
    {"$APPLOCALDATA", BaseDirectory::AppLocalData},
    {"$APPCACHE", BaseDirectory::AppCache},
    {"$APPLOG", BaseDirectory::AppLog},
    {"$AUDIO", BaseDirectory::Audio},
    {"$CACHE", BaseDirectory::Cache},
    {"$CONFIG", BaseDirectory::Config},
    {"$DATA", BaseDirectory::Data},
    {"$DESKTOP", BaseDirectory::Desktop},
    {"$DOCUMENT", BaseDirectory::Document},
    {"$DOWNLOAD", BaseDirectory::Download},
    {"$EXE", BaseDirectory::Exe},
    {"$FONT", BaseDirectory::Font},
    {"$HOME", BaseDirectory::Home},
    {"$LOCALDATA", BaseDirectory::LocalData},
    {"$LOG", BaseDirectory::Log},
    {"$PICTURE", BaseDirectory::Picture},
    {"$PUBLIC", BaseDirectory::Public},
    {"$RESOURCE", BaseDirectory::Resource},
    {"$RUNTIME", BaseDirectory::Runtime},
    {"$TEMP", BaseDirectory::Temp},
    {"$TEMPLATE", BaseDirectory::Template},
    {"$VIDEO", BaseDirectory::Video},
}};

// The identifier is appended as a single folder name. An empty one would give the base folder
// itself, ".." its parent, and one starting with a slash would replace the base altogether.
bool valid_identifier(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

// The user directories GLib knows, by their user-dirs.dirs names.
constexpr std::array<std::pair<GUserDirectory, std::string_view>, 8> kUserDirs = {{
    {G_USER_DIRECTORY_DESKTOP, "XDG_DESKTOP_DIR"},
    {G_USER_DIRECTORY_DOCUMENTS, "XDG_DOCUMENTS_DIR"},
    {G_USER_DIRECTORY_DOWNLOAD, "XDG_DOWNLOAD_DIR"},
    {G_USER_DIRECTORY_MUSIC, "XDG_MUSIC_DIR"},
    {G_USER_DIRECTORY_PICTURES, "XDG_PICTURES_DIR"},
    {G_USER_DIRECTORY_PUBLIC_SHARE, "XDG_PUBLICSHARE_DIR"},
    {G_USER_DIRECTORY_TEMPLATES, "XDG_TEMPLATES_DIR"},
    {G_USER_DIRECTORY_VIDEOS, "XDG_VIDEOS_DIR"},
}};

}  // namespace

std::optional<BaseDirectory> base_directory_of_variable(std::string_view variable) {
  for (const auto& entry : kVariables)
    if (entry.variable == variable) return entry.directory;
  return std::nullopt;
}

BaseDirectoryResolver::BaseDirectoryResolver(std::string app_identifier, Environment environment,
                                             UserDirs user_dirs, std::filesystem::path resource_dir)
    : m_identifier(std::move(app_identifier)),
      m_env(std::move(environment)),
      m_user_dirs(std::move(user_dirs)),
      m_resource_dir(std::move(resource_dir)) {}

BaseDirectoryResolver BaseDirectoryResolver::from_process(std::string app_identifier) {
  Environment env;
  for (const char* name :
       {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
        "XDG_RUNTIME_DIR", "XDG_BIN_HOME", "TMPDIR", "XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR",
        "XDG_DOWNLOAD_DIR", "XDG_MUSIC_DIR", "XDG_PICTURES_DIR", "XDG_PUBLICSHARE_DIR",
        "XDG_TEMPLATES_DIR", "XDG_VIDEOS_DIR"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  if (!env.contains("HOME")) {
    // Without $HOME, the password database names the home folder.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
      env["HOME"] = entry->pw_dir;
  }
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // GLib reads $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or absolute values only).
  UserDirs user_dirs;
  // GLib gives null for a directory that is not set; it is left out of the map, so user_dir finds
  // no entry for it.
  for (auto [directory, name] : kUserDirs)
    if (const char* dir = g_get_user_special_dir(directory)) user_dirs[std::string(name)] = dir;
  // If the link cannot be read, the resource folder is left empty, which resolve reports as no
  // folder.
  return BaseDirectoryResolver(std::move(app_identifier), std::move(env), std::move(user_dirs),
                               error ? std::filesystem::path{} : exe.parent_path());
}

std::optional<std::filesystem::path> BaseDirectoryResolver::home() const {
  auto it = m_env.find("HOME");
  if (it == m_env.end() || it->second.empty() || it->second.front() != '/') return std::nullopt;
  // Normalising works on the text alone: /home/u/../v becomes /home/v, without a look at the disk
  // or at symbolic links.
  return std::filesystem::path(it->second).lexically_normal();
}

// An XDG variable counts only when it holds an absolute path, as the XDG base-directory rules say.
std::optional<std::filesystem::path> BaseDirectoryResolver::env_dir(std::string_view name) const {
  auto it = m_env.find(name);
  if (it == m_env.end() || it->second.empty() || it->second.front() != '/') return std::nullopt;
  return std::filesystem::path(it->second).lexically_normal();
}

std::optional<std::filesystem::path> BaseDirectoryResolver::user_dir(std::string_view name) const {
  if (auto dir = env_dir(name)) return dir;
  auto it = m_user_dirs.find(name);
  if (it == m_user_dirs.end() || !it->second.is_absolute()) return std::nullopt;
  auto dir = it->second.lexically_normal();
  // The check below compares two spellings, because as paths /home/u/ and /home/u are not equal.
  auto home_dir = home();
  // A user directory set to the home folder itself means "not in use".
  if (home_dir && (dir == *home_dir || dir == *home_dir / "")) return std::nullopt;
  return dir;
}

std::optional<std::filesystem::path> BaseDirectoryResolver::resolve(BaseDirectory directory) const {
  // An absolute variable is used as it stands, else the fallback goes under home: with
  // XDG_CONFIG_HOME unset and HOME=/home/u, Config is /home/u/.config. With neither there is no
  // folder.
  auto under_home = [&](std::string_view variable,
                        const char* fallback) -> std::optional<std::filesystem::path> {
    if (auto dir = env_dir(variable)) return dir;
    if (auto h = home()) return *h / fallback;
    return std::nullopt;
  };
  auto app =
      [&](std::optional<std::filesystem::path> base) -> std::optional<std::filesystem::path> {
    // A base that did not resolve passes through as nothing, so the application cases below need
    // no check of their own.
    if (!base || !valid_identifier(m_identifier)) return std::nullopt;
    return *base / m_identifier;
  };
  // There is no default label, so the compiler can warn when a new enumerator has no case.
  switch (directory) {
    case BaseDirectory::Home:
      return home();
    case BaseDirectory::Config:
      return under_home("XDG_CONFIG_HOME", ".config");
    // Both names share one folder here, so AppData and AppLocalData also come out the same.
    case BaseDirectory::Data:
    case BaseDirectory::LocalData:
      return under_home("XDG_DATA_HOME", ".local/share");
    case BaseDirectory::Cache:
      return under_home("XDG_CACHE_HOME", ".cache");
    // Has no fallback under home: without an absolute XDG_RUNTIME_DIR there is no folder.
    case BaseDirectory::Runtime:
      return env_dir("XDG_RUNTIME_DIR");
    case BaseDirectory::Exe:
      return under_home("XDG_BIN_HOME", ".local/bin");
    case BaseDirectory::Font: {
      // Built on Data, so it follows XDG_DATA_HOME: /d gives /d/fonts.
      auto data = resolve(BaseDirectory::Data);
      if (!data) return std::nullopt;
      return *data / "fonts";
    }
    case BaseDirectory::Temp: {
      if (auto dir = env_dir("TMPDIR")) return dir;
      return std::filesystem::path("/tmp");
    }
    case BaseDirectory::Resource:
      if (m_resource_dir.empty()) return std::nullopt;
      return m_resource_dir;
    case BaseDirectory::Audio:
      return user_dir("XDG_MUSIC_DIR");
    case BaseDirectory::Desktop: {
      // Of the user directories, this is the only one with a fallback under home.
      if (auto dir = user_dir("XDG_DESKTOP_DIR")) return dir;
      if (auto h = home()) return *h / "Desktop";
      return std::nullopt;
    }
    case BaseDirectory::Document:
      return user_dir("XDG_DOCUMENTS_DIR");
    case BaseDirectory::Download:
      return user_dir("XDG_DOWNLOAD_DIR");
    case BaseDirectory::Picture:
      return user_dir("XDG_PICTURES_DIR");
    case BaseDirectory::Public:
      return user_dir("XDG_PUBLICSHARE_DIR");
    case BaseDirectory::Template:
      return user_dir("XDG_TEMPLATES_DIR");
    case BaseDirectory::Video:
      return user_dir("XDG_VIDEOS_DIR");
    case BaseDirectory::AppConfig:
      return app(resolve(BaseDirectory::Config));
    case BaseDirectory::AppData:
      return app(resolve(BaseDirectory::Data));
    case BaseDirectory::AppLocalData:
      return app(resolve(BaseDirectory::LocalData));
    case BaseDirectory::AppCache:
      return app(resolve(BaseDirectory::Cache));
    // For the identifier my.app with HOME=/home/u and no XDG_STATE_HOME, this gives
    // /home/u/.local/state/my.app/logs.
    case BaseDirectory::AppLog: {
      // The same folder the host's logging service writes to.
      auto dir = app(under_home("XDG_STATE_HOME", ".local/state"));
      if (!dir) return std::nullopt;
      return *dir / "logs";
    }
    case BaseDirectory::Log:
      // No folder of that meaning exists beside the application's own log folder.
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::pair<std::filesystem::path, std::string>> BaseDirectoryResolver::split_pattern(
    std::string_view pattern) const {
  if (!pattern.starts_with('$')) return std::nullopt;
  // Without a slash, end is npos: the whole text is the variable and the rest is empty. "$HOMEX/a"
  // looks up "$HOMEX", which is not in the table, so a name that merely starts like a variable
  // does not match.
  std::size_t end = pattern.find('/');
  std::string_view variable = pattern.substr(0, end);
  auto directory = base_directory_of_variable(variable);
  if (!directory) return std::nullopt;
  auto base = resolve(*directory);
  if (!base) return std::nullopt;
  // The rest is returned as text and keeps its leading slash; joining it to the base with the path
  // operator/ would discard the base.
  return std::pair{*base, std::string(end == std::string_view::npos ? "" : pattern.substr(end))};
}

}  // namespace host::fs
