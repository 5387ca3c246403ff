#include "startup/backend_base.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>

#include "configuration/app_context.h"
#include "host/core/assets.h"

namespace vora {

namespace {

constexpr std::string_view kConfigPath = "/config.json";

// The front end's table with "/config.json" in front of it.
class ServedConfig final : public host::AssetProvider {
 public:
  ServedConfig(std::unique_ptr<host::AssetProvider> inner, std::string text)
      : m_inner(std::move(inner)), m_text(std::move(text)) {}
  void setup() override {
    if (m_inner) m_inner->setup();
  }
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override {
    if (path == kConfigPath) return std::vector<std::uint8_t>(m_text.begin(), m_text.end());
    return m_inner ? m_inner->get(path) : std::nullopt;
  }
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& fn)
      const override {
    if (m_inner) m_inner->iterate(fn);
  }
  std::vector<host::CspHashEntry> csp_hashes(std::string_view page) const override {
    return m_inner ? m_inner->csp_hashes(page) : std::vector<host::CspHashEntry>{};
  }

 private:
  std::unique_ptr<host::AssetProvider> m_inner;
  std::string m_text;
};

}  // namespace

std::optional<std::string> backend_origin(std::string_view base) {
  // Scheme, host (name, IPv4 or bracketed IPv6) and port; a path of plain characters.
  static const std::regex kBase(
      R"(^(https?://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?)(/[A-Za-z0-9._~/%-]*)?$)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(base.begin(), base.end(), match, kBase)) return std::nullopt;
  return match[1].str();
}

bool apply_backend_base(host::ApplicationContext& context, std::string_view base) {
  auto origin = backend_origin(base);
  if (!origin) return false;
  // The run-time backend takes the built one's place; the other services stay (a source named
  // twice in the policy is harmless).
  std::string sources(configuration::build_settings().service_sources);
  sources += sources.empty() ? *origin : " " + *origin;
  context.config.application.security.content_policy = configuration::content_policy(sources);
  nlohmann::json config{{"apiBase", std::string(base)}};
  context.assets = std::make_unique<ServedConfig>(std::move(context.assets), config.dump());
  return true;
}

}  // namespace vora
