/*
 * Collects links of the configured URL schemes from launch arguments, keeps the latest set for the
 * page and writes the desktop files that route such links back to this program. attach must run
 * first: it fills the scheme list that the commands and the second-launch handler search. Start
 * links are held unfiltered until the page asks, while later ones are filtered and emitted on
 * arrival. Registration rereads the schemes from the settings, writes the desktop entry, then
 * edits mimeapps.list, and returns failures as text that the register command throws.
 */
#include "host/services/deep_link/deep_link_service.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "host/core/log.h"

namespace host {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Settings that are missing or of the wrong type are skipped, so the result may be empty. The
// contains checks must come before operator[], because looking up a missing key in a const json is
// undefined behaviour. Spelling stays as configured; callers lower it.
std::vector<std::string> configured_schemes(const App& app) {
  std::vector<std::string> schemes;
  const json& settings = app.plugin_settings("deep-link");
  if (settings.is_object() && settings.contains("desktop")) {
    const json& desktop = settings["desktop"];
    if (desktop.is_object() && desktop.contains("schemes") && desktop["schemes"].is_array())
      for (const auto& s : desktop["schemes"])
        if (s.is_string()) schemes.push_back(s.get<std::string>());
  }
  return schemes;
}

class DeepLinkService final : public CommandService {
 public:
  DeepLinkService() : CommandService("deep-link") {
    add("get_current", [this](App&, const Invoke&) -> json {
      std::lock_guard lock(m_mutex);
      // Filtering waits until here so that a filter installed after attach still applies to the
      // start links; one installed after this first call does not change them.
      if (!m_start_checked) {
        // The start links meet the filter once, when the page first asks.
        m_current = passing(m_current);
        m_start_checked = true;
      }
      if (m_current.empty()) return nullptr;
      return m_current;
    });
    add("is_registered", [this](App&, const Invoke& invoke) -> json {
      auto protocol = lower(invoke.arg<std::string>("protocol"));
      // One flag covers all schemes because registration writes them together. It starts false in
      // each process, so a registration made by an earlier run is not seen here.
      return std::find(m_schemes.begin(), m_schemes.end(), protocol) != m_schemes.end() &&
             m_registered;
    });
    add("register", [this](App& app, const Invoke& invoke) -> json {
      auto protocol = lower(invoke.arg<std::string>("protocol"));
      if (std::find(m_schemes.begin(), m_schemes.end(), protocol) == m_schemes.end())
        throw std::runtime_error("scheme " + protocol + " is not configured");
      if (auto error = register_deep_link_schemes(app); !error.empty())
        throw std::runtime_error(error);
      m_registered = true;
      return nullptr;
    });
  }

  void attach(App& app) override {
    // Lowered before the next line uses them, since deep_links_among lowers only the argument's
    // side of the comparison.
    for (auto& s : configured_schemes(app)) m_schemes.push_back(lower(s));
    m_current = deep_links_among(app.args(), m_schemes);
    app.on_second_launch([this](App& app, const SecondLaunch& launch) {
      auto links = deep_links_among(launch.args, m_schemes);
      std::lock_guard lock(m_mutex);
      links = passing(links);
      // A second launch without a passing link leaves the current links and the start check as
      // they were and sends no event.
      if (links.empty()) return;
      m_current = links;
      // These links have already met the filter, so get_current returns them without a second
      // pass.
      m_start_checked = true;
      app.emit("deep-link://new-url", links);
    });
  }

  // Locks because passing reads m_filter under the same mutex. The filter itself therefore runs
  // with the lock held and must not call set_deep_link_filter, which would lock a non-recursive
  // mutex twice.
  void set_filter(DeepLinkFilter filter) {
    std::lock_guard lock(m_mutex);
    m_filter = std::move(filter);
  }

 private:
  std::vector<std::string> passing(const std::vector<std::string>& links) const {
    if (!m_filter) return links;
    std::vector<std::string> out;
    for (const auto& link : links)
      if (m_filter(link)) out.push_back(link);
    return out;
  }

