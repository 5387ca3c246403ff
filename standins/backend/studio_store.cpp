/*
 * Keeps the studio's records in five tables of a Store, with variants, publishes and stats held as
 * JSON text that is parsed again on the way out. The functions that read or write a table call
 * ensure_schema first, so a new store needs no setup call. reset runs the registered hooks,
 * empties the tables and refills them through the ordinary put and set functions. The hook list
 * belongs to the process, so resetting one store runs the hooks registered for others too.
 */
#include "studio_store.h"

#include <mutex>
#include <vector>

namespace standin::studio {

namespace {

std::mutex g_hooks_mutex;
// Built on the first call, so it is ready whenever a hook is registered. Callers hold
// g_hooks_mutex while they use the returned list.
std::vector<std::function<void()>>& hooks() {
  static std::vector<std::function<void()>> list;
  return list;
}

// The false turns parse exceptions off: malformed text gives a discarded value instead of a throw.
nlohmann::json parsed(const nlohmann::json& text) {
  return nlohmann::json::parse(text.get<std::string>(), nullptr, false);
}

// The query has to name its columns k and body, hence the aliases in the callers.
nlohmann::json body_map(Store& store, const std::string& sql) {
  nlohmann::json out = nlohmann::json::object();
  for (auto& row : store.query(sql)) out[row["k"].get<std::string>()] = parsed(row["body"]);
  return out;
}

}  // namespace

// IF NOT EXISTS leaves an existing table as it is, so a column added here doesn't reach a store
// that already has the table.
void ensure_schema(Store& store) {
  // cheap when the tables exist; a process may hold several stores (tests)
  store.exec(
        "CREATE TABLE IF NOT EXISTS ad_variants (id TEXT PRIMARY KEY, seq INTEGER NOT NULL, body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS ad_approvals (variant_id TEXT PRIMARY KEY, decision TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS ad_publishes (variant_id TEXT PRIMARY KEY, seq INTEGER NOT NULL, body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS ad_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS ad_stats (variant_id TEXT PRIMARY KEY, body TEXT NOT NULL);");
}

nlohmann::json variants(Store& store) {
  ensure_schema(store);
  nlohmann::json out = nlohmann::json::array();
  for (auto& row : store.query("SELECT body FROM ad_variants ORDER BY seq")) out.push_back(parsed(row["body"]));
  return out;
}

std::optional<nlohmann::json> variant(Store& store, const std::string& id) {
  ensure_schema(store);
  auto rows = store.query("SELECT body FROM ad_variants WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return parsed(rows[0]["body"]);
}

// A new id gets the highest seq plus one (1 in an empty table, 4 after 1, 2, 3), which puts it
// last in variants(). A known id has its body replaced and keeps its place. A variant without an
// id is silently skipped.
void put_variant(Store& store, const nlohmann::json& v) {
  ensure_schema(store);
  const std::string id = v.value("id", "");
  if (id.empty()) return;
  store.query(
      "INSERT INTO ad_variants (id, seq, body) VALUES (?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM ad_variants), ?)"
      " ON CONFLICT(id) DO UPDATE SET body = excluded.body",
      {id, v.dump()});
}

// The tables declare no foreign keys, so the rows that refer to the variant are deleted one table
// at a time; a new table keyed by variant_id needs a line here too. An unknown id changes nothing.
bool delete_variant(Store& store, const std::string& id) {
  ensure_schema(store);
  if (store.query("SELECT id FROM ad_variants WHERE id = ?", {id}).empty()) return false;
  store.query("DELETE FROM ad_variants WHERE id = ?", {id});
  store.query("DELETE FROM ad_approvals WHERE variant_id = ?", {id});
  store.query("DELETE FROM ad_publishes WHERE variant_id = ?", {id});
  store.query("DELETE FROM ad_stats WHERE variant_id = ?", {id});
  return true;
}

nlohmann::json approvals(Store& store) {
  ensure_schema(store);
  nlohmann::json out = nlohmann::json::object();
  for (auto& row : store.query("SELECT variant_id, decision FROM ad_approvals")) out[row["variant_id"].get<std::string>()] = row["decision"];
  return out;
}

// An empty decision deletes the row, so approvals() lists just the variants that have one.
void set_approval(Store& store, const std::string& variant_id, const std::string& decision) {
  ensure_schema(store);
  if (decision.empty())
    store.query("DELETE FROM ad_approvals WHERE variant_id = ?", {variant_id});
  else
    store.query("INSERT OR REPLACE INTO ad_approvals (variant_id, decision) VALUES (?, ?)", {variant_id, decision});
}

nlohmann::json published(Store& store) {
  ensure_schema(store);
  return body_map(store, "SELECT variant_id AS k, body FROM ad_publishes ORDER BY seq");
}

std::optional<nlohmann::json> published_entry(Store& store, const std::string& variant_id) {
  ensure_schema(store);
  auto rows = store.query("SELECT body FROM ad_publishes WHERE variant_id = ?", {variant_id});
  if (rows.empty()) return std::nullopt;
  return parsed(rows[0]["body"]);
}

// An entry whose platforms are missing, empty or not an array counts as unpublished, and its row
// is removed. Otherwise an update keeps the seq of the first publish.
void put_published(Store& store, const std::string& variant_id, const nlohmann::json& entry) {
  ensure_schema(store);
  const auto platforms = entry.value("platforms", nlohmann::json::array());
  if (!platforms.is_array() || platforms.empty()) {
    store.query("DELETE FROM ad_publishes WHERE variant_id = ?", {variant_id});
    return;
  }
  store.query(
      "INSERT INTO ad_publishes (variant_id, seq, body) VALUES (?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM"
      " ad_publishes), ?) ON CONFLICT(variant_id) DO UPDATE SET body = excluded.body",
      {variant_id, entry.dump()});
}

nlohmann::json settings(Store& store) {
  ensure_schema(store);
  nlohmann::json out = nlohmann::json::object();
  for (auto& row : store.query("SELECT key, value FROM ad_settings")) out[row["key"].get<std::string>()] = row["value"];
  return out;
}

// An unset key and one stored as empty text both give an empty string.
std::string setting(Store& store, const std::string& key) {
  ensure_schema(store);
  auto rows = store.query("SELECT value FROM ad_settings WHERE key = ?", {key});
  return rows.empty() ? "" : rows[0]["value"].get<std::string>();
}

void set_setting(Store& store, const std::string& key, const std::string& value) {
  ensure_schema(store);
  store.query("INSERT OR REPLACE INTO ad_settings (key, value) VALUES (?, ?)", {key, value});
}

nlohmann::json stats(Store& store) {
  ensure_schema(store);
  return body_map(store, "SELECT variant_id AS k, body FROM ad_stats");
}

void put_stats(Store& store, const std::string& variant_id, const nlohmann::json& entry) {
  ensure_schema(store);
  store.query("INSERT OR REPLACE INTO ad_stats (variant_id, body) VALUES (?, ?)", {variant_id, entry.dump()});
}

void add_reset_hook(std::function<void()> hook) {
  std::lock_guard lock(g_hooks_mutex);
  hooks().push_back(std::move(hook));
}

// Hooks run first so that a runner forgets its jobs before the tables are emptied; a job left
// running would file its variants into the freshly seeded library. They run under g_hooks_mutex,
// so a hook must not call add_reset_hook or reset.
void reset(Store& store, const nlohmann::json& seed) {
  {
    std::lock_guard lock(g_hooks_mutex);
    for (auto& hook : hooks()) hook();
  }
  ensure_schema(store);
  store.exec("DELETE FROM ad_variants; DELETE FROM ad_approvals; DELETE FROM ad_publishes; DELETE FROM ad_settings;"
             " DELETE FROM ad_stats;");
  // A seed that isn't an object, null included, leaves the studio empty.
  if (!seed.is_object()) return;
  // Array order decides seq, counting from 1 in the emptied table, so the library lists variants
  // as they were seeded.
  if (auto it = seed.find("variants"); it != seed.end() && it->is_array())
    for (auto& v : *it)
      if (v.is_object()) put_variant(store, v);
  // Decisions that aren't strings are skipped, and ids are not checked against the seeded
  // variants.
  if (auto it = seed.find("approvals"); it != seed.end() && it->is_object())
    for (auto& [id, d] : it->items())
      if (d.is_string()) set_approval(store, id, d.get<std::string>());
  if (auto it = seed.find("published"); it != seed.end() && it->is_object())
    for (auto& [id, e] : it->items()) put_published(store, id, e);
  if (auto it = seed.find("settings"); it != seed.end() && it->is_object())
    for (auto& [k, v] : it->items())
      if (v.is_string()) set_setting(store, k, v.get<std::string>());
  if (auto it = seed.find("stats"); it != seed.end() && it->is_object())
    for (auto& [id, e] : it->items()) put_stats(store, id, e);
}

}  // namespace standin::studio
