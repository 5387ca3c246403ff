// The permission catalog built from catalog.json: its manifests, their sizes, the entries that
// break the allow/deny rule, and what the groups expand to.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "configuration/permissions/permissions.h"
#include "host/core/access/catalog.h"

namespace {

using host::access::Json;
using host::access::PermissionCatalog;
using Strings = std::vector<std::string>;

// Shares one parsed catalog among the tests of this suite. They reach it through a const
// reference, so none of them can change what another sees.
class Catalog : public testing::Test {
 protected:
  // Runs once before the suite's first test, so catalog.json is parsed a single time. If
  // build_catalog throws, the pointer stays null and no test has a catalog to work on.
  static void SetUpTestSuite() {
    s_catalog = new PermissionCatalog(vora::permissions::build_catalog());
  }
  static void TearDownTestSuite() { delete s_catalog; }
  static const PermissionCatalog& catalog() { return *s_catalog; }
  // Resolves a "manifest:name" reference through its groups, then merges the entries found into
  // lists of commands and scope values.
  static host::access::ExpandedPermissions expand(const std::string& reference) {
    return host::access::summarize(host::access::expand_reference(catalog(), reference));
  }
  // Gives a group's members as stored, without expanding them; expand above follows them down to
  // commands. An unknown manifest or group gives an empty list, so a misspelled name shows up as a
  // failed comparison and not as a crash.
  static Strings members(const std::string& key, const std::string& group) {
    const auto* manifest = catalog().manifest(key);
    if (!manifest) return {};
    // The default group has its own optional field and is not among the named groups, so it needs
    // a separate branch.
    if (group == "default")
      return manifest->default_group ? manifest->default_group->members : Strings{};
    const auto* found = manifest->named_group(group);
    return found ? found->members : Strings{};
  }
  static PermissionCatalog* s_catalog;
};
PermissionCatalog* Catalog::s_catalog = nullptr;

// Walks the expected table and the catalog's map in step, so a missing, extra or renamed manifest
// fails as well as a wrong size.
TEST_F(Catalog, HoldsTwentyFiveManifestsOfTheListedSizesInKeyOrder) {
  struct Size {
    const char* key;
    std::size_t permissions;
    int default_members;  // -1: no default group
    std::size_t named_groups;
  };
  // Rows must stand in the map's key order. A default_members of 0 differs from -1:
  // "global-shortcut" has a default group without members, while "contacts" has no default group.
  // The default sizes of the nine "core:" rows, 8+4+5+22+8+1+12+4+28, add up to the 92 entries
  // that the group test expects from "core:default", so the two must change together.
  const Size sizes[] = {
      {"audio-capture", 10, -1, 0},
      {"contacts", 4, -1, 0},
      {"core", 0, 9, 0},
      {"core:app", 30, 8, 0},
      {"core:event", 8, 4, 0},
      {"core:image", 10, 5, 0},
      {"core:menu", 44, 22, 0},
      {"core:path", 16, 8, 0},
      {"core:resources", 2, 1, 0},
      {"core:tray", 24, 12, 0},
      {"core:webview", 36, 4, 0},
      {"core:window", 156, 28, 0},
      {"deep-link", 8, 1, 0},
      {"dialog", 10, 3, 0},
      {"fs", 140, 3, 151},
      {"global-shortcut", 10, 0, 0},
      {"healthkit", 4, -1, 0},
      {"log", 2, 1, 0},
      {"messages", 2, -1, 0},
      {"notification", 32, 16, 0},
      {"opener", 7, 3, 0},
      {"passkeys", 6, -1, 0},
      {"sql", 8, 3, 0},
      {"updater", 8, 4, 0},
      {"vault", 22, 8, 0},
  };
  // Has to be an ASSERT: the loop below advances the iterator once per row without checking for
  // the end.
  ASSERT_EQ(catalog().manifests.size(), std::size(sizes));
  auto it = catalog().manifests.begin();
  std::size_t total = 0;
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.key);
    // Stops at the first wrong key, since later rows would then be compared with the wrong
    // manifests.
    ASSERT_EQ(it->first, size.key);
    const auto& manifest = it->second;
    EXPECT_EQ(manifest.permissions.size(), size.permissions);
    // A negative default_members asks for no default group; zero or more asks for one.
    EXPECT_EQ(manifest.default_group.has_value(), size.default_members >= 0);
    if (manifest.default_group) {
      EXPECT_EQ(manifest.default_group->members.size(), std::size_t(size.default_members));
      EXPECT_EQ(manifest.default_group->identifier, "default");
      EXPECT_EQ(manifest.default_group->description, "");
    }
    EXPECT_EQ(manifest.named_groups.size(), size.named_groups);
    EXPECT_FALSE(manifest.global_scope_schema.has_value());
    total += manifest.permissions.size();
    ++it;
  }
  // The sum of the permissions column above; a changed row needs this figure changed too.
  EXPECT_EQ(total, 599u);
}

