// Sign-in and the account of the backend stand-in: phone codes it keeps and checks, one-time
// e-mail sign-in links bound to the requesting client's nonce, passkeys registered and
// asserted with real WebAuthn verification, devices, referral codes, notification
// preferences, the data export and account deletion. Nothing is delivered: tests read the
// last code and the last link through the test control surface, and the demo (`make run`)
// prints each on the terminal.

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>

#include "helpers.h"
#include "server.h"
#include "webauthn.h"

namespace standin {

namespace {

namespace wa = webauthn;

// Seconds a sent code stays valid. The same span is the length of the window in which sends to a
// number are counted, so changing it moves both the expiry and the send limit.
constexpr int64_t kCodeTtlS = 10 * 60;
// Wrong tries allowed per code: the fifth one voids the code. A newly sent code starts again at
// zero.
constexpr int kCodeAttempts = 5;
// With 5 sends in a window and 5 tries per code, the codes of one window allow 25 guesses at a
// number out of a million possible values each.
constexpr int kCodeSendsPerWindow = 5;
constexpr int64_t kLinkTtlS = 15 * 60;
// Five minutes, longer than the 60000 ms timeout given to the browser in both passkey option
// replies, so the challenge is still held when a ceremony ends just before that timeout.
constexpr int64_t kChallengeTtlS = 5 * 60;

// Formats epoch seconds as UTC, for example 0 as "1970-01-01T00:00:00Z". gmtime_r fills the
// caller's struct, so concurrent requests do not share a static buffer the way they would with
// gmtime.
std::string iso_time(int64_t seconds) {
  std::time_t t = seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// The length counts random bytes, not characters: base64url turns each 3 bytes into 4 characters,
// so 6 bytes give a referral code of 8. The result uses only letters, digits, '-' and '_', which
// lets tokens and codes go into a URL without escaping.
std::string random_text(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return wa::base64url_encode(raw);
}

// Codes and link tokens are stored as this digest and looked up or compared by digesting what the
// client sends, so the plain value never has to be in their tables.
std::string digest_hex(const std::string& text) { return to_hex(wa::sha256(text)); }

void fail(httplib::Response& res, int status, const std::string& message) {
  reply_json(res, {{"error", message}}, status);
}

// A body that is not an object, a missing key and a value of another type all come back as the
// empty string. Callers therefore test only for emptiness or validity and need no type checks of
// their own.
std::string text_of(const nlohmann::json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// For " a b " the first kept index is 1 and the last is 3, so the length is 3 - 1 + 1 = 3 and the
// result is "a b". Text of blanks alone returns early, because there is no first index to
// subtract.
std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Two checks, since the pattern limits characters and the loop limits digits. "+1 23-45" matches
// the pattern but holds only 5 digits and is refused; 7 to 15 digits pass. Spaces, hyphens and
// brackets may stand anywhere after the first digit.
bool valid_phone(const std::string& phone) {
  static const std::regex kPhone(R"(\+[0-9][0-9() \-]{5,24})");
  if (!std::regex_match(phone, kPhone)) return false;
  int digits = 0;
  for (char c : phone) digits += (c >= '0' && c <= '9');
  return digits >= 7 && digits <= 15;
}

// Checks the shape only: one '@', no white space, and a dot with text on both sides after the '@'.
// The length is tested first, so the regular expression does not run on text over 254 bytes.
bool valid_email(const std::string& email) {
  static const std::regex kEmail(R"([^\s@]+@[^\s@]+\.[^\s@]+)");
  return email.size() <= 254 && std::regex_match(email, kEmail);
}

// The state is put into the sign-in link unescaped, so this character set has to stay free of '&',
// '=', '#', '%' and blanks. Widening it would require escaping where the link is built.
bool valid_state(const std::string& state) {
  static const std::regex kState(R"([A-Za-z0-9_\-]{16,128})");
  return std::regex_match(state, kState);
}

// The web origin of the page that made the request: its Origin header, else this server as the
// browser addressed it.
std::string page_origin(const httplib::Request& req) {
  // Browsers send the word "null" as Origin for pages without a usable origin, so it is treated
  // like a missing header. The fallback assumes plain http and keeps the port that the Host header
  // carries.
  std::string origin = req.get_header_value("Origin");
  if (!origin.empty() && origin != "null") return origin;
  return "http://" + req.get_header_value("Host");
}

// The host name of an origin ("http://localhost:8080" gives "localhost").
std::string host_of(const std::string& origin) {
  auto start = origin.find("://");
  std::string rest = start == std::string::npos ? origin : origin.substr(start + 3);
  if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find_first_of(":/"));
}

// Each statement leaves an existing table alone, so this can run at every start, but a column
// added here does not reach a database that already has the table. In acct_codes a NULL code_hash
// means no code is active while the row still carries the number's send count; in acct_links
// used_s stays NULL until the link is spent.
void ensure_schema(Store& store) {
  store.exec(
      "CREATE TABLE IF NOT EXISTS acct_codes (phone TEXT PRIMARY KEY, code_hash TEXT,"
      " expires_s INTEGER, attempts INTEGER NOT NULL DEFAULT 0, window_start_s INTEGER NOT NULL,"
      " sends INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS acct_links (token_hash TEXT PRIMARY KEY, email TEXT NOT NULL,"
      " state TEXT NOT NULL, expires_s INTEGER NOT NULL, used_s INTEGER);"
      "CREATE TABLE IF NOT EXISTS acct_extras (sub TEXT PRIMARY KEY, last_name TEXT,"
      " consent_at TEXT, referral_code TEXT UNIQUE, referred_by TEXT, user_handle TEXT UNIQUE,"
      " sms_enabled INTEGER NOT NULL DEFAULT 0, email_enabled INTEGER NOT NULL DEFAULT 1);"
      "CREATE TABLE IF NOT EXISTS acct_challenges (challenge TEXT PRIMARY KEY,"
      " purpose TEXT NOT NULL, sub TEXT, origin TEXT NOT NULL, rp_id TEXT NOT NULL,"
      " expires_s INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS acct_passkeys (credential_id TEXT PRIMARY KEY,"
      " sub TEXT NOT NULL, public_key TEXT NOT NULL, sign_count INTEGER NOT NULL, name TEXT,"
      " created_s INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS acct_devices (sub TEXT NOT NULL, fingerprint TEXT NOT NULL,"
      " name TEXT NOT NULL, last_seen_s INTEGER NOT NULL, PRIMARY KEY (sub, fingerprint));");
}

// The text with control characters (a terminal's escapes among them) shown as '?'.
std::string printable(std::string text) {
  // The cast matters where char is signed: a UTF-8 byte from 0x80 up would be negative, count as
  // below 0x20 and be replaced. With it, non-ASCII letters pass unchanged.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// What is sent: the last code per phone and the last link per address, which the test control
// surface reads back; with `print` each is also written to standard output as it is sent.
struct Outbox {
  explicit Outbox(bool print) : print(print) {}
  const bool print;
  // Guards both maps. The control routes lock it too, since requests may be served on different
  // threads. Printing happens under the lock as well, so two lines do not mix.
  std::mutex mutex;
  std::map<std::string, std::string> codes;
  std::map<std::string, nlohmann::json> links;

  void send_code(const std::string& phone, const std::string& code) {
    std::lock_guard lock(mutex);
    codes[phone] = code;
    if (print) std::cout << "sign-in code for " << printable(phone) << ": " << code << std::endl;
  }
  void send_link(const std::string& email, nlohmann::json link) {
    std::lock_guard lock(mutex);
    // Printing reads the link out of the object, so it has to come before the move into the map
    // below.
    if (print)
      std::cout << "sign-in link for " << printable(email) << ": "
                << printable(link["link"].get<std::string>()) << std::endl;
    links[email] = std::move(link);
  }
};

// The extras row of an account, created with its referral code and passkey user handle.
nlohmann::json extras_of(Store& store, const std::string& sub) {
  // The insert does nothing when the row exists, so the fresh random values are dropped and an
  // account keeps its first referral code and user handle. Running it before the select is what
  // makes row [0] exist. Callers also use this function just to make sure that a later UPDATE of
  // acct_extras has a row to change.
  store.query(
      "INSERT INTO acct_extras (sub, referral_code, user_handle) VALUES (?,?,?)"
      " ON CONFLICT(sub) DO NOTHING",
      {sub, random_text(6), random_text(16)});
  return store.query("SELECT * FROM acct_extras WHERE sub = ?", {sub})[0];
}

// The column name is joined into the SQL text because a placeholder can stand only for a value. It
// must therefore come from constants in the code, as it does in the callers here, and not from a
// request.
std::optional<std::string> user_by(Store& store, const char* column, const std::string& value) {
  const auto rows = store.query(
      std::string("SELECT sub FROM auth_users WHERE ") + column + " = ? LIMIT 1", {value});
  if (rows.empty()) return std::nullopt;
  return rows[0]["sub"].get<std::string>();
}

// A phone number or an e-mail address as an account's contact.
struct ContactRule {
  const char* key;     // in the request body
  const char* column;  // of auth_users
  bool (*valid)(const std::string&);
  const char* invalid;  // the refusal of a malformed one
  const char* taken;    // the refusal of one that another account holds
};

// The values follow the order of the struct's fields. Four of them are plain strings, so swapping
// two would still compile and would send the wrong message or query the wrong column.
const ContactRule kPhoneContact{"phone", "phone_number", valid_phone, "Invalid phone number",
                                "That phone number is linked to another account"};
const ContactRule kEmailContact{"email", "email", valid_email, "Enter a valid email address",
                                "That email address is linked to another account"};

// The contact the signed-in account `sub` asks to move to, read from the body: valid and held by
// no other account. Answers the refusal itself and returns nullopt.
std::optional<std::string> free_contact(Store& store, const nlohmann::json& body,
                                        const ContactRule& rule, const std::string& sub,
                                        httplib::Response& res) {
  const std::string value = trimmed(text_of(body, rule.key));
  if (!rule.valid(value)) {
    fail(res, 400, rule.invalid);
    return std::nullopt;
  }
  // An owner equal to the asking account is no conflict: sending one's present number or address
  // again succeeds and changes nothing.
  const auto owner = user_by(store, rule.column, value);
  if (owner && *owner != sub) {
    fail(res, 409, rule.taken);
    return std::nullopt;
  }
  return value;
}

// Checks a phone code; spends it on success. Answers the refusal itself and returns false.
bool check_code(Store& store, const std::string& phone, const std::string& code,
                httplib::Response& res) {
  // A spent or voided code has a NULL hash and is filtered out here, so it gets the same answer as
  // a number that was never sent one. A code is still good in the second it expires, because only
  // an earlier expiry is refused.
  const auto rows = store.query(
      "SELECT code_hash, expires_s, attempts FROM acct_codes WHERE phone = ? AND code_hash IS"
      " NOT NULL",
      {phone});
  if (rows.empty() || rows[0]["expires_s"].get<int64_t>() < now_s()) {
    fail(res, 400, "No active code for this number. Request a new one.");
    return false;
  }
  const std::string expected = rows[0]["code_hash"].get<std::string>();
  // The number is part of the digest, as it was when the code was stored, so equal codes sent to
  // two numbers have different hashes. Both places must build the text the same way, phone then
  // ':' then code.
  const std::string given = digest_hex(phone + ":" + code);
  // The comparison takes the same time wherever the first difference lies. It reads
  // expected.size() bytes from both strings, which is sound because both are hex SHA-256 digests
  // and so of equal length.
  if (sodium_memcmp(expected.data(), given.data(), expected.size()) != 0) {
    // Counts this try before judging it. With 4 stored, a wrong code makes 5, which reaches the
    // limit: the code is voided and the answer is 429. With 3 stored it becomes 4, which is saved,
    // and the answer is 400.
    const int attempts = rows[0]["attempts"].get<int>() + 1;
    if (attempts >= kCodeAttempts) {
      // Only the hash is cleared. Deleting the row would also forget window_start_s and sends, and
      // the number could be sent codes beyond its limit.
      store.query("UPDATE acct_codes SET code_hash = NULL WHERE phone = ?", {phone});
      fail(res, 429, "Too many attempts. Request a new code in a few minutes.");
    } else {
      store.query("UPDATE acct_codes SET attempts = ? WHERE phone = ?", {attempts, phone});
      fail(res, 400, "Incorrect code");
    }
    return false;
  }
  // Spending happens here, before the caller does anything with the result. A caller that refuses
  // the request afterwards has still used up the code, so checks that can run earlier should.
  store.query("UPDATE acct_codes SET code_hash = NULL WHERE phone = ?", {phone});
  return true;
}

// Serves both the passkey list and the data export, so it leaves out the public key and the
// counter. The rowid settles the order of passkeys made within the same second.
nlohmann::json passkey_rows(Store& store, const std::string& sub) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row :
       store.query("SELECT credential_id, name, created_s FROM acct_passkeys WHERE sub = ? ORDER BY"
                   " created_s, rowid",
                   {sub})) {
    nlohmann::json entry = {{"credential_id", row["credential_id"]},
                            {"created_at", iso_time(row["created_s"].get<int64_t>())}};
    if (row["name"].is_string()) entry["name"] = row["name"];
    list.push_back(entry);
  }
  return list;
}

// Most recently seen first. Shared by the device list and the data export, so a field added here
// appears in both.
nlohmann::json device_rows(Store& store, const std::string& sub) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row :
       store.query("SELECT fingerprint, name, last_seen_s FROM acct_devices WHERE sub = ? ORDER BY"
                   " last_seen_s DESC",
                   {sub}))
    list.push_back({{"fingerprint", row["fingerprint"]},
                    {"name", row["name"]},
                    {"last_seen", iso_time(row["last_seen_s"].get<int64_t>())}});
  return list;
}