  std::mutex m_mutex;
  DeepLinkFilter m_filter;
  bool m_start_checked = false;
  std::vector<std::string> m_schemes;
  std::vector<std::string> m_current;
  bool m_registered = false;
};

// The program's path for an Exec line: as it is when it needs no quoting (xdg-open's own
// reader keeps quotes), else quoted with the desktop-entry escapes.
std::string exec_path(const std::string& path) {
  bool plain = std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
  });
  if (plain) return path;
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    quoted += c;
  }
  // In a desktop entry's string value "\\" stands for one backslash.
  return quoted + "\"";
}

// Makes `entry_name` the default handler of each scheme in the user's mimeapps.list
// ($XDG_CONFIG_HOME, else ~/.config), keeping every other line of the file.
std::string make_default_handler(const std::string& entry_name,
                                 const std::vector<std::string>& schemes) {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path dir;
  if (config_home && *config_home == '/')
    dir = config_home;
  else if (home && *home)
    dir = std::filesystem::path(home) / ".config";
  else
    return "no configuration folder";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec.message();
  std::string path = (dir / "mimeapps.list").string();
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  // A missing file is no error: the empty key file is filled and saved as a new one. Any other
  // load failure must return before the save, which would replace the existing file with only the
  // new keys.
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
    bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    g_clear_error(&error);
    if (!missing) {
      g_key_file_free(file);
      return "cannot read " + path;
    }
  }
  for (const auto& scheme : schemes) {
    std::string type = "x-scheme-handler/" + lower(scheme);
    g_key_file_set_string(file, "Default Applications", type.c_str(), entry_name.c_str());
  }
  gboolean saved = g_key_file_save_to_file(file, path.c_str(), &error);
  g_key_file_free(file);
  if (!saved) {
    std::string why = error ? error->message : "cannot write " + path;
    g_clear_error(&error);
    return why;
  }
  return {};
}

}  // namespace

std::vector<std::string> deep_links_among(const std::vector<std::string>& args,
                                          const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    auto colon = arg.find(':');
    // For "vora:" the colon is at 4 and the size is 5, so 4 + 1 >= 5 drops it; "vora:x" has size 6
    // and goes on. A colon at 0 would give an empty scheme.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= arg.size()) continue;
    std::string scheme = lower(arg.substr(0, colon));
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) continue;
    // The explicit length 3 keeps the leading NUL in the set; without it the view would be empty
    // and the search would find nothing.
    if (arg.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) continue;
    links.push_back(arg);
  }
  return links;
}

std::string register_deep_link_schemes(App& app) {
  auto schemes = configured_schemes(app);
  if (schemes.empty()) return {};
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path dir;
  if (data_home && *data_home == '/')
    dir = std::filesystem::path(data_home) / "applications";
  else if (home && *home)
    dir = std::filesystem::path(home) / ".local/share/applications";
  else
    return "no applications folder";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec.message();
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ec.message();
  std::string mime;
  for (const auto& s : schemes) mime += "x-scheme-handler/" + lower(s) + ";";
  std::string name = app.config().display_name.value_or(app.config().app_identifier);
  std::ofstream out(dir / (app.config().app_identifier + ".desktop"), std::ios::trunc);
  std::string entry_name = app.config().app_identifier + ".desktop";
  // %u makes the launcher pass the link as one argument, which is where deep_links_among looks for
  // it.
  out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec_path(exe.string())
      << " %u\nTerminal=false\nNoDisplay=true\nMimeType=" << mime << "\n";
  out.close();
  // One check after close is enough, since a failed open, write or final flush leaves the stream
  // in a failed state.
  if (!out) return "cannot write the desktop entry";
  return make_default_handler(entry_name, schemes);
}

std::unique_ptr<Service> make_deep_link_service() { return std::make_unique<DeepLinkService>(); }

void set_deep_link_filter(App& app, DeepLinkFilter filter) {
  if (auto* service = dynamic_cast<DeepLinkService*>(app.service("deep-link")))
    service->set_filter(std::move(filter));
}

}  // namespace host