// Derives the identifier each entry ought to have from its command and collects those that differ.
// Comparing the collected set with the expected one catches both a new exception and a listed one
// that has come to follow the rule.
TEST_F(Catalog, EveryEntryFollowsTheAllowDenyRuleButTheListedExceptions) {
  // Identifiers that are not "allow-X" allowing only X or "deny-X" denying only X.
  std::set<std::string> expected = {"dialog:allow-ask",
                                    "dialog:allow-confirm",
                                    "dialog:deny-ask",
                                    "dialog:deny-confirm",
                                    "opener:allow-default-urls",
                                    "fs:allow-read-text-file-lines",
                                    "fs:allow-write-file",
                                    "fs:read-all",
                                    "fs:read-files",
                                    "fs:read-dirs",
                                    "fs:read-meta",
                                    "fs:read-app-specific-dirs-recursive",
                                    "fs:create-app-specific-dirs",
                                    "fs:deny-webview-data-linux",
                                    "fs:deny-webview-data-windows",
                                    "fs:scope",
                                    "fs:write-all",
                                    "fs:write-files"};
  std::set<std::string> found;
  std::size_t fs_scopes = 0;
  for (const auto& [key, manifest] : catalog().manifests) {
    for (const auto& [id, entry] : manifest.permissions) {
      EXPECT_EQ(entry.identifier, id);
      // None of these optional fields may be set in any manifest; the key and identifier are
      // printed to locate an offender.
      EXPECT_FALSE(entry.version || entry.description || entry.scope_denied || entry.platforms)
          << key << ":" << id;
      // These entries carry paths and no commands, so the rule cannot apply to them; they are
      // counted instead. The entry named plain "scope" lacks the hyphen, is not skipped, and
      // therefore stands among the expected exceptions.
      if (key == "fs" && id.starts_with("scope-")) {
        ++fs_scopes;
        continue;
      }
      auto follows = [&] {
        // An entry that brings scope values does more than allow a command, so it breaks the rule
        // whatever its name; "opener:allow-default-urls" is such a case.
        if (entry.scope_allowed) return false;
        // Each tuple pairs a prefix with the list that must hold the one command and the list that
        // must be empty. Pointers avoid copying the lists.
        for (auto [prefix, own, other] :
             {std::tuple{"allow-", &entry.commands_allowed, &entry.commands_denied},
              std::tuple{"deny-", &entry.commands_denied, &entry.commands_allowed}}) {
          // The size test comes first so that (*own)[0] is read only when it exists. substr(6)
          // drops "allow-" from the derived identifier, leaving a stem that serves both prefixes:
          // "set_visible_on_all_workspaces" gives "allow-set-visible-on-all-workspaces".
          // "dialog:allow-ask" allows "message", which gives "allow-message", so it is reported as
          // an exception.
          if (id.starts_with(prefix))
            return own->size() == 1 && other->empty() &&
                   (std::string(prefix) +
                    std::string(host::access::allow_identifier((*own)[0]).substr(6))) == id;
        }
        // Reached by names with neither prefix, such as "read-all".
        return false;
      };
      if (!follows()) found.insert(key + ":" + id);
    }
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(fs_scopes, 75u);
}

// Compares the expanded lists element by element, so a change of order in the catalog fails as
// surely as a change of content.
TEST_F(Catalog, GroupsExpandToTheirCommandsInStoredOrder) {
  struct Case {
    const char* reference;
    Strings allowed;
    Strings denied;
    std::size_t scope_values;
  };
  // The last column counts allowed scope values. "fs:allow-home-meta" joins "read-meta", which
  // gives six commands, with "scope-home-index", which gives one path. In "fs:default" the names
  // "scope-app-index" and "scope-app-recursive" stand in the command list as plain texts and bring
  // no paths, hence its 0.
  const Case cases[] = {
      {"core:app:default",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener",
        "remove_listener", "supports_multiple_windows"},
       {},
       0},
      {"core:webview:default",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
       {},
       0},
      {"core:window:default",
       {"get_all_windows",    "scale_factor",
        "inner_position",     "outer_position",
        "inner_size",         "outer_size",
        "is_fullscreen",      "is_minimized",
        "is_maximized",       "is_focused",
        "is_decorated",       "is_resizable",
        "is_maximizable",     "is_minimizable",
        "is_closable",        "is_visible",
        "is_enabled",         "title",
        "current_monitor",    "primary_monitor",
        "monitor_from_point", "available_monitors",
        "cursor_position",    "theme",
        "is_always_on_top",   "activity_name",
        "scene_identifier",   "internal_toggle_maximize"},
       {},
       0},
      {"core:path:default",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"},
       {},
       0},
      {"core:resources:default", {"close"}, {}, 0},
      {"dialog:default", {"message", "save", "open"}, {}, 0},
      {"dialog:allow-ask", {"message"}, {}, 0},
      {"dialog:deny-confirm", {}, {"message"}, 0},
      {"global-shortcut:default", {}, {}, 0},
      {"deep-link:default", {"get_current"}, {}, 0},
      {"opener:default", {"open_url", "reveal_item_in_dir"}, {}, 4},
      {"opener:allow-default-urls", {}, {}, 4},
      {"sql:default", {"close", "load", "select"}, {}, 0},
      {"updater:default", {"check", "download", "install", "download_and_install"}, {}, 0},
      {"vault:default",
       {"create_client", "get_store_record", "initialize", "execute_procedure", "load_client",
        "save_secret", "save_store_record", "save"},
       {},
       0},
      {"fs:default",
       {"mkdir", "scope-app-index", "read_dir", "read_file", "read_text_file",
        "read_text_file_lines", "read_text_file_lines_next", "exists", "scope-app-recursive"},
       {},
       0},
      {"fs:allow-write-file", {"write_file", "open", "write"}, {}, 0},
      {"fs:deny-write-file", {}, {"write_file"}, 0},
      {"fs:deny-read-text-file-lines", {}, {"read_text_file_lines"}, 0},
      {"fs:deny-default", {}, {}, 0},
      {"fs:read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}, {}, 0},
      {"fs:allow-home-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}, {}, 1},
      {"fs:allow-exe-write-recursive",
       {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
        "write_file", "write_text_file"},
       {},
       2},
      {"contacts:allow-search-contacts", {"search_contacts"}, {}, 0},
      {"contacts:default", {}, {}, 0},
      {"core:window:allow-toggle-maximize", {"toggle_maximize"}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    auto expanded = expand(c.reference);
    EXPECT_EQ(expanded.allowed, c.allowed);
    EXPECT_EQ(expanded.denied, c.denied);
    EXPECT_EQ(expanded.scope_allowed.size(), c.scope_values);
    // No entry in the catalog has a denied scope, as the rule test checks, so no expansion may
    // produce one.
    EXPECT_TRUE(expanded.scope_denied.empty());
  }
  // The core default set reaches the nine core default groups: 92 entries in all.
  EXPECT_EQ(host::access::expand_reference(catalog(), "core:default").size(), 92u);
}

// Pins down that near misses yield null or an empty result instead of an approximate match. The
// manifests dereferenced here must exist: a missing one would crash the test, not fail it.
TEST_F(Catalog, LookupsOfMissingOrMisspelledNamesFindNothing) {
  // The "core" manifest has no permissions of its own; the commands belong to its "core:"
  // relatives.
  EXPECT_EQ(catalog().manifest("core")->permission("allow-version"), nullptr);
  EXPECT_FALSE(catalog().manifest("contacts")->default_group.has_value());
  // The window manifest does have a default group, but it is not reachable as a named one.
  EXPECT_EQ(catalog().manifest("core:window")->named_group("default"), nullptr);
  // Identifiers are spelled with hyphens even where the command has underscores, so the underscore
  // forms find nothing.
  EXPECT_EQ(catalog().manifest("audio-capture")->permission("allow-get_capture_status"), nullptr);
  EXPECT_EQ(catalog().manifest("core:window")->permission("allow-set_title"), nullptr);
  EXPECT_EQ(catalog().manifest("core:webview")->permission("allow-all"), nullptr);
  EXPECT_EQ(catalog().manifest("fs")->named_group("allow-home-execute"), nullptr);
  EXPECT_EQ(catalog().manifest("fs")->named_group("allow-nowhere-read"), nullptr);
  // Permissions and groups are looked up separately: "deny-default" exists as a group only, as the
  // next line confirms.
  EXPECT_EQ(catalog().manifest("fs")->permission("deny-default"), nullptr);
  EXPECT_NE(catalog().manifest("fs")->named_group("deny-default"), nullptr);
  // The tray manifest is keyed "core:tray"; the short form is not resolved.
  EXPECT_EQ(catalog().manifest("tray"), nullptr);
  // An unknown name, or a reference without a manifest part, expands to nothing and does not
  // throw.
  EXPECT_TRUE(host::access::expand_reference(catalog(), "fs:no-such-thing").empty());
  EXPECT_TRUE(host::access::expand_reference(catalog(), "default").empty());
  // An identifier may stand in several manifests, each allowing its own service's command.
  for (const char* key : {"core:image", "core:menu", "core:tray"})
    EXPECT_EQ(catalog().manifest(key)->permission("allow-new")->commands_allowed, Strings{"new"});
  EXPECT_NE(catalog().manifest("core:app")->permission("allow-app-hide"), nullptr);
  EXPECT_EQ(catalog()
                .manifest("core:window")
                ->permission("allow-set-visible-on-all-workspaces")
                ->commands_allowed,
            Strings{"set_visible_on_all_workspaces"});
}

// Checks the naming scheme of the file-system entries: what the suffix of a scope says about its
// paths, and which command set and scope a group joins.
TEST_F(Catalog, FileSystemScopesAndSetsFollowTheirFamilies) {
  const auto& fs = *catalog().manifest("fs");
  // Lists an entry's allowed paths in stored order. A missing entry and one without scope values
  // both give an empty list, so either fails the comparison at the call.
  auto paths = [&](const std::string& id) {
    Strings out;
    const auto* entry = fs.permission(id);
    if (!entry || !entry->scope_allowed) return out;
    for (const auto& value : *entry->scope_allowed) {
      // A scope value is an object with "path" as its sole key; at() throws if the key is absent.
      EXPECT_EQ(value.size(), 1u);
      out.push_back(value.at("path").get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(paths("scope-app"),
            (Strings{"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA",
                     "$APPLOCALDATA/*", "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(paths("scope-app-index"),
            (Strings{"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}));
  EXPECT_EQ(paths("scope-app-recursive").size(), 10u);
  EXPECT_EQ(paths("scope-exe-index"), Strings{"$EXE"});
  EXPECT_EQ(paths("scope-log-recursive"), (Strings{"$LOG", "$LOG/**"}));
  EXPECT_EQ(paths("scope-log"), (Strings{"$LOG", "$LOG/*"}));
  EXPECT_EQ(paths("scope-applog"), (Strings{"$APPLOG", "$APPLOG/*"}));
  EXPECT_EQ(paths("scope-template-index"), Strings{"$TEMPLATE"});
  EXPECT_EQ(paths("scope-temp-index"), Strings{"$TEMP"});

  std::size_t values = 0;
  for (const auto& [id, entry] : fs.permissions) {
    if (!id.starts_with("scope-")) continue;
    EXPECT_TRUE(entry.commands_allowed.empty() && entry.commands_denied.empty()) << id;
    values += entry.scope_allowed ? entry.scope_allowed->size() : 0;
  }
  // The total fits the 75 entries counted earlier taken as 25 families of three: 24 families with
  // 1+2+2 paths make 120, and the "app" family adds 5+10+10.
  EXPECT_EQ(values, 145u);
  // The bare "scope" entry exists but names no paths, and the loop above passes over it because
  // its name has no hyphen.
  EXPECT_FALSE(fs.permission("scope")->scope_allowed.has_value());

  // The ending picks the scope: "-recursive" takes the recursive one, a plain "-meta" the index
  // one, and a plain "-read" or "-write" the one with direct entries.
  EXPECT_EQ(members("fs", "allow-exe-write-recursive"),
            (Strings{"write-all", "scope-exe-recursive"}));
  EXPECT_EQ(members("fs", "allow-home-meta"), (Strings{"read-meta", "scope-home-index"}));
  EXPECT_EQ(members("fs", "allow-home-meta-recursive"),
            (Strings{"read-meta", "scope-home-recursive"}));
  EXPECT_EQ(members("fs", "allow-home-read"), (Strings{"read-all", "scope-home"}));
  EXPECT_EQ(members("fs", "allow-localdata-read"), (Strings{"read-all", "scope-localdata"}));
  EXPECT_EQ(members("fs", "allow-applocaldata-read"), (Strings{"read-all", "scope-applocaldata"}));
  EXPECT_EQ(members("fs", "allow-app-read-recursive"),
            (Strings{"read-all", "scope-app-recursive"}));
  EXPECT_EQ(members("fs", "allow-video-write"), (Strings{"write-all", "scope-video"}));
  EXPECT_EQ(members("fs", "deny-default"),
            (Strings{"deny-webview-data-linux", "deny-webview-data-windows"}));
  EXPECT_EQ(
      members("fs", "default"),
      (Strings{"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}));
  // "write-all" starts with "mkdir", whereas "write-files" must not contain it: nine commands
  // against the ten that the write group expands to above.
  EXPECT_EQ(expand("fs:write-all").allowed.front(), "mkdir");
  EXPECT_EQ(expand("fs:write-files").allowed.size(), 9u);
  for (const auto& command : expand("fs:write-files").allowed) EXPECT_NE(command, "mkdir");
  // "size" belongs to "read-meta", so a read group does not grant it through "read-all".
  for (const auto& command : expand("fs:read-all").allowed) EXPECT_NE(command, "size");
}

}  // namespace