// A challenge for a WebAuthn ceremony, remembered with the page's origin.
nlohmann::json new_challenge(Store& store, const httplib::Request& req, const std::string& purpose,
                             const std::string& sub) {
  // The challenge doubles as the row's key: the browser returns it inside the client data, and
  // take_challenge finds the row by it. No session or cookie links the two requests.
  const std::string challenge = random_text(32);
  const std::string origin = page_origin(req);
  // Removes expired challenges of all accounts, so abandoned ceremonies do not pile up; no other
  // job is needed to clean the table.
  store.query("DELETE FROM acct_challenges WHERE expires_s < ?", {now_s()});
  // Origin and host name are fixed at this moment and later handed to the verification as the
  // expected values. The answer is thus judged against the page that asked for the challenge, not
  // against the headers of the request that brings the answer. A sign-in passes an empty sub,
  // since the account is not yet known.
  store.query(
      "INSERT INTO acct_challenges (challenge, purpose, sub, origin, rp_id, expires_s)"
      " VALUES (?,?,?,?,?,?)",
      {challenge, purpose, sub, origin, host_of(origin), now_s() + kChallengeTtlS});
  return {{"challenge", challenge}, {"origin", origin}, {"rp_id", host_of(origin)}};
}

// The pending challenge that the client data names, spent; nullopt when there is none.
std::optional<wa::Expected> take_challenge(Store& store, const std::string& client_data_json,
                                           const std::string& purpose, const std::string& sub) {
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so ends in nullopt like a missing challenge.
  const auto data = nlohmann::json::parse(client_data_json, nullptr, false);
  if (!data.is_object() || !data.contains("challenge") || !data["challenge"].is_string())
    return std::nullopt;
  // Finding and spending are one statement, so a second request with the same challenge gets no
  // row. Purpose and account are part of the match: a registration challenge cannot serve a
  // sign-in, nor one account's challenge another's, and such a mismatch leaves the row in place.
  // As it is spent before any signature is checked, a failed verification needs a new challenge.
  const auto rows = store.query(
      "DELETE FROM acct_challenges WHERE challenge = ? AND purpose = ? AND COALESCE(sub, '') = ?"
      " AND expires_s >= ? RETURNING origin, rp_id, challenge",
      {data["challenge"], purpose, sub, now_s()});
  if (rows.empty()) return std::nullopt;
  return wa::Expected{purpose == "create" ? "webauthn.create" : "webauthn.get",
                      rows[0]["challenge"].get<std::string>(), rows[0]["origin"].get<std::string>(),
                      rows[0]["rp_id"].get<std::string>()};
}

