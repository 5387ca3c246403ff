// Conversation sync inside the real desktop program (build/vora) under the display harness,
// against the backend stand-in: a local store written before exchanges had a storing order
// (one exchange saved after the clock went back, so the old time cursor had passed it) is
// brought up to date when the program opens it, and "Sync Now" on the account page uploads
// that exchange and downloads a phone's turn that reached the backend late with an old time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standins/backend/iso_time.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace host_test;
using standin::iso_of_ms;

// As a user would: once the account page shows the store's figures (the four stored
// exchanges), turns "Conversation history" on and presses "Sync Now", and reports that it did.
constexpr const char* kSyncNow = R"JS(
  const button = () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sync Now");
  const history = () => document.querySelector('[role=switch][aria-label="Conversation history"]');
  const stats = () => document.querySelector("[data-testid=sync-stats]")?.textContent ?? "";
  until(() => button() && history() && stats().includes("4 conversations"))
    .then(() => {
      history().click();
      return until(() => history()?.getAttribute("aria-checked") === "true");
    })
    .then(() => {
      button().click();
      report("pressed " + stats());
    });
)JS";

class ConversationSyncInProgram : public ProgramTest {
 protected:
  ConversationSyncInProgram() : ProgramTest("vora-sync-test") {}

  // Runs `sql` on the program's vora.db (made if missing) before the program starts.
  void write_store(const std::string& sql) {
    const fs::path dir = m_home / "config" / m_app_id;
    fs::create_directories(dir);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "vora.db").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }

  // vora.db as the program wrote it before the storing order: the first tables, own exchanges
  // in the clear, a phone's turn taken over, and both time cursors.
  void old_store(int64_t t0) {
    const std::string phone_id = "sync-phone-" + iso_of_ms(t0 + 500);
    const std::string sql =
        "CREATE TABLE conversations (id TEXT PRIMARY KEY NOT NULL, session_id TEXT NOT NULL,"
        " user_message TEXT NOT NULL, assistant_message TEXT NOT NULL, created_at INTEGER NOT NULL);"
        "CREATE TABLE metadata (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
        "INSERT INTO conversations VALUES ('tab-1', 'tab', 'one', 'ok', " + std::to_string(t0) + "),"
        " ('tab-2', 'tab', 'two', 'ok', " + std::to_string(t0 + 2000) + "),"
        " ('tab-3', 'tab', 'three', 'ok', " + std::to_string(t0 + 1000) + "),"
        " ('" + phone_id + "', 'sync-phone', 'from phone', 'ok', " + std::to_string(t0 + 500) + ");"
        "INSERT INTO metadata VALUES ('last_sync_push_cursor', '" + std::to_string(t0 + 2000) + "'),"
        " ('last_sync_pull_cursor', '" + iso_of_ms(t0 + 500) + "');";
    write_store(sql);
  }

  // The first column of every row `sql` gives on the program's database, as text.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    const fs::path file = m_home / "config" / m_app_id / "vora.db";
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 2000);
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
          out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }

  httplib::Headers bearer() const { return {{"Authorization", "Bearer " + m_access}}; }

  void post_turns(const nlohmann::json& turns) {
    httplib::Client client("127.0.0.1", m_port);
    nlohmann::json body = nlohmann::json::object();
    body["turns"] = turns;
    auto res = client.Post("/sync/conversations", bearer(), body.dump(),
                           "application/json");
    ASSERT_TRUE(res) << "no answer from the stand-in";
    ASSERT_EQ(res->status, 200) << res->body;
  }
};

