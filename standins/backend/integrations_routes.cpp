// Integration endpoints of the backend stand-in, and both outside sides of the flows for tests
// and demos: a fake authorisation page per provider and a fake bank-link page, served on the
// stand-in's own origin.
//
// - GET /integrations/oauth-urls[?client=desktop]: per provider an address of the fake
//   authorisation page carrying a fresh `state` bound to the signed-in user and provider, and
//   the return address (this origin's "/connect/<p>", or "vora://connect/<p>" for the desktop).
// - GET /oauth/authorize.html: the fake provider's page ("Allow" / "Deny"), which answers the
//   return address with a one-time `code` (or error=access_denied) and the state.
// - POST /connect/<p> {code, state}: exchanges a code once, only with the state it was issued
//   for, for the user the state belongs to.
// - POST /connect/plaid: without a public token, a link token; with {public_token}, the exchange.
// - GET /link/v2/stable/link.html: the fake bank-link page, which answers `redirect_uri` with a
//   public token for the link token.

#include <cstdio>
#include <set>
#include <string>

#include "helpers.h"
#include "server.h"

namespace standin {

namespace {

std::string percent_encode(const std::string& text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// Goes over the input once, so the ampersand of an entity just written is not escaped again. Both
// kinds of quote are replaced, which lets the result stand inside a quoted attribute as well as in
// text.
std::string html_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// An empty result means the 401 has already been written to `res`, so a caller has to return at
// once.
std::optional<std::string> require_user(const httplib::Request& req, httplib::Response& res) {
  auto sub = authenticated_subject(req);
  if (!sub) reply_error(res, 401, "not signed in");
  return sub;
}

// Puts the message under "error" in a JSON object; the two POST /connect routes refuse with it
// once the user is known.
void reply_exchange_error(httplib::Response& res, int status, const std::string& error) {
  reply_json(res, {{"error", error}}, status);
}

const std::vector<std::string> kIntegrations = {"google", "notion", "microsoft", "linear", "github",
                                                "slack",  "todoist", "spotify", "strava"};
// The names POST /connect/<p> accepts. A provider added to kIntegrations has to be added here too,
// or its exchange is answered with 404.
const std::set<std::string> kProviders = {"google", "notion", "microsoft", "linear", "github", "slack",
                                          "todoist", "spotify", "strava", "gmail", "drive"};
// The integration a provider's grant belongs to (gmail and drive are parts of google).
std::string integration_of(const std::string& provider) {
  // Grants are stored under this name, so the status and disconnect routes look for "google", not
  // for "gmail" or "drive".
  return provider == "gmail" || provider == "drive" ? "google" : provider;
}

// Ten minutes, 600000 ms. The exchange refuses only a greater age, so a state of exactly 600000 ms
// still passes.
constexpr int64_t kStateLifetimeMs = 10 * 60 * 1000;

std::string own_origin(const httplib::Request& req) { return "http://" + req.get_header_value("Host"); }

// Has to run before the routes query the tables; IF NOT EXISTS keeps the rows of an earlier run.
// States, codes and link tokens are marked by `used` rather than deleted. `public_token` stays
// NULL until the bank-link page is continued, and the key on (sub, integration) holds each user to
// one grant per integration.
void ensure_schema(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS oauth_states ("
      " state TEXT PRIMARY KEY, sub TEXT NOT NULL, provider TEXT NOT NULL,"
      " redirect_uri TEXT NOT NULL, created_ms INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS oauth_codes ("
      " code TEXT PRIMARY KEY, state TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE IF NOT EXISTS integration_grants ("
      " sub TEXT NOT NULL, integration TEXT NOT NULL, display TEXT NOT NULL,"
      " PRIMARY KEY (sub, integration));"
      "CREATE TABLE IF NOT EXISTS plaid_links ("
      " link_token TEXT PRIMARY KEY, sub TEXT NOT NULL, public_token TEXT, used INTEGER NOT NULL DEFAULT 0);");
}

}  // namespace

void install_integrations_routes(Server& server) {
  ensure_schema(server.store());
  // The handlers keep this reference, so the store must live as long as they can be called.
  Store& store = server.store();

  server.get("/integrations/oauth-urls", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const bool desktop = req.get_param_value("client") == "desktop";
    nlohmann::json map = nlohmann::json::object();
    for (const auto& provider : kIntegrations) {
      // A fresh state for each provider, 32 hex digits from 16 bytes. Asking again adds new rows
      // and leaves earlier states usable until they are spent or too old.
      const std::string state = random_hex(16);
      const std::string redirect =
          desktop ? "vora://connect/" + provider : own_origin(req) + "/connect/" + provider;
      // This row ties the steps together: the authorisation page checks the provider and return
      // address against it, and the exchange checks the user, provider, age and use.
      store.query("INSERT INTO oauth_states (state, sub, provider, redirect_uri, created_ms) VALUES (?, ?, ?, ?, ?)",
                  {state, *sub, provider, redirect, now_ms()});
      // Only the return address needs encoding, for its ":" and "/"; the state is hex and the
      // provider names are plain lower-case letters.
      map[provider] = own_origin(req) + "/oauth/authorize.html?provider=" + provider +
                      "&redirect_uri=" + percent_encode(redirect) + "&state=" + state;
    }
    reply_json(res, map);
  });