// A missing, empty or non-string field gives nullopt, so a caller can report an incomplete answer
// with a single test per field.
std::optional<std::string> decoded(const nlohmann::json& record, const char* key) {
  const std::string text = text_of(record, key);
  if (text.empty()) return std::nullopt;
  return wa::base64url_decode(text);
}

// Handlers that need the signed-in account get its subject; the others answer 401.
template <typename Handler>
httplib::Server::Handler signed_in(Handler handler) {
  // The handler is captured by copy because the returned function is stored by the server and runs
  // long after this call has ended. The subject is determined anew for each request, and the
  // wrapped handler does not run without one.
  return [handler](const httplib::Request& req, httplib::Response& res) {
    const auto sub = authenticated_subject(req);
    if (!sub) {
      fail(res, 401, "not signed in");
      return;
    }
    handler(req, res, *sub);
  };
}

// Phone codes: sending one, signing in with it, moving the account to a new number.
void install_phone_routes(Server& server, const std::shared_ptr<Outbox>& outbox) {
  // The handlers below hold this reference rather than a copy, so the store has to outlive the
  // routes registered on the server. The other install functions rely on the same.
  Store& store = server.store();

  // POST /auth/phone/start {phone, device_fp?}: a new 6-digit code for the number (at most 5
  // per number in 10 minutes).
  server.post(
      "/auth/phone/start", [&store, outbox](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_body(req, res);
        if (!body) return;
        const std::string phone = trimmed(text_of(*body, "phone"));
        if (!valid_phone(phone)) {
          fail(res, 400, "Invalid phone number");
          return;
        }
        const auto rows =
            store.query("SELECT window_start_s, sends FROM acct_codes WHERE phone = ?", {phone});
        // The window is fixed, not sliding. If the first send is at second 1000, sends up to
        // second 1599 are counted with it, and a sixth is refused. At 1600 the test 1000 + 600 >
        // 1600 fails, so the defaults stand: a new window starting now with no sends.
        int64_t window = now_s();
        int sends = 0;
        if (!rows.empty() && rows[0]["window_start_s"].get<int64_t>() + kCodeTtlS > now_s()) {
          window = rows[0]["window_start_s"].get<int64_t>();
          sends = rows[0]["sends"].get<int>();
        }
        if (sends >= kCodeSendsPerWindow) {
          fail(res, 429, "Too many attempts. Try again in a few minutes.");
          return;
        }
        char code[7];
        // The draw is even over 0 to 999999, and the zero padding keeps the length at six, so 42
        // becomes "000042". The buffer's seventh byte holds the terminating zero.
        std::snprintf(code, sizeof code, "%06u", randombytes_uniform(1000000));
        // One row per number: a new code overwrites the earlier one, which stops working even if
        // it had time left, and the count of wrong tries goes back to 0. The window start is
        // written back as computed above, so a send within a window does not extend it.
        store.query(
            "INSERT INTO acct_codes (phone, code_hash, expires_s, attempts, window_start_s, sends)"
            " VALUES (?,?,?,0,?,?) ON CONFLICT(phone) DO UPDATE SET code_hash = excluded.code_hash,"
            " expires_s = excluded.expires_s, attempts = 0, window_start_s ="
            " excluded.window_start_s, sends = excluded.sends",
            {phone, digest_hex(phone + ":" + code), now_s() + kCodeTtlS, window, sends + 1});
        // The plain code goes only to the outbox, and only after the row is stored, so a code that
        // can be read there can also be verified.
        outbox->send_code(phone, code);
        reply_json(res, {{"ok", true}});
      });

  // POST /auth/phone/verify {phone, code, session_id, user_region, consent_at?, referral_code?,
  // device_fp?}: signs in the number's account (made on first use). With a bearer the number
  // is added to that account instead.
  server.post(
      "/auth/phone/verify", [&server, &store](const httplib::Request& req, httplib::Response& res) {
        auto body = parse_body(req, res);
        if (!body) return;
        const std::string phone = trimmed(text_of(*body, "phone"));
        const std::string code = trimmed(text_of(*body, "code"));
        if (!valid_phone(phone)) {
          fail(res, 400, "Invalid phone number");
          return;
        }
        if (!check_code(store, phone, code, res)) return;
        // Three cases follow. A signed-in request keeps its own account and is refused if another
        // one owns the number; otherwise the owner of the number is signed in; with neither, sub
        // stays empty and a new account is made.
        const auto bearer = authenticated_subject(req);
        const auto owner = user_by(store, "phone_number", phone);
        std::string sub;
        bool created = false;
        if (bearer) {
          if (owner && *owner != *bearer) {
            fail(res, 409, "That phone number is linked to another account");
            return;
          }
          sub = *bearer;
        } else if (owner) {
          sub = *owner;
        } else {
          created = true;
        }
        // Leaving out "sub" is how issue_session is told that there is no account yet. The subject
        // is then read back from the session it returns, since the updates further down need it in
        // the new-account case as well.
        nlohmann::json user = {{"phone_number", phone}};
        if (!sub.empty()) user["sub"] = sub;
        const std::string region = text_of(*body, "user_region");
        if (!region.empty()) user["user_region"] = region;
        auto session = issue_session(server, user);
        sub = session["sub"].get<std::string>();
        // The row has to exist before the consent and the referral are written, because an UPDATE
        // that matches no row changes nothing and reports no error.
        extras_of(store, sub);
        const std::string consent = text_of(*body, "consent_at");
        if (!consent.empty())
          store.query("UPDATE acct_extras SET consent_at = ? WHERE sub = ?", {consent, sub});
        const std::string referral = trimmed(text_of(*body, "referral_code"));
        // A referral counts only in the request that creates the account, so a later sign-in
        // cannot add or replace one. An unknown code is passed over without an error and the
        // sign-in still succeeds.
        if (created && !referral.empty()) {
          const auto referrer =
              store.query("SELECT sub FROM acct_extras WHERE referral_code = ?", {referral});
          if (!referrer.empty() && referrer[0]["sub"] != sub)
            store.query("UPDATE acct_extras SET referred_by = ? WHERE sub = ?",
                        {referrer[0]["sub"], sub});
        }
        reply_json(res, session);
      });

  // POST /auth/phone/link {phone, code}: moves the signed-in account to a new number.
  server.post("/auth/phone/link",
              signed_in([&store](const httplib::Request& req, httplib::Response& res,
                                 const std::string& sub) {
                auto body = parse_body(req, res);
                if (!body) return;
                // The number's owner is checked before the code, so a request for a taken number
                // is refused without spending the code or counting a try.
                const auto phone = free_contact(store, *body, kPhoneContact, sub, res);
                if (!phone) return;
                if (!check_code(store, *phone, trimmed(text_of(*body, "code")), res)) return;
                store.query("UPDATE auth_users SET phone_number = ? WHERE sub = ?", {*phone, sub});
                reply_json(res, {{"phone_number", *phone}});
              }));
}

