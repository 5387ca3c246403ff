/*
 * Gathers the values compiled into the program into one ApplicationContext for start-up.
 * generate_app_context drives the work: it has app_config fill the configuration record, wraps the
 * asset data, parses the version, points at the icon pixels and fetches the access authority.
 * app_config in turn draws on build_settings, content_policy, main_window_config and parse_url.
 * parse_url and parse_version throw ContextError on a malformed value, so construction ends before
 * a context is returned.
 */
#include "configuration/app_context.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "configuration/build_settings.h"
#include "configuration/permissions/permissions.h"

namespace vora::configuration {

// The explicit extern matters: a const at namespace scope otherwise has internal linkage and could
// not refer to a definition elsewhere. The pixel array's bound is unknown here, so its length has
// to be worked out from width and height.
extern const std::uint32_t kDefaultWindowIconWidth;
extern const std::uint32_t kDefaultWindowIconHeight;
extern const std::uint8_t kDefaultWindowIconRgba[];

namespace {

constexpr std::string_view kProductName = "Vora";
constexpr std::string_view kVersionText = "1.2.3";
constexpr std::string_view kDevServer = "http://localhost:1420/";

// Checks that a built-in URL has the form scheme://host[:port]/path; returns it normalised.
std::string parse_url(std::string_view text) {
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0)
    throw ContextError("relative URL without a base: " + std::string(text));
  // The cast to unsigned char keeps std::isalnum defined for bytes above 127, which may be
  // negative as plain char.
  for (char c : text.substr(0, scheme_end))
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      throw ContextError("invalid scheme in " + std::string(text));
  std::string_view rest = text.substr(scheme_end + 3);
  auto path_at = rest.find('/');
  // Without a slash path_at is npos, and substr then takes the whole rest as the authority.
  std::string_view authority = rest.substr(0, path_at);
  if (authority.empty()) throw ContextError("empty host in " + std::string(text));
  std::string url(text);
  if (path_at == std::string_view::npos) url += '/';
  return url;
}

host::SemVer parse_version(std::string_view text) {
#ifdef VORA_TEST_HOOKS
  // Test hook: a broken built-in value, to exercise the failure path (exit code 101).
  if (std::getenv("VORA_TEST_FAIL_CONTEXT")) text = "1.2.x";
#endif
  auto version = host::parse_semver(text);
  // The parser reports failure as an empty result; it becomes the same exception type that
  // parse_url throws.
  if (!version) throw ContextError("unexpected character in version text " + std::string(text));
  return *version;
}

}  // namespace

const BuildSettings& build_settings() {
  // Built on the first call and shared afterwards. The initialisers are matched to BuildSettings
  // by position and the fields share one type, so reordering either side compiles but swaps
  // settings silently.
  static const BuildSettings settings{VORA_APP_IDENTIFIER, VORA_WEB_HOST, VORA_UPDATE_ENDPOINT,
                                      VORA_UPDATE_PUBKEY, VORA_CONNECT_SOURCES,
                                      VORA_SERVICE_SOURCES};
  return settings;
}

std::string content_policy(std::string_view connect_sources) {
  // The leading space separates the list from the source before it; an empty list adds nothing.
  // With "A B" the connect directive becomes "connect-src 'self' data: blob: A B;".
  std::string outside = connect_sources.empty() ? "" : " " + std::string(connect_sources);
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:" +
         outside + "; media-src 'self' data: blob:" + outside +
         "; font-src 'self' data:; connect-src 'self' data: blob:" + outside +
         "; worker-src 'self' blob:; object-src 'none'; frame-src 'self'; base-uri 'self'; "
         "form-action 'self'; frame-ancestors 'none'";
}

host::WindowConfig main_window_config() {
  host::WindowConfig w;
  // The access table's grants name the window "main", so under another label its service commands
  // would be refused.
  w.label = "main";
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 1280.0;
  w.height = 900.0;
  w.min_width = 480.0;
  w.min_height = 600.0;
  w.center = true;
  w.maximized = true;
  w.background_color = host::Color{0, 0, 0, 255};
  // The remaining switches keep the record's defaults (host::WindowConfig): create, dragDrop,
  // resizable, maximizable, minimizable, closable, focus, focusable, visible, decorations,
  // shadow, link preview and autofill on; the rest off or unset.
  return w;
}

host::AppConfig app_config() {
  const auto& settings = build_settings();
  host::AppConfig config;
  config.app_identifier = std::string(settings.app_identifier);
  config.display_name = std::string(kProductName);
  config.version_text = std::string(kVersionText);
  config.application.windows.push_back(main_window_config());
  config.application.security.content_policy = content_policy(settings.connect_sources);
  config.build.dev_server = parse_url(kDevServer);
  config.build.frontend_source = "../dist";
  config.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.icns", "icons/icon.ico"};
  config.plugin_settings["deep-link"] = {
      {"desktop", {{"schemes", {"vora"}}}},
      {"mobile",
       {{{"appLink", true},
         {"host", std::string(settings.web_host)},
         {"pathPrefix", {"/auth/callback"}},
         {"scheme", {"https"}}}}},
  };
  // Read by no service; kept because the record carries it.
  config.plugin_settings["shell"] = {{"open", "https?://.*|file://.*"}};
  config.plugin_settings["updater"] = {
      {"endpoints", {std::string(settings.update_endpoint)}},
      {"pubkey", std::string(settings.update_pubkey)},
  };
  return config;
}

host::ApplicationContext generate_app_context(const host::EmbeddedAssetData& assets) {
  host::ApplicationContext context;
  context.config = app_config();
  context.assets = std::make_unique<host::EmbeddedAssetTable>(assets);
  context.package_identity.name = std::string(kProductName);
  context.package_identity.version = parse_version(kVersionText);
  context.package_identity.authors = "you";
  context.package_identity.description = "Vora desktop companion";
  context.package_identity.package_name = "app";
  // Four bytes per pixel: a 32 by 32 icon would span 4096 bytes. Widening the first factor to
  // size_t makes the whole product size_t. The span does not own the pixels, which live in the
  // static array.
  context.default_window_icon = host::RgbaImage{
      std::span<const std::uint8_t>(kDefaultWindowIconRgba, std::size_t(kDefaultWindowIconWidth) *
                                                                kDefaultWindowIconHeight * 4),
      kDefaultWindowIconWidth, kDefaultWindowIconHeight};
  // Access authority: the permission catalog and the main window's access table.
  context.access_authority = vora::permissions::build_access_authority();
  return context;
}

}  // namespace vora::configuration
