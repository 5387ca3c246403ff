/*
 * Decides whether an address may be handed to the system's handler. check_open_url() gathers an
 * allow and a deny flag over the values of all scopes and refuses unless an allow value matched
 * and no deny value did, so the order of scopes is irrelevant. is_openable_url() takes no scopes
 * and compares the address with the fixed default prefixes.
 */
#include "host/core/access/opener_scope.h"

#include "host/core/access/label_pattern.h"

namespace host::access {

namespace {

bool value_matches(const Json& value, std::string_view address) {
  if (!value.is_object()) return false;
  auto url = value.find("url");
  if (url == value.end() || !url->is_string()) return false;
  auto pattern = LabelPattern::compile(url->get_ref<const std::string&>());
  return pattern && pattern->matches(address);
}

// Runs only after value_matches() returned true, so the value is an object here. A named program
// needs "app" to be true or exactly that name; false admits none.
bool value_admits_program(const Json& value, std::optional<std::string_view> program) {
  auto app = value.find("app");
  if (!program) return true;
  if (app == value.end()) return false;
  if (app->is_boolean()) return app->get<bool>();
  return app->is_string() && app->get_ref<const std::string&>() == *program;
}

}  // namespace

std::optional<std::string> check_open_url(const std::vector<ScopeValues>& scopes,
                                          std::string_view address,
                                          std::optional<std::string_view> program) {
  bool denied = false, allowed = false;
  for (const auto& scope : scopes) {
    for (const auto& value : scope.deny) denied = denied || value_matches(value, address);
    for (const auto& value : scope.allow)
      allowed = allowed || (value_matches(value, address) && value_admits_program(value, program));
  }
  if (allowed && !denied) return std::nullopt;
  std::string error = "Not allowed to open url " + std::string(address);
  if (program) error += " with " + std::string(*program);
  return error;
}

const std::vector<std::string>& default_opener_url_patterns() {
  static const std::vector<std::string> patterns = {"mailto:*", "tel:*", "http://*", "https://*"};
  return patterns;
}

bool is_openable_url(std::string_view address) {
  // Cutting the last character turns "tel:*" into the prefix "tel:", so each default pattern must
  // end in its only "*".
  for (const auto& pattern : default_opener_url_patterns())
    if (address.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))) return true;
  return false;
}

}  // namespace host::access