// One-time e-mail sign-in links: sending one and signing in with it.
void install_link_routes(Server& server, const std::shared_ptr<Outbox>& outbox) {
  Store& store = server.store();

  // POST /auth/magic-link {email, state, client?}: a one-time sign-in link for the address,
  // bound to the requester's nonce `state`. "desktop" clients get a "vora:" deep link.
  server.post("/auth/magic-link", [&store, outbox](const httplib::Request& req,
                                                   httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    const std::string email = trimmed(text_of(*body, "email"));
    const std::string state = text_of(*body, "state");
    if (!valid_email(email)) {
      fail(res, 400, "Enter a valid email address");
      return;
    }
    if (!valid_state(state)) {
      fail(res, 400, "The sign-in request carries no valid state");
      return;
    }
    // The token itself leaves only through the link and the outbox; the table gets its digest.
    // Verification digests the token it receives to find the row again.
    const std::string token = random_text(32);
    // Clears links of all addresses once their 15 minutes are over, used ones included. Several
    // unexpired links for one address can exist side by side, because the key is the token's
    // digest and not the address.
    store.query("DELETE FROM acct_links WHERE expires_s < ?", {now_s()});
    store.query("INSERT INTO acct_links (token_hash, email, state, expires_s) VALUES (?,?,?,?)",
                {digest_hex(token), email, state, now_s() + kLinkTtlS});
    // Neither value is escaped: the token is base64url and the state has passed valid_state, so
    // both hold only characters that are plain in a query.
    const std::string query = "auth/callback?token=" + token + "&state=" + state;
    const std::string link =
        text_of(*body, "client") == "desktop" ? "vora://" + query : page_origin(req) + "/" + query;
    outbox->send_link(email, {{"token", token}, {"state", state}, {"link", link}});
    reply_json(res, {{"ok", true}});
  });

  // GET /auth/magic-link/verify?token=&state=: spends the link and signs its address in. A
  // state other than the one of the request is refused and leaves the link usable.
  server.get("/auth/magic-link/verify", [&server, &store](const httplib::Request& req,
                                                          httplib::Response& res) {
    const std::string token = req.get_param_value("token");
    const std::string state = req.get_param_value("state");
    // This only looks at the link. Spending it waits until the state has been compared, which is
    // why a wrong state does not use it up.
    const auto rows = store.query(
        "SELECT email, state FROM acct_links WHERE token_hash = ? AND used_s IS NULL AND"
        " expires_s >= ?",
        {digest_hex(token), now_s()});
    if (token.empty() || rows.empty()) {
      fail(res, 400, "Sign-in link invalid or expired");
      return;
    }
    const std::string expected = rows[0]["state"].get<std::string>();
    // The lengths must be compared first, because sodium_memcmp reads the same number of bytes
    // from both strings and would run past the end of a shorter one.
    if (state.size() != expected.size() ||
        sodium_memcmp(state.data(), expected.data(), state.size()) != 0) {
      fail(res, 403, "This sign-in link was requested on another device");
      return;
    }
    // The condition on used_s is repeated because another request may have spent the link since
    // the select above. Of two arriving together, only one finds used_s still NULL and gets a row
    // back; the other is answered as if the link were invalid.
    const auto spent = store.query(
        "UPDATE acct_links SET used_s = ? WHERE token_hash = ? AND used_s IS NULL RETURNING email",
        {now_s(), digest_hex(token)});
    if (spent.empty()) {
      fail(res, 400, "Sign-in link invalid or expired");
      return;
    }
    const std::string email = spent[0]["email"].get<std::string>();
    nlohmann::json user = {{"email", email}};
    // An address without an account leaves "sub" out, and issue_session then settles the account,
    // as in the phone sign-in. Unlike there, no extras row is made here; extras_of creates it when
    // a later request first needs it.
    if (auto sub = user_by(store, "email", email)) user["sub"] = *sub;
    auto session = issue_session(server, user);
    const auto facts = store.query("SELECT phone_number, first_name FROM auth_users WHERE sub = ?",
                                   {session["sub"]});
    const auto& row = facts[0];
    session["has_phone"] = row["phone_number"].is_string() && !row["phone_number"].empty();
    session["has_name"] = row["first_name"].is_string() && !row["first_name"].empty();
    reply_json(res, session);
  });
}

