// Fuzz target: the access decision and what it is built from. The first byte picks the part:
//   0: the whole decision (invoke key, page address, labels, invoked name) with the program's
//      own table; 1: label and URL patterns compiled and matched; 2: a catalog and a capability
//      built from page-sized JSON and resolved into a table.
// Nothing here may crash, hang or read out of bounds, whatever the input.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "configuration/permissions/permissions.h"
#include "host/core/access/access_gate.h"
#include "host/core/access/catalog.h"
#include "host/core/access/opener_scope.h"

namespace {

const std::string kKey(64, 'a');

const host::access::AccessGate& gate() {
  static const host::access::AccessGate instance = [] {
    host::access::LocalOrigins origins;
    origins.asset_address = "vora-app://localhost/";
    origins.registered_protocols = {"vora-app"};
    return host::access::AccessGate(vora::permissions::build_access_authority(),
                                    host::access::InvokeKey(kKey),
                                    host::access::OriginClassifier(origins));
  }();
  return instance;
}

void decide(FuzzedDataProvider& in) {
  std::string key = in.ConsumeBool() ? kKey : in.ConsumeRandomLengthString(80);
  std::string page =
      in.ConsumeBool() ? "vora-app://localhost/index.html" : in.ConsumeRandomLengthString(120);
  std::string window = in.ConsumeBool() ? "main" : in.ConsumeRandomLengthString(16);
  std::string webview = in.ConsumeRandomLengthString(16);
  std::string name = in.ConsumeRemainingBytesAsString();
  auto outcome = gate().decide({name, key, page, window, webview});
  if (outcome.route == host::access::GateOutcome::Route::Refused &&
      outcome.error != "Command " + name + " not allowed by ACL")
    __builtin_trap();
  if (outcome.route == host::access::GateOutcome::Route::WrongKey && key == kKey) __builtin_trap();
  (void)host::access::read_invoke_scopes(outcome.scope);
  (void)host::access::wrong_key_log_line(name, key.size());
}

void patterns(FuzzedDataProvider& in) {
  std::string pattern = in.ConsumeRandomLengthString(64);
  std::string text = in.ConsumeRandomLengthString(256);
  if (auto label = host::access::LabelPattern::compile(pattern)) (void)label->matches(text);
  if (auto url_pattern = host::access::UrlPattern::compile(pattern))
    if (auto url = host::access::parse_url(text)) (void)url_pattern->matches(*url);
  (void)host::access::is_openable_url(text);
  std::vector<host::access::ScopeValues> scopes(1);
  scopes[0].allow.push_back({{"url", pattern}});
  (void)host::access::check_open_url(scopes, text, std::nullopt);
}

void catalog(FuzzedDataProvider& in) {
  std::string rules = in.ConsumeRandomLengthString(4096);
  std::string capability = in.ConsumeRemainingBytesAsString();
  auto rules_json = host::access::Json::parse(rules, nullptr, false);
  auto capability_json = host::access::Json::parse(capability, nullptr, false);
  if (rules_json.is_discarded()) return;
  try {
    auto built = host::access::build_catalog(rules_json);
    if (capability_json.is_discarded()) return;
    auto table =
        host::access::resolve_capabilities(built, host::access::parse_capability(capability_json));
    host::access::AccessAuthority authority(std::move(built), std::move(table));
    (void)authority.look_up("plugin:a|b", "main", "main",
                            host::access::InvokingOrigin::local_page());
  } catch (const std::exception&) {
    // Refusing bad data is the expected answer.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      decide(in);
      break;
    case 1:
      patterns(in);
      break;
    default:
      catalog(in);
      break;
  }
  return 0;
}