  // The fake provider's consent page; "decision" answers the return address.
  server.get("/oauth/authorize.html", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string provider = req.get_param_value("provider");
    const std::string redirect = req.get_param_value("redirect_uri");
    const std::string state = req.get_param_value("state");
    // No sign-in is asked for here; the exchange checks that the state belongs to the signed-in
    // user.
    const auto rows = store.query("SELECT redirect_uri FROM oauth_states WHERE state = ? AND provider = ?",
                                  {state, provider});
    // Like a real provider: only the return address registered with the request is answered.
    if (rows.empty() || rows[0]["redirect_uri"] != redirect) {
      res.status = 400;
      res.set_content("<!doctype html><title>Bad request</title><p>Unknown authorisation request.</p>", "text/html");
      return;
    }
    const std::string decision = req.get_param_value("decision");
    // With no decision, or an unknown one, the request falls through to the page, whose two links
    // lead back to this route with the decision added.
    if (decision == "allow" || decision == "deny") {
      // A return address that already has a query is extended with "&", so "/a?b=1" becomes
      // "/a?b=1&code=..." and keeps its own parameter.
      std::string target = redirect + (redirect.find('?') == std::string::npos ? "?" : "&");
      if (decision == "allow") {
        // The code is stored with its state, which lets the exchange refuse a code that was issued
        // for another state.
        const std::string code = "code-" + random_hex(12);
        store.query("INSERT INTO oauth_codes (code, state) VALUES (?, ?)", {code, state});
        target += "code=" + code;
      } else {
        // A refusal stores no code and leaves the state unspent.
        target += "error=access_denied";
      }
      target += "&state=" + percent_encode(state);
      res.status = 302;
      res.set_header("Location", target);
      return;
    }
    const std::string base = "/oauth/authorize.html?provider=" + percent_encode(provider) +
                             "&redirect_uri=" + percent_encode(redirect) + "&state=" + percent_encode(state);
    // Two layers of escaping meet here: the values inside `base` are percent-encoded for the
    // query, then the whole address is HTML-escaped for the href, which also covers the "&"
    // between parameters.
    res.set_content("<!doctype html><meta charset=utf-8><title>Authorize " + html_escape(provider) +
                        "</title><h1>Allow Vora to use your " + html_escape(provider) +
                        " account?</h1><p><a id=allow href=\"" + html_escape(base + "&decision=allow") +
                        "\">Allow</a> <a id=deny href=\"" + html_escape(base + "&decision=deny") +
                        "\">Deny</a></p>",
                    "text/html");
  });

