// vora-sql-bench: 1,000 encrypted exchange writes and one read-back of all of them, through the
// SQL service's command layer (wire JSON in, JSON answer out, as the bridge carries them)
// against the same statements run directly on SQLite, in the same run. Prints both and the
// ratio (the service's overhead), then every round's times ("times <figure> <ms>...").
// Usage: vora-sql-bench [count] [rounds]
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/services/sql/sql_commands.h"

using host::json;
using Clock = std::chrono::steady_clock;

namespace {

// Every started group of three bytes becomes four characters, so the 12-byte IV gives 16 and 256
// bytes give 4 * 86 = 344. EVP_EncodeBlock also writes a closing NUL, which lands on the string's
// own terminator.
std::string base64(const unsigned char* data, int size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, size);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// An "enc1:" text as the front end stores it (AES-256-GCM, random IV, tag appended).
std::string enc1(const std::string& text, const unsigned char key[32]) {
  // 12 bytes is the IV length OpenSSL assumes for GCM, so no call to set the length is needed.
  unsigned char iv[12];
  RAND_bytes(iv, sizeof iv);
  // GCM output is as long as its input; the 16 spare bytes at the end take the tag.
  std::vector<unsigned char> out(text.size() + 16);
  int len = 0, total = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
  EVP_EncryptUpdate(ctx, out.data(), &len, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  total = len;
  EVP_EncryptFinal_ex(ctx, out.data() + total, &len);
  total += len;
  // The tag exists only after the final call. It goes straight behind the ciphertext, so the
  // second base64 part below holds both.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + total);
  EVP_CIPHER_CTX_free(ctx);
  return "enc1:" + base64(iv, 12) + "." + base64(out.data(), total + 16);
}

// One table row, used for the rows to write and for those direct() reads back. It is filled by
// position, so the order of the fields matters.
struct Exchange {
  std::string id, session, user, assistant;
  std::int64_t created_at;
};

// Both sides run these same statement texts, so the ratio compares the way to SQLite and not the
// SQL.
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS conversations (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, "
    "user_message TEXT NOT NULL, assistant_message TEXT NOT NULL, created_at INTEGER NOT NULL)";
const char* kIndex = "CREATE INDEX IF NOT EXISTS idx_conv_created ON conversations(created_at)";
const char* kInsert =
    "INSERT INTO conversations (id, session_id, user_message, assistant_message, created_at) "
    "VALUES (?, ?, ?, ?, ?)";
// direct() reads these columns by number (0 to 4), so their order must match the fields of
// Exchange.
const char* kSelect =
    "SELECT id, session_id, user_message, assistant_message, created_at FROM conversations ORDER "
    "BY created_at ASC";

struct Timing {
  double write_ms, read_ms;
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Opens the database through the service's command layer, creates the table and index untimed,
// then times one "execute" per row and a single "select" for all rows.
Timing through_service(const std::filesystem::path& dir, const std::vector<Exchange>& rows) {
  host::sql::SqlDatabase db(dir);
  // Builds, prints, parses and answers one command. All that JSON work happens inside the timed
  // sections, because it is part of the overhead being measured.
  auto call = [&](std::string_view command, const json& args) {
    // The wire text the page posts, parsed as the host parses it; the answer serialised back.
    std::string wire = json{
        {"kind", "invoke"},
        {"cmd", "plugin:sql|" + std::string(command)},
        {"args", args}}.dump();
    json message = json::parse(wire);
    json answer = {{"ok", true},
                   {"value", host::sql::run_sql_command(db, command, message["args"])}};
    return answer.dump();
  };
  call("load", {{"db", "sqlite:vora.db"}});
  call("execute", {{"db", "sqlite:vora.db"}, {"query", kSchema}, {"values", json::array()}});
  call("execute", {{"db", "sqlite:vora.db"}, {"query", kIndex}, {"values", json::array()}});
  auto start = Clock::now();
  for (const auto& r : rows)
    call("execute", {{"db", "sqlite:vora.db"},
                     {"query", kInsert},
                     {"values", {r.id, r.session, r.user, r.assistant, r.created_at}}});
  double write_ms = ms_since(start);
  start = Clock::now();
  // The time covers turning the whole answer into text, since `call` returns it serialised;
  // parsing it again for the check comes after the clock is read.
  std::string answer =
      call("select", {{"db", "sqlite:vora.db"}, {"query", kSelect}, {"values", json::array()}});
  double read_ms = ms_since(start);
  if (json::parse(answer)["value"].size() != rows.size()) std::abort();  // checked untimed
  return {write_ms, read_ms};
}

// The baseline: the same schema, inserts and select through the SQLite C API, on one connection
// with one reused insert statement. No transaction is opened, so each insert commits by itself.
Timing direct(const std::filesystem::path& dir, const std::vector<Exchange>& rows) {
  std::filesystem::create_directories(dir);
  sqlite3* db = nullptr;
  sqlite3_open((dir / "vora.db").c_str(), &db);
  // In WAL mode, synchronous=NORMAL does not sync the log at every commit, which weighs heavily on
  // the cost of 1,000 single-row commits.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  sqlite3_exec(db, kIndex, nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  auto start = Clock::now();
  for (const auto& r : rows) {
    // SQLITE_TRANSIENT makes SQLite copy the text, and -1 makes it read up to the NUL; the ids and
    // base64 texts contain none inside.
    sqlite3_bind_text(insert, 1, r.id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, r.session.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, r.user.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, r.assistant.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 5, r.created_at);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    // A stepped statement must be reset before it can be bound again. Old bindings survive a
    // reset, but the next row overwrites all five.
    sqlite3_reset(insert);
  }
  double write_ms = ms_since(start);
  // Preparing the select and copying the rows into `back` both count as read time.
  start = Clock::now();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr);
  std::vector<Exchange> back;
  while (sqlite3_step(select) == SQLITE_ROW) {
    // Copies the column at once, because SQLite's pointer is valid only until the next step.
    auto text = [&](int c) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(select, c)));
    };
    back.push_back({text(0), text(1), text(2), text(3), sqlite3_column_int64(select, 4)});
  }
  double read_ms = ms_since(start);
  // Both statements must be finalized first: sqlite3_close refuses to close a connection that
  // still has open ones.
  sqlite3_finalize(select);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  if (back.size() != rows.size()) std::abort();
  return {write_ms, read_ms};
}

