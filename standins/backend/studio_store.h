#pragma once

// The ad studio's shared data in the backend stand-in, used by the studio's route files
// (studio_routes.cpp: variants, approvals, settings, jobs, stats; studio_publish_routes.cpp:
// publishes, boosts, accounts, rankings, campaigns). Records are the JSON the front end
// exchanges, stored in SQLite:
//   ad_variants  (id TEXT PRIMARY KEY, seq INTEGER, body TEXT)          one AdVariant each
//   ad_approvals (variant_id TEXT PRIMARY KEY, decision TEXT)           "approved" | "rejected"
//   ad_publishes (variant_id TEXT PRIMARY KEY, seq INTEGER, body TEXT)  one PublishedEntry each
//   ad_settings  (key TEXT PRIMARY KEY, value TEXT)
//   ad_stats     (variant_id TEXT PRIMARY KEY, body TEXT)               one VariantStatsEntry each

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store.h"

namespace standin::studio {

// Creates the tables when missing; every function below calls it.
void ensure_schema(Store&);

// Variants in the order they were added.
nlohmann::json variants(Store&);
std::optional<nlohmann::json> variant(Store&, const std::string& id);
// Adds or replaces a variant (keeps its place when replaced).
void put_variant(Store&, const nlohmann::json& variant);
// Removes a variant with its decision, post record and stats; false when there was none.
bool delete_variant(Store&, const std::string& id);

// {variant id: decision}
nlohmann::json approvals(Store&);
// Sets the decision; an empty decision clears it.
void set_approval(Store&, const std::string& variant_id, const std::string& decision);

// {variant id: PublishedEntry}
nlohmann::json published(Store&);
std::optional<nlohmann::json> published_entry(Store&, const std::string& variant_id);
// Replaces the entry; an entry with no platform left is removed.
void put_published(Store&, const std::string& variant_id, const nlohmann::json& entry);

// {key: value}
nlohmann::json settings(Store&);
std::string setting(Store&, const std::string& key);
void set_setting(Store&, const std::string& key, const std::string& value);

// {variant id: VariantStatsEntry}
nlohmann::json stats(Store&);
void put_stats(Store&, const std::string& variant_id, const nlohmann::json& entry);

// Test control: empties every studio table and then seeds
// {variants?: [AdVariant], approvals?: {}, published?: {}, settings?: {}, stats?: {}}.
// Hooks added with add_reset_hook run first (each route file resets its own scripted state).
void reset(Store&, const nlohmann::json& seed);
void add_reset_hook(std::function<void()> hook);

}  // namespace standin::studio