// The account's name and e-mail address.
void install_contact_routes(Server& server) {
  Store& store = server.store();

  // PATCH /auth/name {first_name, last_name} (or {name}): the account's name.
  server.patch("/auth/name", signed_in([&store](const httplib::Request& req, httplib::Response& res,
                                                const std::string& sub) {
                 auto body = parse_body(req, res);
                 if (!body) return;
                 std::string first = trimmed(text_of(*body, "first_name"));
                 if (first.empty()) first = trimmed(text_of(*body, "name"));
                 if (first.empty()) {
                   fail(res, 400, "A first name is required");
                   return;
                 }
                 // The first name lives in auth_users and the last name in acct_extras, so the
                 // extras row must exist before the second update. A request without a last name
                 // stores an empty one in place of an earlier name.
                 extras_of(store, sub);
                 store.query("UPDATE auth_users SET first_name = ? WHERE sub = ?", {first, sub});
                 store.query("UPDATE acct_extras SET last_name = ? WHERE sub = ?",
                             {trimmed(text_of(*body, "last_name")), sub});
                 reply_json(res, {{"ok", true}});
               }));

  // POST /auth/update-email {email}: the account's address.
  server.post("/auth/update-email",
              signed_in([&store](const httplib::Request& req, httplib::Response& res,
                                 const std::string& sub) {
                auto body = parse_body(req, res);
                if (!body) return;
                const auto email = free_contact(store, *body, kEmailContact, sub, res);
                if (!email) return;
                store.query("UPDATE auth_users SET email = ? WHERE sub = ?", {*email, sub});
                reply_json(res, {{"email", *email}});
              }));
}