TEST_F(ConversationSyncInProgram, AStoreFromBeforeSendsItsHiddenExchangeAndGetsALateTurn) {
  start_standin();
  if (HasFatalFailure()) return;
  const std::string tokens = signed_in_tokens();
  ASSERT_FALSE(tokens.empty());
  const int64_t t0 =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count() -
      3'600'000;
  old_store(t0);
  if (HasFatalFailure()) return;
  auto turn = [](const std::string& device, int64_t at, const std::string& text) {
    return nlohmann::json{{"device_id", device}, {"turn_at", iso_of_ms(at)}, {"user_message", text},
                          {"assistant_message", "ok"}};
  };
  // The phone's turn the store took over already, then one that arrived later with an older time.
  post_turns(nlohmann::json::array({turn("phone", t0 + 500, "from phone")}));
  post_turns(nlohmann::json::array({turn("phone", t0 - 1000, "late from phone")}));

  start_program(signed_in_env(tokens, "/account", kSyncNow));
  ASSERT_FALSE(wait_for_line("pressed ", 120s).empty()) << diagnostics();

  // Every own exchange goes up in the order it was stored, the hidden one included, and the
  // late turn comes down: the store then holds five exchanges, each once.
  std::vector<std::string> own;
  const bool uploaded = wait_until(
      [&] {
        own.clear();
        const auto held = standin_get("/sync/conversations?after_seq=0&limit=100", bearer());
        for (const auto& t : held["turns"])
          if (t["device_id"] != "phone") own.push_back(t["user_message"].get<std::string>());
        return own.size() >= 3;
      },
      60s);
  EXPECT_TRUE(uploaded) << diagnostics();
  EXPECT_EQ(own, (std::vector<std::string>{"one", "three", "two"}));
  std::vector<std::string> stored;
  wait_until(
      [&] {
        stored = rows("SELECT id || ' ' || COALESCE(seq, '-') FROM conversations ORDER BY created_at");
        return stored.size() >= 5;
      },
      60s);
  m_vora.reset();
  EXPECT_EQ(stored, (std::vector<std::string>{"sync-phone-" + iso_of_ms(t0 - 1000) + " -", "tab-1 1",
                                              "sync-phone-" + iso_of_ms(t0 + 500) + " -", "tab-3 2", "tab-2 3"}))
      << diagnostics();
  EXPECT_EQ(rows("SELECT key || '=' || value FROM metadata WHERE key = 'last_sync_push_seq'"),
            (std::vector<std::string>{"last_sync_push_seq=3"}));
}

// As a user would, on a store that holds an exchange the program can no longer read: once the
// account page shows the five stored exchanges, turns "Conversation history" on, presses
// "Sync Now" and reports the sync line; then reloads the page and reports the line again.
constexpr const char* kSyncWithAnUnreadableExchange = R"JS(
  const button = () => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Sync Now");
  const history = () => document.querySelector('[role=switch][aria-label="Conversation history"]');
  const stats = () => document.querySelector("[data-testid=sync-stats]")?.textContent ?? "";
  const line = () => document.querySelector('section[aria-label="Sync"] [role=status]')?.textContent ?? "";
  if (sessionStorage.getItem("vora-test-synced")) {
    until(() => line()).then(() => report("after reload " + line()));
  } else {
    until(() => button() && history() && stats().includes("5 conversations"))
      .then(() => {
        history().click();
        return until(() => history()?.getAttribute("aria-checked") === "true");
      })
      .then(() => {
        button().click();
        return until(() => line());
      })
      .then(() => {
        report("line " + line());
        sessionStorage.setItem("vora-test-synced", "1");
        location.reload();
      });
  }
)JS";