  server.get(R"(/integrations/([a-z0-9_-]+)/status)", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    // The name is not checked against a list: an unknown one has no grant and reads as not
    // connected. "plaid" works here too, since its grants share this table.
    const auto rows = store.query("SELECT display FROM integration_grants WHERE sub = ? AND integration = ?",
                                  {*sub, req.matches[1].str()});
    if (rows.empty()) {
      reply_json(res, {{"connected", false}});
      return;
    }
    reply_json(res, {{"connected", true}, {"display", rows[0]["display"]}});
  });

  server.del(R"(/integrations/([a-z0-9_-]+)/disconnect)", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const std::string integration = req.matches[1].str();
    // Looked up first so that a missing grant, or a second disconnect, is answered with 404
    // instead of "ok".
    if (store.query("SELECT 1 AS x FROM integration_grants WHERE sub = ? AND integration = ?", {*sub, integration}).empty()) {
      reply_error(res, 404, "not connected");
      return;
    }
    store.query("DELETE FROM integration_grants WHERE sub = ? AND integration = ?", {*sub, integration});
    reply_json(res, {{"ok", true}});
  });

  // Must be added before the general /connect/ route, because httplib tries handlers in the order
  // they were added and that pattern matches this path too. There "plaid" would be an unknown
  // provider.
  server.post("/connect/plaid", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    // An empty body counts as "{}", so a bare POST asks for a link token. The last argument turns
    // parse exceptions off; a failed parse gives a discarded value instead.
    auto body = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
      reply_exchange_error(res, 400, "body is not a JSON object");
      return;
    }
    // Presence of the key alone picks the step, so a null public_token is refused below and does
    // not start a new link.
    if (!body.contains("public_token")) {
      const std::string link = "link-sandbox-" + random_hex(12);
      store.query("INSERT INTO plaid_links (link_token, sub) VALUES (?, ?)", {link, *sub});
      reply_json(res, {{"link_token", link}});
      return;
    }
    if (!body["public_token"].is_string()) {
      reply_exchange_error(res, 400, "public_token must be a text");
      return;
    }
    const auto rows = store.query("SELECT link_token FROM plaid_links WHERE public_token = ? AND sub = ? AND used = 0",
                                  {body["public_token"], *sub});
    if (rows.empty()) {
      reply_exchange_error(res, 400, "unknown or used public token");
      return;
    }
    // Once marked, the row is passed over both by the lookup above and by the bank-link page, so
    // neither token works again.
    store.query("UPDATE plaid_links SET used = 1 WHERE link_token = ?", {rows[0]["link_token"]});
    store.query("INSERT OR REPLACE INTO integration_grants (sub, integration, display) VALUES (?, 'plaid', 'Sandbox Bank')",
                {*sub});
    reply_json(res, {{"ok", true}, {"item_id", "item-" + random_hex(6)}});
  });

  server.post(R"(/connect/([a-z0-9_-]+))", [&store](const httplib::Request& req, httplib::Response& res) {
    const auto sub = require_user(req, res);
    if (!sub) return;
    const std::string provider = req.matches[1].str();
    if (!kProviders.count(provider)) {
      reply_exchange_error(res, 404, "unknown provider");
      return;
    }
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    // The object test must come first, as indexing an array by key would throw. On an object, a
    // missing key reads as null and is refused as not a string.
    if (!body.is_object() || !body["code"].is_string() || !body["state"].is_string()) {
      reply_exchange_error(res, 400, "code and state are required");
      return;
    }
    const auto states = store.query(
        "SELECT created_ms FROM oauth_states WHERE state = ? AND sub = ? AND provider = ? AND used = 0",
        {body["state"], *sub, provider});
    if (states.empty() || now_ms() - states[0]["created_ms"].get<int64_t>() > kStateLifetimeMs) {
      reply_exchange_error(res, 400, "invalid state");
      return;
    }
    // The code must have been issued for this very state. The result is judged only after the
    // state is marked, so a wrong code followed by the right one fails with "invalid state".
    const auto codes = store.query("SELECT 1 AS x FROM oauth_codes WHERE code = ? AND state = ? AND used = 0",
                                   {body["code"], body["state"]});
    // The state is spent either way: a second try needs a new authorisation.
    store.query("UPDATE oauth_states SET used = 1 WHERE state = ?", {body["state"]});
    if (codes.empty()) {
      reply_exchange_error(res, 400, "invalid code");
      return;
    }
    store.query("UPDATE oauth_codes SET used = 1 WHERE code = ?", {body["code"]});
    // Connecting again replaces the row. User "u1" with github is stored with the display text
    // "u1@github".
    store.query("INSERT OR REPLACE INTO integration_grants (sub, integration, display) VALUES (?, ?, ?)",
                {*sub, integration_of(provider), *sub + "@" + integration_of(provider)});
    reply_json(res, {{"ok", true}});
  });

  // The fake bank-link page; "continue" answers redirect_uri with a public token.
  server.get("/link/v2/stable/link.html", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string link = req.get_param_value("token");
    const std::string redirect = req.get_param_value("redirect_uri");
    const auto rows = store.query("SELECT sub FROM plaid_links WHERE link_token = ? AND used = 0", {link});
    if (rows.empty() || redirect.empty()) {
      res.status = 400;
      res.set_content("<!doctype html><title>Bad request</title><p>Unknown link token.</p>", "text/html");
      return;
    }
    if (req.get_param_value("decision") == "continue") {
      const std::string public_token = "public-sandbox-" + random_hex(12);
      // Stored before the redirect, because POST /connect/plaid finds the link by this token.
      // Continuing twice overwrites it, so only the latest public token can be exchanged.
      store.query("UPDATE plaid_links SET public_token = ? WHERE link_token = ?", {public_token, link});
      res.status = 302;
      res.set_header("Location", redirect + (redirect.find('?') == std::string::npos ? "?" : "&") +
                                     "public_token=" + public_token);
      return;
    }
    const std::string next = "/link/v2/stable/link.html?token=" + percent_encode(link) +
                             "&redirect_uri=" + percent_encode(redirect) + "&decision=continue";
    res.set_content("<!doctype html><meta charset=utf-8><title>Link your bank</title><h1>Sandbox Bank</h1>"
                    "<p><a id=continue href=\"" + html_escape(next) + "\">Continue</a></p>",
                    "text/html");
  });
}

}  // namespace standin