// Signing in with a passkey: the request options and the verified assertion.
void install_passkey_sign_in_routes(Server& server) {
  Store& store = server.store();

  // POST /auth/passkey/authenticate: request options for a discoverable credential.
  server.post("/auth/passkey/authenticate",
              [&store](const httplib::Request& req, httplib::Response& res) {
                // The empty subject marks a challenge not tied to an account; the verify route
                // must pass the same empty subject and the purpose "get" to find it.
                const auto challenge = new_challenge(store, req, "get", "");
                // An empty allowCredentials list leaves the choice to the authenticator, which
                // offers the credentials it has stored for this rpId. That works only for
                // discoverable credentials, which is why registration asks for a resident key.
                reply_json(res, {{"challenge", challenge["challenge"]},
                                 {"rpId", challenge["rp_id"]},
                                 {"allowCredentials", nlohmann::json::array()},
                                 {"userVerification", "preferred"},
                                 {"timeout", 60000}});
              });

  // POST /auth/passkey/verify {id, rawId, type, response{...}}: a verified assertion signs the
  // credential's account in.
  server.post("/auth/passkey/verify", [&server, &store](const httplib::Request& req,
                                                        httplib::Response& res) {
    auto body = parse_body(req, res);
    if (!body) return;
    // value() throws on anything but an object, hence the test before it. A "response" that is
    // itself not an object is caught further on, where text_of gives an empty string and the
    // answer counts as incomplete.
    const auto response = body->is_object() ? body->value("response", nlohmann::json::object())
                                            : nlohmann::json::object();
    const auto client_data = decoded(response, "clientDataJSON");
    const auto auth_data = decoded(response, "authenticatorData");
    const auto signature = decoded(response, "signature");
    const std::string raw_id = text_of(*body, "rawId");
    if (!client_data || !auth_data || !signature || raw_id.empty()) {
      fail(res, 400, "The passkey answer is incomplete");
      return;
    }
    // Taken before the passkey is looked up, so an unknown credential or a bad signature also uses
    // up the challenge and the client has to ask for new options.
    const auto expected = take_challenge(store, *client_data, "get", "");
    if (!expected) {
      fail(res, 400, "The passkey challenge is unknown or expired");
      return;
    }
    // The passkey alone decides which account signs in; the request names none. The outer join
    // still returns the passkey when its account has no extras row, with a null user_handle. The
    // id is matched as base64url text, in the form registration stored it.
    const auto rows = store.query(
        "SELECT p.sub, p.public_key, p.sign_count, e.user_handle FROM acct_passkeys p LEFT JOIN"
        " acct_extras e ON e.sub = p.sub WHERE p.credential_id = ?",
        {raw_id});
    if (rows.empty()) {
      fail(res, 401, "This passkey is not registered");
      return;
    }
    const auto& row = rows[0];
    // The handle is optional in an assertion, so its absence is accepted. When present it must
    // equal the one given out as user.id at registration; both are base64url text and are compared
    // without decoding.
    const std::string handle = text_of(response, "userHandle");
    if (!handle.empty() && row["user_handle"].is_string() && handle != row["user_handle"]) {
      fail(res, 401, "The passkey belongs to another account");
      return;
    }
    std::string error;
    const auto key = wa::base64url_decode(row["public_key"].get<std::string>());
    // The stored counter goes in and the authenticator's new one comes out; no value means
    // refused, with the reason in `error`. The expected challenge, origin and host name come from
    // the row saved when the options were made.
    const auto count = wa::verify_assertion(*client_data, *auth_data, *signature, key.value_or(""),
                                            static_cast<uint32_t>(row["sign_count"].get<int64_t>()),
                                            *expected, error);
    if (!count) {
      fail(res, 401, "Passkey verification failed: " + error);
      return;
    }
    // Saved before the session is issued, so the next assertion with this passkey is judged
    // against the counter just seen.
    store.query("UPDATE acct_passkeys SET sign_count = ? WHERE credential_id = ?",
                {static_cast<int64_t>(*count), raw_id});
    reply_json(res, issue_session(server, {{"sub", row["sub"]}}));
  });
}

// The signed-in account's passkeys: registering one, listing them, deleting one.
void install_passkey_routes(Server& server) {
  Store& store = server.store();

  // POST /auth/passkey/register: creation options for the signed-in account.
  server.post(
      "/auth/passkey/register", signed_in([&store](const httplib::Request& req,
                                                   httplib::Response& res, const std::string& sub) {
        // Called for the user handle, which must stay the same across an account's passkeys,
        // because the sign-in compares it with the handle that an assertion returns.
        const auto extras = extras_of(store, sub);
        const auto facts = store.query(
            "SELECT email, phone_number, first_name FROM auth_users WHERE sub = ?", {sub});
        std::string name = "Vora";
        if (!facts.empty()) {
          for (const char* column : {"email", "phone_number"})
            if (facts[0][column].is_string() && !facts[0][column].empty()) {
              name = facts[0][column].get<std::string>();
              break;
            }
        }
        const auto challenge = new_challenge(store, req, "create", sub);
        // Lists the account's present passkeys so that an authenticator already holding one of
        // them declines to make another for the same account.
        nlohmann::json exclude = nlohmann::json::array();
        for (const auto& row :
             store.query("SELECT credential_id FROM acct_passkeys WHERE sub = ?", {sub}))
          exclude.push_back({{"id", row["credential_id"]}, {"type", "public-key"}});
        // The id is the account's random handle, not its subject, address or number, so what the
        // authenticator stores as the id tells nothing about the person.
        nlohmann::json user = {{"id", extras["user_handle"]}, {"name", name}};
        if (!facts.empty() && facts[0]["first_name"].is_string() && !facts[0]["first_name"].empty())
          user["displayName"] = facts[0]["first_name"];
        reply_json(res, {{"challenge", challenge["challenge"]},
                         {"rp", {{"id", challenge["rp_id"]}, {"name", "Vora"}}},
                         {"user", user},
                         {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}}},
                         {"timeout", 60000},
                         {"attestation", "none"},
                         {"authenticatorSelection",
                          {{"residentKey", "required"},
                           {"requireResidentKey", true},
                           {"userVerification", "preferred"}}},
                         {"excludeCredentials", exclude}});
      }));

  // POST /auth/passkey/register/verify {id, rawId, type, response{attestationObject,
  // clientDataJSON}}: keeps the verified credential's key.
  server.post("/auth/passkey/register/verify",
              signed_in([&store](const httplib::Request& req, httplib::Response& res,
                                 const std::string& sub) {
                auto body = parse_body(req, res);
                if (!body) return;
                const auto response = body->is_object()
                                          ? body->value("response", nlohmann::json::object())
                                          : nlohmann::json::object();
                const auto client_data = decoded(response, "clientDataJSON");
                const auto attestation = decoded(response, "attestationObject");
                if (!client_data || !attestation) {
                  fail(res, 400, "The passkey answer is incomplete");
                  return;
                }
                // The challenge must have been issued to this same account: one requested while
                // signed in as somebody else is not found here.
                const auto expected = take_challenge(store, *client_data, "create", sub);
                if (!expected) {
                  fail(res, 400, "The passkey challenge is unknown or expired");
                  return;
                }
                std::string error;
                const auto credential =
                    wa::verify_registration(*client_data, *attestation, *expected, error);
                if (!credential) {
                  fail(res, 400, "Passkey registration failed: " + error);
                  return;
                }
                // The id is taken from the verified attestation and encoded by the server, so the
                // stored spelling is the server's own. The rawId of the request is only compared
                // with it and is not what gets stored.
                const std::string id = wa::base64url_encode(credential->credential_id);
                if (text_of(*body, "rawId") != id) {
                  fail(res, 400, "Passkey registration failed: credential id mismatch");
                  return;
                }
                // The credential id is the key across all accounts, so a passkey that is already
                // registered, to this account or another, inserts nothing and returns no row,
                // which gives the 409. The existing key and counter stay untouched. The public key
                // is kept as base64url text, and the sign-in decodes it.
                const auto inserted = store.query(
                    "INSERT INTO acct_passkeys (credential_id, sub, public_key, sign_count,"
                    " created_s) VALUES (?,?,?,?,?) ON CONFLICT DO NOTHING RETURNING sub",
                    {id, sub, wa::base64url_encode(credential->public_key),
                     static_cast<int64_t>(credential->sign_count), now_s()});
                if (inserted.empty()) {
                  fail(res, 409, "This passkey is already registered");
                  return;
                }
                reply_json(res, {{"ok", true}, {"credential_id", id}});
              }));

  // GET /auth/passkey/list: the account's passkeys, oldest first; an account without any gets an
  // empty list, not an error.
  server.get(
      "/auth/passkey/list",
      signed_in([&store](const httplib::Request&, httplib::Response& res, const std::string& sub) {
        reply_json(res, {{"passkeys", passkey_rows(store, sub)}});
      }));

  // DELETE /auth/passkey/delete {credential_id}.
  server.del(
      "/auth/passkey/delete", signed_in([&store](const httplib::Request& req,
                                                 httplib::Response& res, const std::string& sub) {
        auto body = parse_body(req, res);
        if (!body) return;
        // The account is part of the condition, so another account's passkey is not removed and
        // gets the same 404 as an id that does not exist. RETURNING is what tells a deletion from
        // a miss.
        const auto removed = store.query(
            "DELETE FROM acct_passkeys WHERE credential_id = ? AND sub = ? RETURNING credential_id",
            {text_of(*body, "credential_id"), sub});
        if (removed.empty()) {
          fail(res, 404, "No such passkey");
          return;
        }
        res.status = 204;
      }));
}

