/*
 * Registers the publishing, ranking and ad routes, plus control routes when test control is on. A
 * handler typically checks and parses the request, then works on the SQLite tables made by set_up,
 * which has to run before a request arrives. Published posts live in per-variant entries, read
 * with entry_of and written with save_entry; numbers, faults, boosts and named JSON documents have
 * tables of their own. Handlers that read an entry, alter it and write it back hold one shared
 * mutex throughout, because the store's own lock covers a single call only.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

#include "helpers.h"
#include "server.h"
#include "studio_store.h"

// The ad studio's outside services as the backend sees them: posting to TikTok, Instagram and
// Facebook through the social-posting service, paid Meta ads (boosts of Facebook posts), ad
// accounts, interests, the organic numbers behind the rankings and the paid app-install campaign.
// Every endpoint is staff-only. Boosts are validated here too (budget, ages, goal, countries),
// whatever the page checked, because an active ad spends money at once. The studio posts a
// variant to its platforms at once, so every change of the post records (and each insert whose
// row id names what it made) runs under one lock.
//
// Test control:
//   POST /__control/ad-studio/publish-fail {platform, status, times?}  the next `times` posts to
//        that platform are refused with `status` (times 0: until cleared with status 0)
//   POST /__control/ad-studio/metrics {variantId, platform, views, reach, likes, comments?, spend?}
//   POST /__control/ad-studio/lever-stats {sampleSize, levers}
//   POST /__control/ad-studio/meta {configured, message?, summaries: {datePreset: summary}}

namespace standin {

namespace {

// This is also the order of `platforms` in a saved entry, and numbers_of spells out the same order
// in its SQL; a new platform needs both places changed.
const char* const kPlatforms[] = {"tiktok", "instagram", "facebook"};
// The refusal texts in boost_problem repeat these limits in words and have to change with them.
constexpr double kMinBudget = 1, kMaxBudget = 1000;
constexpr int kMinAge = 13, kMaxAge = 65;
constexpr size_t kAdNameLength = 60;

bool is_platform(const std::string& p) {
  for (const char* k : kPlatforms)
    if (p == k) return true;
  return false;
}

// Takes seconds since the epoch and prints UTC, so 0 gives "1970-01-01T00:00:00Z". gmtime_r writes
// to a local struct, which keeps request threads from sharing a buffer.
std::string iso_time(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool is_http_url(const std::string& s) {
  auto starts = [&](const char* p) { return s.rfind(p, 0) == 0 && s.size() > std::string(p).size(); };
  return starts("http://") || starts("https://");
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: "é" is the
// two bytes C3 A9 and counts as 1.
size_t code_points(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A missing key, a value of another type and a body that is no object all give "", so callers need
// just one emptiness check. The key is tested first because operator[] on a const object requires
// it to exist.
std::string text_of(const nlohmann::json& b, const char* key) {
  return b.contains(key) && b[key].is_string() ? b[key].get<std::string>() : "";
}

// A refusal in the form the studio reads: the reason under `ayrshare.message`, also as `error`.
void refuse(httplib::Response& res, int status, const std::string& why) {
  reply_json(res, {{"error", why}, {"ayrshare", {{"status", "error"}, {"message", why}}}}, status);
}

// IF NOT EXISTS keeps the data of an earlier run, but it also means that an altered column list
// does not reach a database that already has the table. AUTOINCREMENT does not hand out a number
// twice, which the ids built from `seq` depend on.
void set_up(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS studio_post_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, variant_id TEXT NOT NULL,"
      " platform TEXT NOT NULL, caption TEXT NOT NULL, media_url TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS studio_publish_faults (platform TEXT PRIMARY KEY, status INTEGER NOT NULL,"
      " remaining INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS studio_boosts (seq INTEGER PRIMARY KEY AUTOINCREMENT, ad_id TEXT UNIQUE,"
      " variant_id TEXT NOT NULL, fb_post_id TEXT NOT NULL, account_id TEXT NOT NULL, ad_name TEXT NOT NULL,"
      " status TEXT NOT NULL, daily_budget REAL NOT NULL, request TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS studio_metrics (variant_id TEXT NOT NULL, platform TEXT NOT NULL,"
      " views INTEGER NOT NULL DEFAULT 0, reach INTEGER NOT NULL DEFAULT 0, likes INTEGER NOT NULL DEFAULT 0,"
      " comments INTEGER NOT NULL DEFAULT 0, spend REAL NOT NULL DEFAULT 0, PRIMARY KEY (variant_id, platform));"
      "CREATE TABLE IF NOT EXISTS studio_docs (name TEXT PRIMARY KEY, body TEXT NOT NULL);");
}

// Falls back both when the document was never stored and when its text does not parse; the last
// argument of parse asks for a discarded value instead of an exception.
nlohmann::json doc(Store& store, const std::string& name, nlohmann::json fallback) {
  auto rows = store.query("SELECT body FROM studio_docs WHERE name = ?", {name});
  if (rows.empty()) return fallback;
  auto parsed = nlohmann::json::parse(rows[0]["body"].get<std::string>(), nullptr, false);
  return parsed.is_discarded() ? fallback : parsed;
}

// Replaces the whole document; nothing is merged with the earlier body.
void set_doc(Store& store, const std::string& name, const nlohmann::json& body) {
  store.query("INSERT OR REPLACE INTO studio_docs (name, body) VALUES (?, ?)", {name, body.dump()});
}

// Built once on the first call and only read afterwards. One account has a funding source and the
// other has none, so readers must treat it as optional.
const nlohmann::json& ad_accounts() {
  static const nlohmann::json accounts = nlohmann::json::array(
      {{{"accountId", "act_1000000001"}, {"name", "Vora Sandbox"}, {"fundingSource", {{"displayName", "Test card ···· 4242"}}}},
       {{"accountId", "act_1000000002"}, {"name", "Vora Staging"}}});
  return accounts;
}

// A request without an account arrives here as "", which equals no id.
bool known_account(const std::string& id) {
  for (const auto& a : ad_accounts())
    if (a["accountId"] == id) return true;
  return false;
}

// Some items lack optional fields: "Mental health" has no audience bounds and "Mindfulness" no
// topic.
const nlohmann::json& interests() {
  static const nlohmann::json list = nlohmann::json::array({
      {{"id", "6003020834693"}, {"name", "Journaling"}, {"topic", "Hobbies"}, {"audienceSizeLowerBound", 12500}, {"audienceSizeUpperBound", 80000}},
      {{"id", "6003277229526"}, {"name", "Meditation"}, {"topic", "Fitness and wellness"}, {"audienceSizeLowerBound", 1200000}, {"audienceSizeUpperBound", 3400000}},
      {{"id", "6003397425735"}, {"name", "Productivity"}, {"topic", "Business"}, {"audienceSizeLowerBound", 2500000}, {"audienceSizeUpperBound", 4000000}},
      {{"id", "6002991239659"}, {"name", "Mental health"}, {"topic", "Health"}},
      {{"id", "6003107902433"}, {"name", "Mindfulness"}, {"audienceSizeLowerBound", 800}, {"audienceSizeUpperBound", 950}},
      {{"id", "6003384248805"}, {"name", "Podcasts"}, {"topic", "Entertainment"}, {"audienceSizeLowerBound", 9000000}, {"audienceSizeUpperBound", 12000000}},
  });
  return list;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A variant's posts live in its PublishedEntry (shared with the studio's other routes); each post
// also keeps its public link (`postUrl`) for the link look-up.
nlohmann::json entry_of(Store& store, const std::string& variant) {
  // A variant without an entry starts from an empty object, so callers can push to `postIds`
  // without a check. Nothing is stored until save_entry.
  auto e = studio::published_entry(store, variant).value_or(nlohmann::json::object());
  if (!e.contains("postIds") || !e["postIds"].is_array()) e["postIds"] = nlohmann::json::array();
  return e;
}

// Stores the entry with `platforms` recomputed from its posts, in platform order.
void save_entry(Store& store, const std::string& variant, nlohmann::json entry) {
  nlohmann::json platforms = nlohmann::json::array();
  for (const char* p : kPlatforms)
    for (const auto& post : entry["postIds"])
      if (post.value("platform", "") == p) {
        // The break lists a platform once however many posts it has: two Facebook posts and one
        // TikTok post give ["tiktok", "facebook"].
        platforms.push_back(p);
        break;
      }
  entry["platforms"] = platforms;
  studio::put_published(store, variant, entry);
}

// The post with this posting-service id: {variant, platform, postUrl}, or nullopt.
struct FoundPost {
  std::string variant, platform, url;
};
// Walks the posts of each variant and stops at the first match. An empty id would equal a post
// that lacks `ayrshareId`, so callers have to pass a non-empty one.
std::optional<FoundPost> find_post(Store& store, const std::string& ayrshare_id) {
  const auto all = studio::published(store);
  for (auto& [variant, entry] : all.items())
    for (const auto& post : entry.value("postIds", nlohmann::json::array()))
      if (post.value("ayrshareId", "") == ayrshare_id) return FoundPost{variant, post.value("platform", ""), post.value("postUrl", "")};
  return std::nullopt;
}

// The organic and paid numbers per published variant.
struct Numbers {
  nlohmann::json per_platform = nlohmann::json::array();
  int64_t views = 0, reach = 0, likes = 0, comments = 0;
  double spend = 0;
};

// Sums one row per platform, which the table's primary key ensures. Spend goes into the total
// alone, not into the per-platform list. A variant without rows gets zeros and an empty list.
Numbers numbers_of(Store& store, const std::string& variant) {
  Numbers n;
  for (auto& r : store.query("SELECT * FROM studio_metrics WHERE variant_id = ? ORDER BY CASE platform"
                             " WHEN 'tiktok' THEN 0 WHEN 'instagram' THEN 1 WHEN 'facebook' THEN 2 ELSE 3 END",
                             {variant})) {
    n.per_platform.push_back({{"platform", r["platform"]},
                              {"views", r["views"]},
                              {"reach", r["reach"]},
                              {"likes", r["likes"]},
                              {"comments", r["comments"]}});
    n.views += r["views"].get<int64_t>();
    n.reach += r["reach"].get<int64_t>();
    n.likes += r["likes"].get<int64_t>();
    n.comments += r["comments"].get<int64_t>();
    n.spend += r["spend"].get<double>();
  }
  return n;
}

// Checks a boost request; the reason it is refused, or "" when it may go out.
std::string boost_problem(Store& store, const nlohmann::json& b) {
  const std::string variant = text_of(b, "variantId"), fb = text_of(b, "fbPostId");
  if (variant.empty() || fb.empty()) return "variantId and fbPostId are required";
  // The post must be recorded under this very variant, so a boost cannot point at a TikTok post or
  // at another variant's Facebook post.
  bool is_fb_post = false;
  const auto entry = entry_of(store, variant);
  for (const auto& post : entry["postIds"])
    if (post.value("platform", "") == "facebook" && post.value("id", "") == fb) is_fb_post = true;
  if (!is_fb_post) return "fbPostId is not a Facebook post of this variant";
  if (!known_account(text_of(b, "accountId"))) return "unknown ad account";
  // Measured in characters, not bytes, so accented names get the full 60.
  if (!b.contains("adName") || !b["adName"].is_string() || code_points(b["adName"]) > kAdNameLength)
    return "adName must be a text of at most 60 characters";
  if (!b.contains("budget") || !b["budget"].is_number() || !std::isfinite(b["budget"].get<double>()) ||
      b["budget"].get<double>() < kMinBudget || b["budget"].get<double>() > kMaxBudget)
    return "budget must be between 1 and 1000 dollars a day";
  const std::string goal = text_of(b, "goal");
  if (goal != "engagement" && goal != "interactions" && goal != "awareness_views" && goal != "awareness_audience")
    return "unknown goal";
  if (!b.contains("countries") || !b["countries"].is_array() || b["countries"].empty()) return "choose at least one country";
  // "US" passes, "us" and "USA" do not. The size is tested before the letters, so both indexes
  // exist when they are read.
  for (const auto& c : b["countries"])
    if (!c.is_string() || c.get<std::string>().size() != 2 || !std::isupper(static_cast<unsigned char>(c.get<std::string>()[0])) ||
        !std::isupper(static_cast<unsigned char>(c.get<std::string>()[1])))
      return "countries must be two-letter codes";
  const std::string gender = text_of(b, "gender");
  if (gender != "all" && gender != "female" && gender != "male") return "unknown gender";
  // Gives -1 for anything unusable, so one test below covers missing, fractional and out-of-range
  // values: 18 and 18.0 give 18, while 18.5 and 12 give -1.
  auto age = [&](const char* k) -> int {
    if (!b.contains(k) || !b[k].is_number()) return -1;
    const double v = b[k].get<double>();
    return v == std::floor(v) && v >= kMinAge && v <= kMaxAge ? static_cast<int>(v) : -1;
  };
  const int min = age("minAge"), max = age("maxAge");
  if (min < 0 || max < 0 || min > max) return "ages must be whole numbers with 13 <= minAge <= maxAge <= 65";
  if (!b.contains("interests") || !b["interests"].is_array()) return "interests must be a list";
  for (const auto& i : b["interests"])
    if (!i.is_string()) return "interests must be ids";
  const std::string status = text_of(b, "status");
  if (status != "active" && status != "paused") return "status must be active or paused";
  return "";
}

}  // namespace

void install_studio_publish_routes(Server& server) {
  set_up(server.store());
  Store& store = server.store();
  // The handlers outlive this function, so each one that needs the lock holds a copy of the
  // pointer and the mutex lives as long as they do. It is taken before the store's own lock, which
  // is held only inside store calls.
  auto records = std::make_shared<std::mutex>();

  server.post("/ad-studio/publish", [&store, records](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    const auto& b = *body;
    const std::string variant = text_of(b, "variantId"), media = text_of(b, "mediaUrl");
    if (variant.empty()) return refuse(res, 400, "variantId is required");
    // Tested from left to right: the list must exist and hold exactly one item before that item is
    // read.
    if (!b.contains("platforms") || !b["platforms"].is_array() || b["platforms"].size() != 1 ||
        !b["platforms"][0].is_string() || !is_platform(b["platforms"][0]))
      return refuse(res, 400, "platforms must hold one of tiktok, instagram, facebook");
    if (!b.contains("caption") || !b["caption"].is_string()) return refuse(res, 400, "caption must be a text");
    if (!is_http_url(media)) return refuse(res, 400, "mediaUrl must be a public http(s) address");
    const std::string platform = b["platforms"][0];

    // Taken after validation, so a malformed request does not wait. It is held to the end, so that
    // two posts of one variant cannot both read the old entry and lose one of the additions.
    std::lock_guard lock(*records);
    auto fault = store.query("SELECT status, remaining FROM studio_publish_faults WHERE platform = ?", {platform});
    if (!fault.empty()) {
      const int status = static_cast<int>(fault[0]["status"].get<int64_t>());
      const int64_t remaining = fault[0]["remaining"].get<int64_t>();
      // With `times` 2, the first refusal lowers the count to 1, the second deletes the row and
      // the third post goes through. A count of 0 matches neither branch and keeps refusing.
      if (remaining == 1)
        store.query("DELETE FROM studio_publish_faults WHERE platform = ?", {platform});
      else if (remaining > 1)
        store.query("UPDATE studio_publish_faults SET remaining = remaining - 1 WHERE platform = ?", {platform});
      // Returns before the log insert, so a refused post uses no number and leaves the entry
      // unchanged.
      return refuse(res, status, platform + " refused the post");
    }

    // The log's row id makes the ids below distinct. With n = 7 a TikTok post is "tiktok_7", a
    // Facebook post "10007_20007", and the posting-service id "ayr_7".
    const auto n = std::to_string(
        store.insert("INSERT INTO studio_post_log (variant_id, platform, caption, media_url) VALUES (?, ?, ?, ?)",
                     {variant, platform, b["caption"], media}));
    const std::string post_id = platform == "facebook" ? "1000" + n + "_2000" + n : platform + "_" + n;
    const std::string ayr = "ayr_" + n, url = "https://" + platform + ".example/p/" + post_id;
    auto entry = entry_of(store, variant);
    // An earlier post on the same platform stays in the list; the forget route is what drops it.
    entry["postIds"].push_back({{"platform", platform}, {"id", post_id}, {"ayrshareId", ayr}, {"postUrl", url}});
    save_entry(store, variant, entry);
    reply_json(res, {{"status", "success"},
                     {"ayrshare", {{"status", "success"}, {"id", ayr}, {"postIds", {{{"platform", platform}, {"postUrl", url}, {"id", post_id}}}}}}});
  });

  server.get("/ad-studio/publishes", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    reply_json(res, {{"published", studio::published(store)}});
  });

  // Facebook posts can be deleted through the posting service; TikTok and Instagram ones cannot.
  server.post("/ad-studio/unpublish", [&store, records](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string id = text_of(*body, "ayrshareId");
    // Taken before the look-up, so the post that is found is still recorded when the entry is
    // rewritten.
    std::lock_guard lock(*records);
    const auto found = id.empty() ? std::nullopt : find_post(store, id);
    if (!found) return reply_json(res, {{"error", "no such post"}}, 404);
    const std::string platform = found->platform;
    if (platform != "facebook")
      return reply_json(res, {{"error", platform + " posts can't be deleted via API"}}, 400);
    auto entry = entry_of(store, found->variant);
    nlohmann::json kept = nlohmann::json::array();
    for (auto& post : entry["postIds"])
      if (post.value("ayrshareId", "") != id) kept.push_back(post);
    entry["postIds"] = kept;
    // Also drops "facebook" from `platforms` when this was the variant's last post there.
    save_entry(store, found->variant, entry);
    reply_json(res, {{"status", "success"}});
  });

  // Drops the record of a variant's post on a platform; with `ayrshareId`, only that post (the
  // studio forgets the earlier post once its replacement is live).
  server.post("/ad-studio/forget", [&store, records](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string variant = text_of(*body, "variantId"), platform = text_of(*body, "platform"),
                      id = text_of(*body, "ayrshareId");
    if (variant.empty() || !is_platform(platform)) return reply_error(res, 400, "variantId and platform are required");
    std::lock_guard lock(*records);
    auto entry = entry_of(store, variant);
    nlohmann::json kept = nlohmann::json::array();
    // Keeps posts on other platforms and, when an id is given, this platform's posts with a
    // different id. With an empty id each post on the platform goes. A request that matches
    // nothing is still answered with ok.
    for (auto& post : entry["postIds"])
      if (post.value("platform", "") != platform || (!id.empty() && post.value("ayrshareId", "") != id)) kept.push_back(post);
    entry["postIds"] = kept;
    save_entry(store, variant, entry);
    reply_json(res, {{"ok", true}});
  });

  server.get(R"(/ad-studio/post-status/(.+))", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    const std::string id = req.matches[1];  // the router matched the decoded path
    const auto found = find_post(store, id);
    if (!found) return reply_error(res, 404, "no such post");
    nlohmann::json post = {{"platform", found->platform}};
    // The link is left out for a post recorded without one.
    if (!found->url.empty()) post["postUrl"] = found->url;
    reply_json(res, {{"postIds", nlohmann::json::array({post})}});
  });

  // The ranking: score = views + 5 x likes + 10 x comments, best first. Numbers are cached; a
  // refresh stamps the fetch time anew (the live look-up of the real backend).
  server.get("/ad-studio/leaderboard", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    const bool refresh = req.get_param_value("refresh") == "true";
    auto cached = doc(store, "leaderboard_fetched", nlohmann::json::object());
    nlohmann::json rows = nlohmann::json::array();
    const auto map = studio::published(store);
    for (auto& [variant, entry] : map.items()) {
      // A variant seen for the first time is stamped now and keeps that time until a refresh. The
      // document holds only these times; the numbers are read from studio_metrics on each call.
      if (refresh || !cached.contains(variant)) cached[variant] = iso_time(now_s());
      auto n = numbers_of(store, variant);
      nlohmann::json per = nlohmann::json::array();
      for (auto& p : n.per_platform) per.push_back({{"platform", p["platform"]}, {"views", p["views"]}, {"reach", p["reach"]}, {"likes", p["likes"]}});
      // 100 views, 10 likes and 2 comments score 100 + 50 + 20 = 170.
      const double score = static_cast<double>(n.views + 5 * n.likes + 10 * n.comments);
      // A percentage with two decimals, hence 10000 before rounding and 100 after it: 1 like on 3
      // views gives 3333.33, rounded to 3333, so 33.33. Without views the rate is 0, which avoids
      // dividing by zero.
      const double eng = n.views > 0 ? std::round(static_cast<double>(n.likes + n.comments) * 10000.0 / n.views) / 100.0 : 0.0;
      rows.push_back({{"variantId", variant}, {"score", score}, {"fetchedAt", cached[variant]}, {"perPlatform", per},
                      {"views", n.views}, {"reach", n.reach}, {"engagementRate", eng}, {"spend", n.spend}});
    }
    // Saved on each call, not only on a refresh, because a new variant may have been stamped
    // above.
    set_doc(store, "leaderboard_fetched", cached);
    // Stable, so variants with equal scores keep the order in which the rows were built.
    std::stable_sort(rows.begin(), rows.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
      return a["score"].get<double>() > b["score"].get<double>();
    });
    reply_json(res, {{"variants", rows}});
  });

  server.get("/ad-studio/lever-stats", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    // Until a control call has stored a document, the reply is an empty sample.
    reply_json(res, doc(store, "lever_stats", {{"sampleSize", 0}, {"levers", nlohmann::json::object()}}));
  });

  server.get("/ad-studio/meta/summary", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    const std::string preset = req.has_param("datePreset") ? req.get_param_value("datePreset") : "last_7d";
    if (preset != "last_7d" && preset != "last_14d" && preset != "last_30d" && preset != "maximum")
      return reply_error(res, 400, "unknown datePreset");
    auto meta = doc(store, "meta", nlohmann::json::object());
    // A service that is not configured is answered as data, with a message to show, and not
    // through reply_error.
    if (!meta.value("configured", false))
      return reply_json(res, {{"configured", false}, {"message", meta.value("message", "META_ADS_ACCESS_TOKEN is not set on the backend.")}});
    // A preset without a stored summary starts as an empty object. The lines below fill in what is
    // missing, so the reply has totals and the three lists in either case; supplied values are
    // kept, while `configured` and `fetchedAt` are overwritten.
    nlohmann::json summary = meta.contains("summaries") && meta["summaries"].contains(preset) ? meta["summaries"][preset]
                                                                                              : nlohmann::json::object();
    summary["configured"] = true;
    if (!summary.contains("totals")) summary["totals"] = {{"installs", 0}, {"ctr", 0}, {"adRows", 0}};
    for (const char* k : {"byCountry", "byOs", "byCreative"})
      if (!summary.contains(k)) summary[k] = nlohmann::json::array();
    summary["fetchedAt"] = iso_time(now_s());
    reply_json(res, summary);
  });

  server.get("/ad-studio/ads/interests", [](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    const std::string q = lower(req.get_param_value("search"));
    size_t limit = 10;
    try {
      // "100" is cut to 25 and "0" gives no results; text that is no number throws and leaves the
      // limit at 10.
      if (req.has_param("limit")) limit = std::min<size_t>(25, std::stoul(req.get_param_value("limit")));
    } catch (const std::exception&) {
    }
    nlohmann::json out = nlohmann::json::array();
    // Matches any part of the name without regard to case: "PROD" finds "Productivity". An empty
    // search finds nothing.
    for (const auto& i : interests())
      if (!q.empty() && lower(i["name"]).find(q) != std::string::npos && out.size() < limit) out.push_back(i);
    reply_json(res, {{"interests", out}});
  });

  server.get("/ad-studio/ads/accounts", [](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    reply_json(res, {{"adAccounts", ad_accounts()}});
  });

  server.post("/ad-studio/ads/boost", [&store, records](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    if (!body->is_object()) return refuse(res, 400, "a boost is an object");
    // Covers both the check and the insert, so the post cannot be unpublished or forgotten between
    // them.
    std::lock_guard lock(*records);
    const auto problem = boost_problem(store, *body);
    if (!problem.empty()) return refuse(res, 400, problem);
    // boost_problem has established that the keys read below exist with the right types. The full
    // request is stored beside the columns taken from it.
    const auto& b = *body;
    // The ad id is made from the row number, so the row goes in with a null `ad_id` and the UPDATE
    // completes it: row 3 becomes "ad_3". UNIQUE accepts nulls in several rows.
    const int64_t seq = store.insert("INSERT INTO studio_boosts (variant_id, fb_post_id, account_id, ad_name, status, daily_budget, request)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)",
                {b["variantId"], b["fbPostId"], b["accountId"], b["adName"], b["status"] == "active" ? "ACTIVE" : "PAUSED",
                 b["budget"], b.dump()});
    const std::string ad = "ad_" + std::to_string(seq);
    store.query("UPDATE studio_boosts SET ad_id = ? WHERE seq = ?", {ad, seq});
    reply_json(res, {{"status", "success"}, {"adId", ad}});
  });

  server.get("/ad-studio/ads/boosts", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    nlohmann::json out = nlohmann::json::array();
    for (auto& r : store.query("SELECT * FROM studio_boosts ORDER BY seq"))
      out.push_back({{"variantId", r["variant_id"]}, {"adId", r["ad_id"]}, {"adName", r["ad_name"]},
                     {"status", r["status"]}, {"dailyBudget", r["daily_budget"]}});
    reply_json(res, {{"boosts", out}});
  });

  server.post("/ad-studio/ads/update", [&store](const httplib::Request& req, httplib::Response& res) {
    if (!require_staff(req, res)) return;
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string ad = text_of(*body, "adId"), status = text_of(*body, "status");
    if (status != "active" && status != "paused") return reply_json(res, {{"error", "status must be active or paused"}}, 400);
    // Looked up first because an UPDATE that matches no row still succeeds. A missing `adId` is ""
    // and ends here as well.
    if (store.query("SELECT 1 FROM studio_boosts WHERE ad_id = ?", {ad}).empty())
      return reply_json(res, {{"error", "no such ad"}}, 404);
    store.query("UPDATE studio_boosts SET status = ? WHERE ad_id = ?", {status == "active" ? "ACTIVE" : "PAUSED", ad});
    reply_json(res, {{"status", "success"}});
  });

  // Everything registered below exists only with test control on, so an ordinary route has to be
  // added above this line.
  if (!server.options().test_control) return;

  server.http().Post("/__control/ad-studio/publish-fail", [&store](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string platform = text_of(*body, "platform");
    if (!is_platform(platform)) return reply_error(res, 400, "unknown platform");
    // A missing status counts as 0 and clears the fault; a missing `times` refuses one post. A new
    // fault replaces the platform's earlier one, count included.
    const int status = body->value("status", 0);
    if (status == 0)
      store.query("DELETE FROM studio_publish_faults WHERE platform = ?", {platform});
    else
      store.query("INSERT OR REPLACE INTO studio_publish_faults (platform, status, remaining) VALUES (?, ?, ?)",
                  {platform, status, body->value("times", 1)});
    reply_json(res, {{"ok", true}});
  });

  server.http().Post("/__control/ad-studio/metrics", [&store](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    const auto& b = *body;
    // The row is replaced as a whole: a number left out of the request becomes 0 rather than
    // keeping its earlier value.
    store.query("INSERT OR REPLACE INTO studio_metrics (variant_id, platform, views, reach, likes, comments, spend)"
                " VALUES (?, ?, ?, ?, ?, ?, ?)",
                {text_of(b, "variantId"), text_of(b, "platform"), b.value("views", 0), b.value("reach", 0),
                 b.value("likes", 0), b.value("comments", 0), b.value("spend", 0.0)});
    reply_json(res, {{"ok", true}});
  });

  server.http().Post("/__control/ad-studio/lever-stats", [&store](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    // The lever-stats route returns this body just as it was stored.
    set_doc(store, "lever_stats", *body);
    reply_json(res, {{"ok", true}});
  });

  server.http().Post("/__control/ad-studio/meta", [&store](const httplib::Request& req, httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    // Replaces the summaries of all presets at once, so a call has to send each one it wants to
    // keep.
    set_doc(store, "meta", *body);
    reply_json(res, {{"ok", true}});
  });
}

}  // namespace standin
