// The main window's access table, resolved from the catalog and the window's capability, holds
// exactly the command keys and grants listed here (written out by hand, not derived from the
// catalog data), and nothing else.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "configuration/permissions/permissions.h"
#include "host/core/access/opener_scope.h"

namespace {

using host::access::AccessTable;
using host::access::GrantOrigin;

// Checks the access table for the main window against expectations typed in by hand, so an edit to
// the catalog can't move both sides of a comparison at once. The table is built once for the suite
// and shared read-only, so the tests can run in any order. The first test flattens the
// expectations and the real table into maps from key to grant count and compares them in both
// directions. The others look at what the counts can't show: the origin and windows of the grants,
// the scopes and denials, and a list of keys that must be absent.
struct ServiceGrants {
  std::string service;
  std::vector<std::string> commands;
  // Number of separate grants the table must hold under the key of each command in the group. A
  // group that gives no number expects one.
  int grants_each = 1;
};

// The allowed commands by service; tray and the two notification permission commands are
// granted twice (once through the core default set or the notification default group, once
// more on their own).
const std::vector<ServiceGrants> kExpected = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "shell_version", "version"}},
    {"deep-link", {"get_current"}},
    {"dialog", {"open"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"read_file", "read_text_file"}},
    {"global-shortcut", {"is_registered", "register", "unregister"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "list_channels", "notify", "permission_state", "register_action_types",
      "register_listener", "remove_active", "show"}},
    {"notification", {"is_permission_granted", "request_permission"}, 2},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"sql", {"close", "execute", "load", "select"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"},
     2},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",
      "available_monitors",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "scene_identifier",
      "start_dragging",
      "theme",
      "title"}},
};

// Owns the one table that the tests read. They reach it through the const accessor, so no test can
// change what a later one sees.
class MainWindowTable : public testing::Test {
 protected:
  // The framework runs this once, before the first test of the suite, so the catalog is built and
  // resolved a single time. It must stay static because no fixture object exists yet at that
  // point.
  static void SetUpTestSuite() {
    s_table = new AccessTable(
        vora::permissions::build_main_window_table(vora::permissions::build_catalog()));
  }
  static void TearDownTestSuite() { delete s_table; }
  static const AccessTable& table() { return *s_table; }
  static AccessTable* s_table;
};
// A static data member that isn't inline needs this definition outside the class. It stays null
// until the suite's setup assigns it, so table() may be called only from within the tests.
AccessTable* MainWindowTable::s_table = nullptr;

