/*
 * Walks through connecting outside accounts to a user: fetch an address, accept on the fake
 * consent page, then exchange the code found in the redirect. The redirects are read from the
 * Location header and not followed. The tests check that a code or public token works once, and
 * that an OAuth code works only for the user, state and provider it was issued for.
 */
#include <gtest/gtest.h>

#include "running_server.h"
#include "server.h"

namespace {

using IntegrationsServer = standin::testing::RunningServer;

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Returns the raw value, still percent-encoded, or "" if the name does not occur. When the value
// is the last one, find() gives npos and the oversized length makes substr() run to the end. The
// first match of "name=" wins, even inside a longer parameter name.
std::string query_value(const std::string& url, const std::string& name) {
  const auto at = url.find(name + "=");
  if (at == std::string::npos) return "";
  const auto start = at + name.size() + 1;
  return url.substr(start, url.find('&', start) - start);
}

// Follows the fake consent page's "Allow" for an address of the map; answers the return address.
std::string allow(httplib::Client& c, const std::string& address) {
  // Drops the scheme and host, since the client is already bound to the test server and needs only
  // the path and query.
  const std::string path = address.substr(address.find("/oauth/"));
  auto res = c.Get(path + "&decision=allow");
  EXPECT_EQ(res->status, 302) << res->body;
  return res->get_header_value("Location");
}

TEST(StandinIntegrations, CodesExchangeOnceAndOnlyWithTheirUsersState) {
  IntegrationsServer server;
  auto c = server.client();
  const auto ana = server.token_for("ana");
  const auto eve = server.token_for("eve");

  auto map = nlohmann::json::parse(c.Get("/integrations/oauth-urls", bearer(ana))->body);
  ASSERT_EQ(map.size(), 9u);
  const std::string back = allow(c, map["github"]);
  EXPECT_NE(back.find("/connect/github?code=code-"), std::string::npos) << back;
  const std::string code = query_value(back, "code");
  const std::string state = query_value(back, "state");
  // Sends whatever body it is given, so each refusal below can change one thing at a time: the
  // user, the state or the provider.
  auto exchange = [&](const std::string& token, const std::string& provider, const nlohmann::json& body) {
    return c.Post("/connect/" + provider, bearer(token), body.dump(), "application/json");
  };

  // Eve replaying Ana's code and state into her own account, or without any state, fails.
  EXPECT_EQ(exchange(eve, "github", {{"code", code}, {"state", state}})->status, 400);
  EXPECT_EQ(exchange(ana, "github", {{"code", code}})->status, 400);
  EXPECT_EQ(exchange(ana, "slack", {{"code", code}, {"state", state}})->status, 400);
  // Three failed attempts came before this one, so a refusal must not use up the code. Only this
  // success spends it, as the repeat below shows.
  auto ok = exchange(ana, "github", {{"code", code}, {"state", state}});
  ASSERT_EQ(ok->status, 200) << ok->body;
  EXPECT_EQ(exchange(ana, "github", {{"code", code}, {"state", state}})->status, 400);

  // The connection belongs to Ana alone; Eve's failed attempt left nothing behind.
  EXPECT_EQ(nlohmann::json::parse(c.Get("/integrations/github/status", bearer(ana))->body)["connected"], true);
  EXPECT_EQ(nlohmann::json::parse(c.Get("/integrations/github/status", bearer(eve))->body)["connected"], false);
  EXPECT_EQ(c.Delete("/integrations/github/disconnect", bearer(ana))->status, 200);
  EXPECT_EQ(c.Delete("/integrations/github/disconnect", bearer(ana))->status, 404);

  // The desktop map returns through the deep link; a tampered return address is refused.
  auto desktop = nlohmann::json::parse(c.Get("/integrations/oauth-urls?client=desktop", bearer(ana))->body);
  EXPECT_EQ(allow(c, desktop["notion"]).rfind("vora://connect/notion?code=", 0), 0u);
  std::string tampered = desktop["linear"].get<std::string>();
  tampered = tampered.substr(tampered.find("/oauth/"));
  // Swaps the scheme for another of the same length, leaving the rest of the address as issued.
  // The refusal has to come from the consent page, before any code is handed out.
  tampered.replace(tampered.find("vora"), 4, "evil");
  EXPECT_EQ(c.Get(tampered + "&decision=allow")->status, 400);
}

// One route serves both steps: an empty body asks for a link token, and a body with a public token
// exchanges it.
TEST(StandinIntegrations, BankLinkHandsOutAPublicTokenExchangedFromTheBody) {
  IntegrationsServer server;
  auto c = server.client();
  const auto token = server.token_for("bank");
  auto link = nlohmann::json::parse(c.Post("/connect/plaid", bearer(token), "", "application/json")->body)["link_token"]
                  .get<std::string>();
  auto res = c.Get("/link/v2/stable/link.html?token=" + link + "&redirect_uri=http%3A%2F%2Fx%2Fconnect%2Fplaid&decision=continue");
  ASSERT_EQ(res->status, 302);
  const std::string public_token = query_value(res->get_header_value("Location"), "public_token");
  // query_value() gives "" when the parameter is absent, and going on with that would make the
  // exchange checks below meaningless.
  ASSERT_FALSE(public_token.empty());
  // The forged token goes first, so its refusal is also shown not to disturb the real one, which
  // then works exactly once.
  EXPECT_EQ(c.Post("/connect/plaid", bearer(token), nlohmann::json{{"public_token", "forged"}}.dump(), "application/json")->status, 400);
  EXPECT_EQ(c.Post("/connect/plaid", bearer(token), nlohmann::json{{"public_token", public_token}}.dump(), "application/json")->status, 200);
  EXPECT_EQ(c.Post("/connect/plaid", bearer(token), nlohmann::json{{"public_token", public_token}}.dump(), "application/json")->status, 400);
}

}  // namespace