// Sorts its own copy, so the caller's list keeps its round order for the "times" lines. Five
// values give the third smallest; four give index 2, the upper of the middle two. The list must
// not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  unsigned char key[32];
  RAND_bytes(key, sizeof key);
  std::vector<Exchange> rows;
  // The rows are encrypted once, before any clock starts, so both sides write identical text and
  // encryption is in neither figure. For i = 5 the id is "session-1-1700000000005-x5" and
  // created_at is 1700000000005.
  for (int i = 0; i < count; ++i) {
    std::string user =
        "What did I tell you about the trip to Lisbon, turn " + std::to_string(i) + "?";
    std::string assistant(240, 'a');
    rows.push_back({"session-1-" + std::to_string(1700000000000 + i) + "-x" + std::to_string(i),
                    "session-1", enc1(user, key), enc1(assistant, key), 1700000000000 + i});
  }
  auto base =
      std::filesystem::temp_directory_path() / ("vora-sql-bench-" + std::to_string(::getpid()));
  std::vector<double> sw, sr, dw, dr;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts from empty folders. With the last round's rows still there, the same ids
    // would break the primary key.
    std::filesystem::remove_all(base);
    auto s = through_service(base / "service", rows);
    auto d = direct(base / "direct", rows);
    sw.push_back(s.write_ms), sr.push_back(s.read_ms), dw.push_back(d.write_ms),
        dr.push_back(d.read_ms);
  }
  std::filesystem::remove_all(base);
  double w = median(sw), r = median(sr), bw = median(dw), br = median(dr);
  // Rows per millisecond times 1000 gives rows per second: 1000 writes in 50 ms print as 20000/s.
  std::printf("sql service: %d encrypted exchange writes %.1f ms (%.0f/s), read-back %.2f ms\n",
              count, w, count / w * 1000, r);
  std::printf("direct SQLite (baseline): writes %.1f ms (%.0f/s), read-back %.2f ms\n", bw,
              count / bw * 1000, br);
  // A ratio above 1 means the service is slower: 60 ms against 40 ms prints 1.50x.
  std::printf("ratio service/direct: writes %.2fx, read-back %.2fx (median of %d rounds)\n", w / bw,
              r / br, rounds);
  // Every round's figure, for the benchmark table's spreads.
  auto list = [](const char* name, const std::vector<double>& values) {
    std::printf("times %s", name);
    for (double v : values) std::printf(" %.3f", v);
    std::printf("\n");
  };
  list("service-writes", sw), list("service-reads", sr), list("direct-writes", dw),
      list("direct-reads", dr);
  return 0;
}