// A missing key, an extra key and a wrong number of grants each fail with the key in the message,
// and the totals at the end guard the hand-written list itself.
TEST_F(MainWindowTable, HoldsExactlyTheListedKeysWithTheirGrantCounts) {
  std::map<std::string, std::size_t> expected;
  // Builds keys in the table's own form: service "fs" with command "read_file" becomes
  // "plugin:fs|read_file". The count is assigned, not added, so a command listed in two groups of
  // one service would keep the later count. The two notification groups therefore share no
  // command.
  for (const auto& group : kExpected)
    for (const auto& command : group.commands)
      expected["plugin:" + group.service + "|" + command] = group.grants_each;

  std::map<std::string, std::size_t> actual;
  for (const auto& [key, grants] : table().grants) actual[key] = grants.size();

  // The lookup is guarded by count() because operator[] would insert a missing key with a zero,
  // and that would distort the size and totals taken from the same map below. A missing key thus
  // compares as 0 grants.
  for (const auto& [key, count] : expected)
    EXPECT_EQ(actual.count(key) ? actual[key] : 0, count) << key;
  for (const auto& [key, count] : actual) EXPECT_TRUE(expected.count(key)) << "extra grant " << key;

  // Fixed totals catch a slip made in both the list and the catalog. With 126 keys, of which 12
  // tray and 2 notification commands are granted twice, the sum is 126 + 14 = 140.
  std::size_t total = 0, doubled = 0;
  for (const auto& [key, count] : actual) {
    total += count;
    doubled += count == 2;
  }
  EXPECT_EQ(actual.size(), 126u);
  EXPECT_EQ(total, 140u);
  EXPECT_EQ(doubled, 14u);
  // The first and last keys pin the sort order and the spelling of the keys. "window" comes after
  // "webview" because 'i' sorts after 'e'.
  EXPECT_EQ(table().grants.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(table().grants.rbegin()->first, "plugin:window|title");
}

TEST_F(MainWindowTable, EveryGrantIsForLocalPagesOfTheWindowMainWithoutScope) {
  for (const auto& [key, grants] : table().grants) {
    for (const auto& grant : grants) {
      EXPECT_EQ(grant.origin.kind, GrantOrigin::Kind::Local) << key;
      // Fatal on purpose: the next check reads element 0, which must exist. Exactly one pattern
      // also means that no second window shares a grant.
      ASSERT_EQ(grant.window_patterns.size(), 1u) << key;
      EXPECT_EQ(grant.window_patterns[0].source(), "main") << key;
      EXPECT_TRUE(grant.webview_patterns.empty()) << key;
      EXPECT_FALSE(grant.scope_id.has_value()) << key;
    }
  }
}

TEST_F(MainWindowTable, HasNoDenialsNoCommandScopesAndOnlyTheOpenersUrlScope) {
  EXPECT_TRUE(table().denials.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_FALSE(table().app_commands_guarded);
  // Together with the lookup below, a size of one proves that the opener's scope is the sole
  // global scope. If the entry had another name, at() would throw and the test would fail.
  ASSERT_EQ(table().global_scopes.size(), 1u);
  const auto& opener = table().global_scopes.at("opener");
  EXPECT_TRUE(opener.deny.empty());
  std::vector<host::access::Json> expected;
  // The expected list comes from the same function that supplies the default patterns, so the
  // comparison shows that they arrive complete and in order, but not what they are. The literal
  // size, first and last entries below tie down the contents.
  for (const auto& pattern : host::access::default_opener_url_patterns())
    expected.push_back({{"url", pattern}});
  EXPECT_EQ(opener.allow, expected);
  ASSERT_EQ(opener.allow.size(), 4u);
  EXPECT_EQ(opener.allow.front(), host::access::Json({{"url", "mailto:*"}}));
  EXPECT_EQ(opener.allow.back(), host::access::Json({{"url", "https://*"}}));
}

TEST_F(MainWindowTable, GrantsNothingOfTheServicesAndCommandsLeftOut) {
  const char* refused[] = {
      // device plugins, the vault and the log service
      "plugin:contacts|search_contacts", "plugin:audio-capture|start_capture",
      "plugin:healthkit|query_health_data", "plugin:messages|open_message_compose",
      "plugin:passkeys|passkey_register", "plugin:vault|initialize", "plugin:log|log",
      // commands of granted services that are not granted
      "plugin:app|app_hide", "plugin:app|set_app_theme", "plugin:deep-link|register",
      "plugin:dialog|message", "plugin:dialog|save", "plugin:fs|write_text_file",
      "plugin:fs|read_dir", "plugin:fs|watch", "plugin:fs|mkdir",
      "plugin:global-shortcut|register_all", "plugin:opener|open_path", "plugin:webview|print",
      "plugin:window|close", "plugin:window|set_title", "plugin:window|toggle_maximize",
      // the fs default group's pseudo commands
      "plugin:fs|scope-app-recursive", "plugin:fs|scope-app-index"};
  // Looks for the key itself rather than for an empty list of grants, so a key present without
  // grants fails as well. The exact comparison in the first test covers these keys too; naming
  // them here keeps a refusal explicit even if someone extends the expected list.
  for (const char* key : refused) EXPECT_FALSE(table().grants.contains(key)) << key;
}

}  // namespace
