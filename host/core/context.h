// The application context the host is built from: the configuration record (identity, windows,
// security, build and packaging sections, per-service settings), the asset provider, icons, the
// package identity and the access policy. The application fills it (configuration/) on its
// context thread and hands it to AppBuilder::run, which owns it for the life of the process.
//
// Threads: built on one thread, then read-only from any thread. Owns: everything in it; the
// icon pixels and the asset data may refer to static data compiled into the program.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/core/access_hook.h"
#include "host/core/assets.h"

namespace host {

struct RgbaImage {
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The window record. Field names follow the record's camelCase keys.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // inside the embedded front end
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool maximized = false;
  std::optional<Color> background_color;

  // Switches.
  bool create = true, drag_drop_enabled = true, resizable = true, maximizable = true,
       minimizable = true, closable = true, focus = true, focusable = true, visible = true,
       decorations = true, shadow = true, allow_link_preview = true,
       general_autofill_enabled = true;
  bool fullscreen = false, transparent = false, always_on_bottom = false, always_on_top = false,
       visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false,
       hidden_title = false, accept_first_mouse = false, incognito = false,
       zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false,
       javascript_disabled = false, disable_input_accessory_view = false;
  // Unset options.
  std::optional<std::string> user_agent, window_classname, theme, tabbing_identifier,
      additional_browser_args, parent, proxy_url, data_directory, activity_name,
      created_by_activity_name, requested_by_scene_identifier;
  std::optional<bool> prevent_overflow, devtools, background_throttling;
  std::optional<std::vector<std::uint8_t>> data_store_identifier;
  std::optional<nlohmann::json> traffic_light_position, window_effects;
  std::string title_bar_style = "visible";
  std::string scroll_bar_style = "default";
};

struct SecurityConfig {
  std::optional<std::string> content_policy, dev_content_policy;
  bool freeze_prototypes = false;
  bool policy_rewrite_disabled = false;
  bool file_protocol_enabled = false;
  std::vector<std::string> file_protocol_paths;
  std::string isolation = "plain";
  std::vector<nlohmann::json> inline_capabilities;
  std::optional<std::map<std::string, std::string>> extra_headers;
};

struct ApplicationSection {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::optional<nlohmann::json> tray_icon;
  bool mac_private_api = false;
  bool global_api_object = false;
  bool linux_app_id = false;
};

struct BuildSection {
  std::optional<std::string> dev_server;  // parsed URL, stored normalised
  std::optional<std::string> frontend_source;
  std::optional<std::string> pre_dev_command, pre_build_command, pre_package_command;
  std::optional<std::string> runner_command;
  std::optional<std::vector<std::string>> feature_list;
  std::vector<std::string> watch_folders;
  bool drop_unused_commands = false;
};

struct PackagingSection {
  std::vector<std::string> icons;
};

struct AppConfig {
  std::string app_identifier;  // reverse-domain id; names the per-user folders
  std::optional<std::string> display_name;
  std::optional<std::string> version_text;
  std::optional<std::string> executable_name;
  ApplicationSection application;
  BuildSection build;
  PackagingSection packaging;
  // Per-service settings, by service name ("deep-link", "updater", "shell").
  std::map<std::string, nlohmann::json> plugin_settings;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build_metadata;
};
// Parses "1.2.3", "1.2.3-rc.1+ci5"; nothing when the text is no semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct ApplicationContext {
  AppConfig config;
  std::unique_ptr<AssetProvider> assets;
  std::optional<RgbaImage> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<RgbaImage> tray_icon;
  PackageIdentity package_identity;
  // The access decision; nullptr means AllowAllPolicy (see access_hook.h).
  std::shared_ptr<const AccessPolicy> access_authority;
  std::optional<std::vector<std::string>> global_api_scripts;
};

}  // namespace host
