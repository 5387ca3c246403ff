// Clinical records of the backend stand-in: GET /health/clinical answers the signed-in user's
// records, newest first. Records come from the clinical service in the product; here tests and
// demos file them through the control surface (POST /__control/health/clinical {sub, records}),
// which exists only with the test-control flag.

#include "server.h"

namespace standin {

void install_clinical_routes(Server& server) {
  server.store().exec(
      "CREATE TABLE IF NOT EXISTS clinical_records (seq INTEGER PRIMARY KEY, sub TEXT NOT NULL,"
      " record TEXT NOT NULL);");

  server.get("/health/clinical", [&server](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) {
      reply_error(res, 401, "not signed in");
      return;
    }
    const auto rows = server.store().query(
        "SELECT record FROM clinical_records WHERE sub = ? ORDER BY seq DESC", {*sub});
    nlohmann::json records = nlohmann::json::array();
    for (const auto& row : rows) records.push_back(nlohmann::json::parse(row["record"].get<std::string>()));
    reply_json(res, {{"records", records}});
  });

  if (server.options().test_control) {
    server.http().Post("/__control/health/clinical",
                       [&server](const httplib::Request& req, httplib::Response& res) {
                         auto body = parse_body(req, res);
                         if (!body) return;
                         if (!body->is_object() || !(*body)["sub"].is_string() ||
                             !(*body)["records"].is_array()) {
                           reply_error(res, 400, "needs \"sub\" and a list of \"records\"");
                           return;
                         }
                         for (const auto& record : (*body)["records"])
                           server.store().query(
                               "INSERT INTO clinical_records (sub, record) VALUES (?, ?)",
                               {(*body)["sub"], record.dump()});
                         reply_json(res, {{"filed", (*body)["records"].size()}});
                       });
  }
}

}  // namespace standin