// The signed-in account's devices.
void install_device_routes(Server& server) {
  Store& store = server.store();

  // POST /auth/device {fingerprint, name}: registers (or refreshes) this device.
  server.post(
      "/auth/device", signed_in([&store](const httplib::Request& req, httplib::Response& res,
                                         const std::string& sub) {
        auto body = parse_body(req, res);
        if (!body) return;
        const std::string fingerprint = text_of(*body, "fingerprint");
        // The fingerprint is half of the table's key, so an overlong one is refused rather than
        // cut: two that differ only after the cut would become one device.
        if (fingerprint.empty() || fingerprint.size() > 200) {
          fail(res, 400, "A device fingerprint is required");
          return;
        }
        // The same fingerprint under the same account updates its row, so signing in again adds no
        // second entry. Two accounts on one device have a row each.
        store.query(
            "INSERT INTO acct_devices (sub, fingerprint, name, last_seen_s) VALUES (?,?,?,?)"
            " ON CONFLICT(sub, fingerprint) DO UPDATE SET name = excluded.name, last_seen_s ="
            " excluded.last_seen_s",
            {sub, fingerprint, text_of(*body, "name").substr(0, 200), now_s()});
        reply_json(res, {{"ok", true}});
      }));

  // GET /auth/devices: the account's devices, the most recently seen first.
  server.get("/auth/devices", signed_in([&store](const httplib::Request&, httplib::Response& res,
                                                 const std::string& sub) {
               reply_json(res, {{"devices", device_rows(store, sub)}});
             }));

  // DELETE /auth/devices/<fingerprint>: forgets one device. The group in the pattern takes a
  // single path segment and is read back as matches[1].
  server.del(
      R"(/auth/devices/([^/]+))",
      signed_in(
          [&store](const httplib::Request& req, httplib::Response& res, const std::string& sub) {
            // Matching on the account as well keeps equal fingerprints of other accounts in place;
            // a device the account does not have answers 404.
            const auto removed = store.query(
                "DELETE FROM acct_devices WHERE sub = ? AND fingerprint = ? RETURNING fingerprint",
                {sub, req.matches[1].str()});
            if (removed.empty()) {
              fail(res, 404, "No such device");
              return;
            }
            res.status = 204;
          }));
}

