#include "host/services/deep_link/deep_link_service.h"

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
      if (m_current.empty()) return nullptr;
      return m_current;
    });
    add("is_registered", [this](App&, const Invoke& invoke) -> json {
      auto protocol = lower(invoke.arg<std::string>("protocol"));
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
    for (auto& s : configured_schemes(app)) m_schemes.push_back(lower(s));
    m_current = deep_links_among(app.args(), m_schemes);
    app.on_second_launch([this](App& app, const SecondLaunch& launch) {
      auto links = deep_links_among(launch.args, m_schemes);
      if (links.empty()) return;
      {
        std::lock_guard lock(m_mutex);
        m_current = links;
      }
      app.emit("deep-link://new-url", links);
    });
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_schemes;
  std::vector<std::string> m_current;
  bool m_registered = false;
};

}  // namespace

std::vector<std::string> deep_links_among(const std::vector<std::string>& args,
                                          const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    auto colon = arg.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= arg.size()) continue;
    std::string scheme = lower(arg.substr(0, colon));
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) continue;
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
  out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=\"" << exe.string()
      << "\" %u\nTerminal=false\nNoDisplay=true\nMimeType=" << mime << "\n";
  if (!out) return "cannot write the desktop entry";
  return {};
}

std::unique_ptr<Service> make_deep_link_service() { return std::make_unique<DeepLinkService>(); }

}  // namespace host