TEST_F(ConversationSyncInProgram,
       AnUnreadableExchangeIsSetAsideAndSaidWhileTheOthersGoUpAndComeDown) {
  start_standin();
  if (HasFatalFailure()) return;
  const std::string tokens = signed_in_tokens();
  ASSERT_FALSE(tokens.empty());
  const int64_t t0 = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() -
                     3'600'000;
  // vora.db with the storing order: "one" and "two" share a millisecond (as saves could give
  // before) and went up, as did "three"; "four" no longer decrypts; "five" waits. The download
  // stamp is beyond anything this stand-in has given (the backend's data was replaced).
  const std::string unreadable = "enc1:AAAAAAAAAAAAAAAA.BBBBBBBBBBBBBBBBBBBBBBBB";
  auto row = [&](int n, const std::string& text, int64_t at) {
    return "('tab-" + std::to_string(n) + "', 'tab', '" + text + "', 'ok', " + std::to_string(at) +
           ", " + std::to_string(n) + ")";
  };
  const std::string sql =
      "CREATE TABLE conversations (id TEXT PRIMARY KEY NOT NULL, session_id TEXT NOT NULL,"
      " user_message TEXT NOT NULL, assistant_message TEXT NOT NULL, created_at INTEGER NOT NULL,"
      " seq INTEGER);"
      "CREATE TABLE metadata (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);"
      "INSERT INTO conversations VALUES " +
      row(1, "one", t0) + ", " + row(2, "two", t0) + ", " + row(3, "three", t0 + 1) + ", " +
      row(4, unreadable, t0 + 2) + ", " + row(5, "five", t0 + 3) +
      ";"
      "INSERT INTO metadata VALUES ('last_sync_push_seq', '3'), ('last_sync_pull_seq', '999999');";
  write_store(sql);
  if (HasFatalFailure()) return;
  post_turns(nlohmann::json::array({{{"device_id", "phone"},
                                     {"turn_at", iso_of_ms(t0 - 500)},
                                     {"user_message", "from phone"},
                                     {"assistant_message", "ok"}}}));

  start_program(signed_in_env(tokens, "/account", kSyncWithAnUnreadableExchange));
  const std::string said = "Sync failed: 1 conversation on this device can't be read";
  EXPECT_EQ(wait_for_line("line ", 120s), "line " + said) << diagnostics();
  EXPECT_EQ(wait_for_line("after reload ", 60s), "after reload " + said) << diagnostics();

  // "five" went up past the unreadable exchange, and "two" in a millisecond of its own; the
  // phone's turn came down although the stamp was beyond the stand-in's.
  // (Asked until the stand-in answers: a busy machine may drop the test's own request.)
  std::vector<std::string> own;
  nlohmann::json held;
  wait_until(
      [&] {
        held = standin_get("/sync/conversations?after_seq=0&limit=100", bearer());
        return held.is_object() && held.contains("turns");
      },
      30s);
  for (const auto& t : held["turns"])
    if (t["device_id"] != "phone")
      own.push_back(t["user_message"].get<std::string>() + " " + t["turn_at"].get<std::string>());
  m_vora.reset();
  EXPECT_EQ(own,
            (std::vector<std::string>{"five " + iso_of_ms(t0 + 3), "two " + iso_of_ms(t0 + 4)}))
      << held << diagnostics();
  EXPECT_EQ(rows("SELECT id || ' ' || (created_at - " + std::to_string(t0) +
                 ") || ' ' || COALESCE(seq, '-')"
                 " FROM conversations ORDER BY created_at, id"),
            (std::vector<std::string>{"sync-phone-" + iso_of_ms(t0 - 500) + " -500 -", "tab-1 0 1",
                                      "tab-3 1 3", "tab-4 2 4", "tab-5 3 5", "tab-2 4 6"}))
      << diagnostics();
  EXPECT_EQ(rows("SELECT user_message FROM conversations WHERE id = 'tab-4'"),
            (std::vector<std::string>{unreadable}));
  EXPECT_EQ(rows("SELECT key || '=' || value FROM metadata WHERE key IN"
                 " ('last_sync_push_seq', 'sync_push_set_aside') ORDER BY key"),
            (std::vector<std::string>{"last_sync_push_seq=6", "sync_push_set_aside=[4]"}));
}

// The sync cases of set-aside exchanges, a millisecond per exchange, a backend whose data was
// replaced and stamps out of order (tests/browser/memory-sync/cases.ts), run on the program's
// own store: its web view, bridge and SQL service, against the stand-in.
TEST_F(ConversationSyncInProgram, TheSyncCasesRunOnTheProgramsOwnStore) {
  start_standin();
  if (HasFatalFailure()) return;
  const fs::path files = m_home / "files";
  ASSERT_EQ(run("cd '" VORA_SOURCE_DIR "' && node tests/browser/memory-sync/program-page.mjs '" +
                files.string() + "' > '" + (m_home / "page.log").string() + "' 2>&1"),
            0)
      << read_file(m_home / "page.log");
  const std::vector<std::string> cases = {
      "an exchange that does not decrypt is set aside: the later ones go up, and the sync says how "
      "many until it decrypts again or is purged",
      "no two exchanges of this device share a millisecond: one saved in a taken one moves on to "
      "the next free one, and each goes up",
      "a download cursor beyond the backend's highest stamp (its data restored or moved) asks "
      "again from the start, and nothing is doubled",
      "a download page whose stamps are out of order stops the download, not ok, and leaves the "
      "cursor where it was",
      "conversation upload: batches of 50 stop at a failure, the cursor only covers what went up",
  };
  {
    std::ofstream list(files / "cases.txt");
    for (const auto& name : cases) list << name << "\n";
  }
  start_program(
      {{"VORA_TEST_PAGE", "/__test__/files/sync.html"}, {"VORA_TEST_FILES", files.string()}});
  ASSERT_FALSE(wait_for_line("cases-done", 240s).empty()) << diagnostics();
  std::vector<std::string> passed;
  for (const auto& name : cases) passed.push_back("case-ok " + name);
  EXPECT_EQ(lines_with("case-"), passed) << diagnostics();
}

}  // namespace