// The referral link and the notification preferences.
void install_settings_routes(Server& server) {
  Store& store = server.store();

  // GET /referral: the account's referral link on the public site. The asking page's origin
  // is no address for others (the desktop program's pages are vora-app://localhost).
  const std::string site = server.options().site_url;
  server.get("/referral", signed_in([&store, site](const httplib::Request&, httplib::Response& res,
                                                   const std::string& sub) {
               // The first request creates the code and later ones return the same, so a link
               // already passed on stays valid. The site address was copied into the handler when
               // the route was installed.
               const auto extras = extras_of(store, sub);
               reply_json(res, {{"url", site + "/r/" + extras["referral_code"].get<std::string>()},
                                {"code", extras["referral_code"]}});
             }));

  // GET /user/prefs: both switches. An account that has not set them gets the table's defaults,
  // SMS off and e-mail on. The columns hold 0 or 1 and are turned into booleans for the reply.
  server.get("/user/prefs", signed_in([&store](const httplib::Request&, httplib::Response& res,
                                               const std::string& sub) {
               const auto extras = extras_of(store, sub);
               reply_json(res, {{"sms_enabled", extras["sms_enabled"].get<int>() != 0},
                                {"email_enabled", extras["email_enabled"].get<int>() != 0}});
             }));

  // PATCH /user/prefs {sms_enabled, email_enabled}: both switches, as booleans.
  server.patch("/user/prefs", signed_in([&store](const httplib::Request& req,
                                                 httplib::Response& res, const std::string& sub) {
                 auto body = parse_body(req, res);
                 if (!body) return;
                 // The object test comes first because looking up a key in an array or a string
                 // throws. On an object, [] adds a missing key as null, which is not a boolean, so
                 // leaving out either switch is refused and a partial update is not possible.
                 if (!body->is_object() || !(*body)["sms_enabled"].is_boolean() ||
                     !(*body)["email_enabled"].is_boolean()) {
                   fail(res, 400, "sms_enabled and email_enabled must be booleans");
                   return;
                 }
                 // Makes the row if needed; without it the update would change nothing for an
                 // account that has no extras yet, while the reply would still show the new
                 // values.
                 extras_of(store, sub);
                 const bool sms = (*body)["sms_enabled"].get<bool>();
                 const bool email = (*body)["email_enabled"].get<bool>();
                 store.query(
                     "UPDATE acct_extras SET sms_enabled = ?, email_enabled = ? WHERE sub = ?",
                     {sms ? 1 : 0, email ? 1 : 0, sub});
                 reply_json(res, {{"sms_enabled", sms}, {"email_enabled", email}});
               }));
}

// The data export and the account's deletion.
void install_user_data_routes(Server& server) {
  Store& store = server.store();

  // GET /user/export: everything the stand-in holds about the account (no secrets).
  server.get(
      "/user/export",
      signed_in([&store](const httplib::Request&, httplib::Response& res, const std::string& sub) {
        // Creates the extras row if the account has none, so the preferences and the nullable
        // fields below can be read without a test for a missing row.
        const auto extras = extras_of(store, sub);
        const auto account = store.query(
            "SELECT email, phone_number, first_name, user_region, created_s FROM auth_users WHERE"
            " sub = ?",
            {sub});
        nlohmann::json events = nlohmann::json::array();
        for (const auto& row : store.query(
                 "SELECT name, properties, at_s FROM events WHERE sub = ? ORDER BY id", {sub}))
          events.push_back(
              {{"name", row["name"]},
               {"properties",
                nlohmann::json::parse(row["properties"].get<std::string>(), nullptr, false)},
               {"at", iso_time(row["at_s"].get<int64_t>())}});
        // The fields are picked one by one, so a column added to a table does not appear in the
        // export until it is named here. Passkeys and devices use the same shape as their list
        // routes.
        reply_json(res, {{"exported_at", iso_time(now_s())},
                         {"account", account.empty() ? nlohmann::json() : account[0]},
                         {"last_name", extras["last_name"]},
                         {"consent_at", extras["consent_at"]},
                         {"notification_prefs",
                          {{"sms_enabled", extras["sms_enabled"].get<int>() != 0},
                           {"email_enabled", extras["email_enabled"].get<int>() != 0}}},
                         {"devices", device_rows(store, sub)},
                         {"passkeys", passkey_rows(store, sub)},
                         {"events", events}});
      }));

  // POST /user/delete: removes the account and everything kept for it; its sessions end.
  server.post(
      "/user/delete",
      signed_in([&store](const httplib::Request&, httplib::Response& res, const std::string& sub) {
        // Each table named here has a `sub` column, which the shared statement relies on; a new
        // table with data per account has to be added to this list. The deletes are separate
        // statements with auth_users last, so if an earlier one throws, the account row is still
        // there and the request can be repeated.
        for (const char* table : {"acct_passkeys", "acct_devices", "acct_extras", "acct_challenges",
                                  "auth_refresh_tokens", "events", "auth_users"})
          store.query(std::string("DELETE FROM ") + table + " WHERE sub = ?", {sub});
        reply_json(res, {{"deleted", true}});
      }));
}

// Test control: the last code sent to a number, the last link sent to an address.
void install_outbox_control_routes(Server& server, const std::shared_ptr<Outbox>& outbox) {
  // Decided once, at installation: without the option these paths are not registered at all,
  // rather than refused on each request.
  if (server.options().test_control) {
    server.http().Get("/__control/auth/last-code",
                      [outbox](const httplib::Request& req, httplib::Response& res) {
                        // Held until the reply has been built, because the iterator points into a
                        // map that a concurrent send may change. The lookup is by exact text, so
                        // the number must be spelled as it was sent, without outer blanks.
                        std::lock_guard lock(outbox->mutex);
                        auto it = outbox->codes.find(req.get_param_value("phone"));
                        if (it == outbox->codes.end())
                          return fail(res, 404, "no code sent to that number");
                        reply_json(res, {{"code", it->second}});
                      });
    server.http().Get("/__control/auth/last-link",
                      [outbox](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(outbox->mutex);
                        auto it = outbox->links.find(req.get_param_value("email"));
                        if (it == outbox->links.end())
                          return fail(res, 404, "no link sent to that address");
                        // Replies with the whole stored object, token, state and link, so a test
                        // can call the verify route without taking the link apart.
                        reply_json(res, it->second);
                      });
  }
}

}  // namespace

// The tables are created before any route that queries them is registered. The outbox is shared by
// the sending routes and the control routes; the handlers hold shared pointers to it, which keep
// it alive after this function returns.
void install_account_routes(Server& server) {
  ensure_schema(server.store());
  auto outbox = std::make_shared<Outbox>(server.options().print_sign_ins);
  install_phone_routes(server, outbox);
  install_link_routes(server, outbox);
  install_contact_routes(server);
  install_passkey_sign_in_routes(server);
  install_passkey_routes(server);
  install_device_routes(server);
  install_settings_routes(server);
  install_user_data_routes(server);
  install_outbox_control_routes(server, outbox);
}

}  // namespace standin
