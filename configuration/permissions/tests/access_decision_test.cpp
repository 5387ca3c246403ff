// The access decision for invokes from pages, taken with the program's real table: the invoke
// key, the page's origin, the window and web-view labels, the exact command key, and where what
// passes goes (a service, the application's dispatcher, or "not found").

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "configuration/permissions/permissions.h"
#include "host/core/access/access_gate.h"

namespace {

using host::access::AccessGate;
using host::access::GateOutcome;
using host::access::InvokeFacts;
using Route = GateOutcome::Route;

const std::string kKey(64, 'k');
constexpr const char* kLocal = "vora-app://localhost/index.html";

AccessGate make_gate() {
  host::access::LocalOrigins origins;
  origins.asset_address = "vora-app://localhost/";
  origins.registered_protocols = {"vora-app"};
  return AccessGate(vora::permissions::build_access_authority(), host::access::InvokeKey(kKey),
                    host::access::OriginClassifier(origins));
}

// Stands in for step 6: the services and application commands that exist in this test.
std::string dispatch(const GateOutcome& outcome) {
  static const std::map<std::string, std::set<std::string>> services = {
      {"fs", {"read_file", "read_text_file"}}, {"dialog", {"open"}}, {"sql", {"execute", "load"}}};
  static const std::set<std::string> app_commands = {"get_battery_status", "open_url"};
  if (outcome.route == Route::Service) {
    auto it = services.find(outcome.service);
    if (it != services.end() && it->second.contains(outcome.dispatched)) return "ran";
  } else if (outcome.route == Route::Application) {
    if (app_commands.contains(outcome.dispatched)) return "ran";
  } else {
    return outcome.error;
  }
  return "Command " + outcome.dispatched + " not found";
}

struct Case {
  const char* name;
  std::string key;
  const char* page;
  const char* window;
  const char* webview;
  Route route;
  std::string answer;  // "ran", or the text the caller gets
};

std::string acl(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

TEST(AccessDecision, TableOfInvokes) {
  const Case cases[] = {
      // Granted service commands from the main window's local page.
      {"plugin:fs|read_file", kKey, kLocal, "main", "main", Route::Service, "ran"},
      {"plugin:fs|read_text_file", kKey, kLocal, "main", "main", Route::Service, "ran"},
      {"plugin:dialog|open", kKey, kLocal, "main", "main", Route::Service, "ran"},
      {"plugin:sql|execute", kKey, kLocal, "main", "main", Route::Service, "ran"},
      // Keys match byte for byte; the message names the invoked text in full.
      {"plugin:FS|read_file", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:FS|read_file")},
      {"plugin:fs|Read_File", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:fs|Read_File")},
      {"plugin:fs|read_file ", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:fs|read_file ")},
      {"plugin:fs |read_file", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:fs |read_file")},
      {"plugin:fs", kKey, kLocal, "main", "main", Route::Refused, acl("plugin:fs")},
      {"plugin:fs|", kKey, kLocal, "main", "main", Route::Refused, acl("plugin:fs|")},
      {"plugin:fs||read_file", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:fs||read_file")},
      {"plugin:fs|read_file|x", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:fs|read_file|x")},
      {"plugin:|read_file", kKey, kLocal, "main", "main", Route::Refused, acl("plugin:|read_file")},
      {"plugin:", kKey, kLocal, "main", "main", Route::Refused, acl("plugin:")},
      // Not granted to the page at all.
      {"plugin:fs|write_text_file", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:fs|write_text_file")},
      {"plugin:dialog|save", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:dialog|save")},
      {"plugin:contacts|search_contacts", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:contacts|search_contacts")},
      {"plugin:vault|initialize", kKey, kLocal, "main", "main", Route::Refused,
       acl("plugin:vault|initialize")},
      {"plugin:log|log", kKey, kLocal, "main", "main", Route::Refused, acl("plugin:log|log")},
      // Labels: the grants name the window "main" only, case-sensitively.
      {"plugin:dialog|open", kKey, kLocal, "Main", "main", Route::Refused,
       acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, kLocal, "other", "main", Route::Refused,
       acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, kLocal, "main ", "main", Route::Refused,
       acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, kLocal, "", "", Route::Refused, acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, kLocal, "main", "other", Route::Service, "ran"},
      // Origins: remote pages hold no grant; the port counts.
      {"plugin:dialog|open", kKey, "https://evil.example/", "main", "main", Route::Refused,
       acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, "vora-app://localhost:8080/", "main", "main", Route::Refused,
       acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, "http://localhost/", "main", "main", Route::Refused,
       acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, "about:blank", "main", "main", Route::Refused,
       acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, "", "main", "main", Route::Refused, acl("plugin:dialog|open")},
      {"plugin:dialog|open", kKey, "VORA-APP://LOCALHOST/talk?x=1#y", "main", "main",
       Route::Service, "ran"},
      {"plugin:dialog|open", kKey, "vora-app://vora-app.localhost/", "main", "main", Route::Service,
       "ran"},
      // Application commands: no grant needed from local pages, refused from remote ones.
      {"get_battery_status", kKey, kLocal, "main", "main", Route::Application, "ran"},
      {"get_battery_status", kKey, kLocal, "other", "main", Route::Application, "ran"},
      {"get_battery_status", kKey, "https://evil.example/", "main", "main", Route::Refused,
       acl("get_battery_status")},
      {"open_url", kKey, "vora-app://localhost:1/", "main", "main", Route::Refused,
       acl("open_url")},
      // A leading blank makes it no service command; nothing of that name exists.
      {" plugin:fs|read_file", kKey, kLocal, "main", "main", Route::Application,
       "Command  plugin:fs|read_file not found"},
      // Granted, but no service answers it: "not found" with the command part only.
      {"plugin:menu|append", kKey, kLocal, "main", "main", Route::Service,
       "Command append not found"},
      {"plugin:window|start_dragging", kKey, kLocal, "main", "main", Route::Service,
       "Command start_dragging not found"},
      {"plugin:sql|select", kKey, kLocal, "main", "main", Route::Service,
       "Command select not found"},
      {"no_such_command", kKey, kLocal, "main", "main", Route::Application,
       "Command no_such_command not found"},
      // Wrong or missing invoke keys: nothing is looked up, the caller gets a generic text.
      {"plugin:fs|read_file", "", kLocal, "main", "main", Route::WrongKey, "invalid invoke"},
      {"plugin:fs|read_file", kKey.substr(1), kLocal, "main", "main", Route::WrongKey,
       "invalid invoke"},
      {"plugin:fs|read_file", kKey + "k", kLocal, "main", "main", Route::WrongKey,
       "invalid invoke"},
      {"plugin:fs|read_file", std::string(63, 'k') + "K", kLocal, "main", "main", Route::WrongKey,
       "invalid invoke"},
      {"get_battery_status", "forged", kLocal, "main", "main", Route::WrongKey, "invalid invoke"},
      {"plugin:contacts|search_contacts", "forged", kLocal, "main", "main", Route::WrongKey,
       "invalid invoke"},
  };
  AccessGate gate = make_gate();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("invoke '") + c.name + "' from " + c.page + " window " + c.window);
    auto outcome = gate.decide(InvokeFacts{c.name, c.key, c.page, c.window, c.webview});
    EXPECT_EQ(outcome.route, c.route);
    EXPECT_EQ(dispatch(outcome), c.answer);
  }
}

TEST(AccessDecision, OpenerInvokesCarryTheOpenersUrlScope) {
  AccessGate gate = make_gate();
  auto outcome = gate.decide({"plugin:opener|open_url", kKey, kLocal, "main", "main"});
  ASSERT_EQ(outcome.route, Route::Service);
  ASSERT_EQ(outcome.grants.size(), 1u);
  auto scopes = host::access::read_invoke_scopes(outcome.scope);
  EXPECT_TRUE(scopes.command.empty());
  ASSERT_TRUE(scopes.global.has_value());
  EXPECT_EQ(scopes.global->allow.size(), 4u);
  // Other services carry none.
  EXPECT_TRUE(gate.decide({"plugin:fs|read_file", kKey, kLocal, "main", "main"}).scope.is_null());
  // Doubled grants travel as they are.
  EXPECT_EQ(gate.decide({"plugin:tray|set_icon", kKey, kLocal, "main", "main"}).grants.size(), 2u);
}

}  // namespace
