/*
 * Drives the sign-in and account routes over HTTP and checks the status and JSON that come back.
 * Each test constructs its own server and talks to it through post() and headers(), which supply
 * the origin and the optional bearer token. Codes and links that would go to a phone or mailbox
 * are read back through /__control routes. The passkey test instead plays the device:
 * Authenticator builds the CBOR and signatures, client_data the browser's JSON, and every attempt
 * must first ask the server for a challenge. Order matters within a test, since codes, links and
 * challenges are spent by use.
 */
#include <cbor.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>
#include <regex>

#include "running_server.h"
#include "server.h"
#include "webauthn.h"

namespace {

using Server = standin::testing::RunningServer;
using nlohmann::json;
namespace wa = standin::webauthn;

const std::string kOrigin = "http://localhost:8080";

// The origin goes out with every call, while an empty token leaves the Authorization header out
// altogether, which is how the tests act as a signed-out caller.
httplib::Headers headers(const std::string& token = "", const std::string& origin = kOrigin) {
  httplib::Headers h{{"Origin", origin}};
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return h;
}

// The answer's status goes to *status, and the body is the return value. Passing nullptr as the
// body makes a JSON null, which is sent as an empty body rather than as the text "null".
json post(httplib::Client& c, const std::string& path, const json& body, int* status,
          const std::string& token = "", const std::string& origin = kOrigin) {
  auto res = c.Post(path.c_str(), headers(token, origin), body.is_null() ? "" : body.dump(),
                    "application/json");
  *status = res ? res->status : -1;
  // Parsing with exceptions off turns an empty or non-JSON answer into a discarded value, so a
  // route that answers without JSON can still be checked by its status. When no response arrives,
  // the status is -1 and the result is null.
  return res ? json::parse(res->body, nullptr, false) : json();
}

// Call this only after a successful /auth/phone/start for the same number: the response is
// dereferenced and "code" must be a string, otherwise the test ends in a crash or an exception
// instead of a failed expectation.
std::string last_code(httplib::Client& c, const std::string& phone) {
  httplib::Params q{{"phone", phone}};
  auto res = c.Get("/__control/auth/last-code", q, httplib::Headers{});
  return json::parse(res->body)["code"].get<std::string>();
}

TEST(StandinAccount, PhoneCodesAreCheckedSpentAndLimited) {
  Server server;
  auto c = server.client();
  int status = 0;
  post(c, "/auth/phone/start", {{"phone", "+1 555"}}, &status);
  EXPECT_EQ(status, 400);
  post(c, "/auth/phone/start", {{"phone", "+15550001234"}}, &status);
  ASSERT_EQ(status, 200);
  const std::string code = last_code(c, "+15550001234");
  ASSERT_EQ(code.size(), 6u);
  // The guess must differ from a code that is not known beforehand. A code of "000000" gives
  // "111111", and any other code gives "000000".
  const std::string wrong = code == "000000" ? "111111" : "000000";

  // One wrong guess must not spend the code, because the right code is expected to work straight
  // after it.
  auto answer = post(c, "/auth/phone/verify",
                     {{"phone", "+15550001234"}, {"code", wrong}, {"user_region", "US"}}, &status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(answer["error"], "Incorrect code");
  answer = post(c, "/auth/phone/verify",
                {{"phone", "+15550001234"}, {"code", code}, {"user_region", "US"}}, &status);
  ASSERT_EQ(status, 200);
  auto me = c.Get("/user/me", headers(answer["access_token"]));
  EXPECT_EQ(json::parse(me->body)["phone_number"], "+15550001234");
  // Spent: the same code never signs in twice.
  answer = post(c, "/auth/phone/verify", {{"phone", "+15550001234"}, {"code", code}}, &status);
  EXPECT_EQ(status, 400);
  EXPECT_NE(answer["error"].get<std::string>().find("No active code"), std::string::npos);

  // Five wrong guesses end the code.
  post(c, "/auth/phone/start", {{"phone", "+15550001234"}}, &status);
  const std::string next = last_code(c, "+15550001234");
  const std::string miss = next == "000000" ? "111111" : "000000";
  // These four misses only use up guesses, so their statuses are not checked. The fifth, below,
  // must answer 429, and after it even the right code gets 400 because the code is gone.
  for (int i = 0; i < 4; ++i)
    post(c, "/auth/phone/verify", {{"phone", "+15550001234"}, {"code", miss}}, &status);
  answer = post(c, "/auth/phone/verify", {{"phone", "+15550001234"}, {"code", miss}}, &status);
  EXPECT_EQ(status, 429);
  post(c, "/auth/phone/verify", {{"phone", "+15550001234"}, {"code", next}}, &status);
  EXPECT_EQ(status, 400);
}

TEST(StandinAccount, EmailLinksAreOneTimeAndBoundToTheRequestersState) {
  Server server;
  auto c = server.client();
  int status = 0;
  // 32 characters long; the same value must come back at verification, as it ties the link to
  // whoever asked for it.
  const std::string state(32, 'a');
  post(c, "/auth/magic-link", {{"email", "ann@example.test"}}, &status);
  EXPECT_EQ(status, 400) << "a request without a state is refused";
  post(c, "/auth/magic-link",
       {{"email", "ann@example.test"}, {"state", state}, {"client", "desktop"}}, &status);
  ASSERT_EQ(status, 200);
  auto res = c.Get("/__control/auth/last-link", httplib::Params{{"email", "ann@example.test"}},
                   httplib::Headers{});
  auto sent = json::parse(res->body);
  // For the desktop client the link uses the app's own scheme. The whole string is compared, so
  // the order of token and state counts as well as their values.
  EXPECT_EQ(sent["link"],
            "vora://auth/callback?token=" + sent["token"].get<std::string>() + "&state=" + state);
  const std::string token = sent["token"];

  // The token is fixed by the capture, so the calls below differ only in the state they present.
  auto verify = [&](const std::string& s) {
    return c.Get("/auth/magic-link/verify", httplib::Params{{"token", token}, {"state", s}},
                 httplib::Headers{});
  };
  // A wrong state answers 403 and leaves the token usable, which the next call with the right
  // state proves. Swapping the two calls would lose that check, since success spends the token.
  EXPECT_EQ(verify(std::string(32, 'b'))->status, 403);
  auto ok = verify(state);
  ASSERT_EQ(ok->status, 200) << ok->body;
  auto session = json::parse(ok->body);
  // The account was made from an email address alone, so neither a phone nor a name is known yet.
  EXPECT_EQ(session["has_phone"], false);
  EXPECT_EQ(session["has_name"], false);
  EXPECT_EQ(verify(state)->status, 400);

  // A web request gets a link on the page's own site.
  post(c, "/auth/magic-link", {{"email", "ann@example.test"}, {"state", state}}, &status);
  res = c.Get("/__control/auth/last-link", httplib::Params{{"email", "ann@example.test"}},
              httplib::Headers{});
  EXPECT_EQ(json::parse(res->body)["link"].get<std::string>().rfind(kOrigin + "/auth/callback?", 0),
            0u);
}

TEST(StandinAccount, ANewPhoneOrAddressMustBeValidAndHeldByNoOtherAccount) {
  Server server;
  auto c = server.client();
  int status = 0;
  // Opens a session for the given user fields through the control route and returns its access
  // token. It also overwrites the shared status.
  auto session = [&](const json& user) {
    return post(c, "/__control/auth/session", user, &status)["access_token"].get<std::string>();
  };
  // This account has to exist before the cases run, as it holds the address and the number that
  // the two 409 cases try to take. Its token is not needed.
  session({{"sub", "other"}, {"email", "other@example.test"}, {"phone_number", "+15550009999"}});
  const std::string token = session({{"sub", "me"}, {"email", "me@example.test"}});

  // Each case is a refused change, with the exact error text expected. The address in the 409 case
  // has spaces around it, so it only collides if the server trims before it compares.
  struct Case {
    const char* path;
    json body;
    int status;
    const char* error;
  } cases[] = {
      {"/auth/update-email", {{"email", "not an address"}}, 400, "Enter a valid email address"},
      {"/auth/update-email",
       {{"email", " other@example.test "}},
       409,
       "That email address is linked to another account"},
      {"/auth/phone/link", {{"phone", "555"}, {"code", "123456"}}, 400, "Invalid phone number"},
      // Another account's number is refused before any code is looked at.
      {"/auth/phone/link",
       {{"phone", "+15550009999"}, {"code", "123456"}},
       409,
       "That phone number is linked to another account"},
      {"/auth/phone/link",
       {{"phone", "+15550001111"}, {"code", "123456"}},
       400,
       "No active code for this number. Request a new one."},
  };
  // All cases run with the token of "me" against one server. None of them may change the account,
  // so their order does not matter.
  for (const auto& test : cases) {
    auto answer = post(c, test.path, test.body, &status, token);
    EXPECT_EQ(status, test.status) << test.path << " " << test.body.dump();
    EXPECT_EQ(answer["error"], test.error) << test.path << " " << test.body.dump();
  }
  // The body is acceptable here; only the absent token makes this fail.
  post(c, "/auth/update-email", {{"email", "me@example.test"}}, &status);
  EXPECT_EQ(status, 401) << "signed out";

  // The account's own address and a free number with its code are taken, trimmed.
  EXPECT_EQ(post(c, "/auth/update-email", {{"email", " me@example.test "}}, &status, token),
            json({{"email", "me@example.test"}}));
  EXPECT_EQ(status, 200);
  // Linking needs an active code for the number, so one is requested first. last_code() is an
  // argument of the link call below and therefore runs before that request is sent. The number is
  // linked with a trailing space, yet must match the code issued without it.
  post(c, "/auth/phone/start", {{"phone", "+15550001111"}}, &status);
  ASSERT_EQ(status, 200);
  EXPECT_EQ(
      post(c, "/auth/phone/link",
           {{"phone", "+15550001111 "}, {"code", last_code(c, "+15550001111")}}, &status, token),
      json({{"phone_number", "+15550001111"}}));
  // Reads the account back, so the new values must have been stored and not just echoed in the
  // answers above.
  auto me = json::parse(c.Get("/user/me", headers(token))->body);
  EXPECT_EQ(me["phone_number"], "+15550001111");
  EXPECT_EQ(me["email"], "me@example.test");
}

// A software authenticator: one P-256 key, "none" attestation, a counter.
class Authenticator {
 public:
  // Makes a fresh key pair, then reads the public point in two calls: the first, with no buffer,
  // reports the length, and the second fills the resized string. auth_data() relies on the
  // uncompressed form, which is 65 bytes for P-256: 0x04, then 32 bytes of X and 32 of Y.
  Authenticator() : m_key(EVP_EC_gen("P-256"), EVP_PKEY_free) {
    size_t length = 0;
    EVP_PKEY_get_octet_string_param(m_key.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length);
    m_point.resize(length);
    EVP_PKEY_get_octet_string_param(m_key.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                    reinterpret_cast<unsigned char*>(m_point.data()), length,
                                    &length);
  }

  // The two unprintable bytes at the end mean the id has to be base64url encoded to travel in
  // JSON. It is 13 bytes long, so its length field in auth_data() is 00 0D.
  const std::string id = std::string("credential-") + char(1) + char(2);
  // Raised before each use, so the first authenticator data carries 1 and later data carries a
  // higher value, as WebAuthn expects of a device that counts its signatures.
  uint32_t counter = 0;

  // Lays out WebAuthn authenticator data: 32 bytes of rp id hash, one flag byte and a four-byte
  // counter, 37 bytes in all. Registration appends the credential id and public key; an assertion
  // stops after the counter.
  std::string auth_data(const std::string& rp_id, bool with_credential) {
    std::string out = wa::sha256(rp_id);
    // UP is 0x01, UV is 0x04 and AT is 0x40, so 0x45 announces the credential data that follows
    // and 0x05 says there is none. The flag has to agree with the early return below.
    out += char(with_credential ? 0x45 : 0x05);  // UP, UV (+ AT)
    ++counter;
    // Big-endian, highest byte first: a counter of 1 becomes 00 00 00 01.
    for (int shift : {24, 16, 8, 0}) out += char((counter >> shift) & 0xff);
    if (!with_credential) return out;
    // The AAGUID field, which names the authenticator model; zeros mean that none is given.
    out += std::string(16, '\0');
    // The id's length comes first as two big-endian bytes, because the id has no terminator and
    // the key follows directly.
    out += char(id.size() >> 8);
    out += char(id.size() & 0xff);
    out += id;
    // The public key as a COSE map. The size is fixed at creation, so it must equal the number of
    // add() calls below; a definite map takes no further pairs once it is full.
    cbor_item_t* key = cbor_new_definite_map(5);
    // cbor_move gives up the caller's reference without freeing the item, leaving the map as sole
    // owner. Releasing the map in serialize() then frees the keys and values too.
    auto add = [&](cbor_item_t* k, cbor_item_t* v) {
      cbor_map_add(key, {cbor_move(k), cbor_move(v)});
    };
    // COSE labels: 1 is the key type, with 2 for an elliptic curve key holding X and Y; 3 is the
    // algorithm, and -1 the curve, where 1 is P-256. CBOR stores a negative number n as -1 - n, so
    // negint8(6) is -7, ES256, and negint8(0) is label -1.
    add(cbor_build_uint8(1), cbor_build_uint8(2));
    add(cbor_build_uint8(3), cbor_build_negint8(6));
    add(cbor_build_negint8(0), cbor_build_uint8(1));
    // Label -2 is X, taken from offset 1 to skip the 0x04 prefix. Label -3 below is Y, taken from
    // offset 33, right after X.
    add(cbor_build_negint8(1),
        cbor_build_bytestring(reinterpret_cast<const unsigned char*>(m_point.data()) + 1, 32));
    add(cbor_build_negint8(2),
        cbor_build_bytestring(reinterpret_cast<const unsigned char*>(m_point.data()) + 33, 32));
    out += serialize(key);
    return out;
  }

  // Wraps authenticator data in the three-entry attestation object. With the format "none" the
  // statement is an empty map, so registration carries no signature and the key is first exercised
  // by an assertion.
  std::string attestation(const std::string& auth) {
    cbor_item_t* map = cbor_new_definite_map(3);
    cbor_map_add(map, {cbor_move(cbor_build_string("fmt")), cbor_move(cbor_build_string("none"))});
    cbor_map_add(map,
                 {cbor_move(cbor_build_string("attStmt")), cbor_move(cbor_new_definite_map(0))});
    cbor_map_add(map, {cbor_move(cbor_build_string("authData")),
                       cbor_move(cbor_build_bytestring(
                           reinterpret_cast<const unsigned char*>(auth.data()), auth.size()))});
    return serialize(map);
  }

  // Signs the data with ECDSA over SHA-256 and returns the DER form. The digest is computed
  // inside, so the caller passes the message itself and not its hash.
  std::string sign(const std::string& data) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, m_key.get());
    // With no output buffer this only reports the largest possible size. The DER length varies
    // with the values of r and s, which is why the string is cut to the real length after signing.
    EVP_DigestSign(md.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                   data.size());
    std::string out(length, '\0');
    EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    out.resize(length);
    return out;
  }

 private:
  // Takes over the caller's reference and releases it, so the item must not be used afterwards.
  // The buffer comes from libcbor's allocator and is freed here once its bytes are copied.
  static std::string serialize(cbor_item_t* item) {
    unsigned char* buffer = nullptr;
    size_t size = 0;
    const size_t written = cbor_serialize_alloc(item, &buffer, &size);
    std::string out(reinterpret_cast<char*>(buffer), written);
    free(buffer);
    cbor_decref(&item);
    return out;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key{nullptr, EVP_PKEY_free};
  std::string m_point;

 public:
  // With copying deleted there is no implicit move either, so a key and its counter stay together
  // in one object.
  Authenticator(const Authenticator&) = delete;
};

// The JSON a browser would produce for a passkey call. The signature covers a hash of these exact
// bytes, so the same string must be both hashed and sent; building it again with other spacing
// would break the match.
std::string client_data(const std::string& type, const std::string& challenge,
                        const std::string& origin = kOrigin) {
  return json{{"type", type}, {"challenge", challenge}, {"origin", origin}, {"crossOrigin", false}}
      .dump();
}

// The demo's delivery (make run): each code and link on standard output, one line each, with
// control characters of what the caller sent shown as '?' so it cannot drive the terminal.
TEST(StandinAccount, PrintsEachCodeAndLinkWhenAskedWithTheCallersControlCharactersMasked) {
  standin::Options options;
  options.print_sign_ins = true;
  // The server is constructed before the capture starts, so the captured text begins with the
  // sign-in requests.
  Server server(options);
  auto c = server.client();
  int status = 0;
  const std::string state(32, 'a');
  ::testing::internal::CaptureStdout();
  post(c, "/auth/phone/start", {{"phone", "+15550101234"}}, &status);
  EXPECT_EQ(status, 200);
  post(c, "/auth/magic-link", {{"email", "ann\x1b[2J@example.test"}, {"state", state}}, &status,
       "", "http://localhost:8080\x07");
  EXPECT_EQ(status, 200);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::regex lines(
      "sign-in code for \\+15550101234: [0-9]{6}\n"
      "sign-in link for ann\\?\\[2J@example\\.test: http://localhost:8080\\?/auth/callback"
      "\\?token=[A-Za-z0-9_-]+&state=a{32}\n");
  // regex_match has to cover the whole output, so an extra line, a different order or an unmasked
  // byte fails the test.
  EXPECT_TRUE(std::regex_match(out, lines)) << out;

  Server quiet;  // without the option (the test control's way)
  auto q = quiet.client();
  ::testing::internal::CaptureStdout();
  post(q, "/auth/phone/start", {{"phone", "+15550101234"}}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(StandinAccount, PasskeysAreRegisteredAndAssertedWithRealSignatures) {
  Server server;
  auto c = server.client();
  const std::string token = server.token_for("pk-user");
  Authenticator authenticator;
  int status = 0;

  // Registration needs a signed-in user, and its options carry the challenge that client_data()
  // has to repeat.
  auto options = post(c, "/auth/passkey/register", nullptr, &status, token);
  ASSERT_EQ(status, 200);
  EXPECT_EQ(options["rp"]["id"], "localhost");
  const std::string cdata = client_data("webauthn.create", options["challenge"]);
  const std::string attestation =
      authenticator.attestation(authenticator.auth_data("localhost", true));
  json registration = {{"id", wa::base64url_encode(authenticator.id)},
                       {"rawId", wa::base64url_encode(authenticator.id)},
                       {"type", "public-key"},
                       {"response",
                        {{"clientDataJSON", wa::base64url_encode(cdata)},
                         {"attestationObject", wa::base64url_encode(attestation)}}}};
  auto answer = post(c, "/auth/passkey/register/verify", registration, &status, token);
  ASSERT_EQ(status, 200) << answer.dump();
  // The challenge is spent with its first use.
  post(c, "/auth/passkey/register/verify", registration, &status, token);
  EXPECT_EQ(status, 400);

  // Builds a complete assertion for one challenge. The signature covers the authenticator data
  // followed by the SHA-256 of the client data, as WebAuthn prescribes. Tampering flips the lowest
  // bit of the last byte, which alters the value but keeps the DER lengths intact, so the refusal
  // comes from the signature check and not from parsing.
  auto assertion_for = [&](const json& request, const std::string& origin, bool tamper) {
    const std::string data = client_data("webauthn.get", request["challenge"], origin);
    const std::string auth = authenticator.auth_data(request["rpId"], false);
    std::string signature = authenticator.sign(auth + wa::sha256(data));
    if (tamper) signature[signature.size() - 1] ^= 1;
    return json{{"id", wa::base64url_encode(authenticator.id)},
                {"rawId", wa::base64url_encode(authenticator.id)},
                {"type", "public-key"},
                {"response",
                 {{"clientDataJSON", wa::base64url_encode(data)},
                  {"authenticatorData", wa::base64url_encode(auth)},
                  {"signature", wa::base64url_encode(signature)}}}};
  };

  // No token is sent: the user is not known yet and has to be found from the credential.
  auto request = post(c, "/auth/passkey/authenticate", nullptr, &status);
  ASSERT_EQ(status, 200);
  auto refused = post(c, "/auth/passkey/verify", assertion_for(request, kOrigin, true), &status);
  EXPECT_EQ(status, 401) << refused.dump();
  // Each attempt asks for its own challenge, so that this refusal is due to the origin and not to
  // a spent challenge.
  request = post(c, "/auth/passkey/authenticate", nullptr, &status);
  // Only the signed client data names the other site; the HTTP Origin header is still the usual
  // one and the signature itself is valid.
  post(c, "/auth/passkey/verify", assertion_for(request, "http://evil.test", false), &status);
  EXPECT_EQ(status, 401);

  request = post(c, "/auth/passkey/authenticate", nullptr, &status);
  // Kept in a variable so that the very same assertion can be sent twice.
  const json good = assertion_for(request, kOrigin, false);
  auto session = post(c, "/auth/passkey/verify", good, &status);
  ASSERT_EQ(status, 200) << session.dump();
  EXPECT_EQ(session["sub"], "pk-user");
  post(c, "/auth/passkey/verify", good, &status);
  EXPECT_EQ(status, 400) << "a replayed assertion names a spent challenge";

  // Exactly one passkey: the repeated registration above must not have added a second.
  auto list = json::parse(c.Get("/auth/passkey/list", headers(token))->body);
  ASSERT_EQ(list["passkeys"].size(), 1u);
  auto removed = c.Delete("/auth/passkey/delete", headers(token),
                          json{{"credential_id", wa::base64url_encode(authenticator.id)}}.dump(),
                          "application/json");
  EXPECT_EQ(removed->status, 204);
  // The key, origin and challenge are all in order here, so only the deleted credential can
  // explain the 401.
  request = post(c, "/auth/passkey/authenticate", nullptr, &status);
  post(c, "/auth/passkey/verify", assertion_for(request, kOrigin, false), &status);
  EXPECT_EQ(status, 401);
}

TEST(StandinAccount, DevicesPreferencesAndDeletion) {
  Server server;
  auto c = server.client();
  const std::string token = server.token_for("acct-user");
  int status = 0;
  post(c, "/auth/device", {{"fingerprint", "fp-1"}, {"name", "Chrome on Linux"}}, &status, token);
  EXPECT_EQ(status, 200);
  // The space in the fingerprint and the empty name are deliberate: the device must still be
  // listed, and the space has to survive as %20 in the delete path below.
  post(c, "/auth/device", {{"fingerprint", "fp 2"}, {"name", ""}}, &status, token);
  auto devices = json::parse(c.Get("/auth/devices", headers(token))->body)["devices"];
  EXPECT_EQ(devices.size(), 2u);
  EXPECT_EQ(c.Delete("/auth/devices/fp%202", headers(token))->status, 204);
  EXPECT_EQ(c.Delete("/auth/devices/fp%202", headers(token))->status, 404);
  // Another user's device answers 404, just like one that does not exist, and it must stay in
  // place for the export check further down.
  EXPECT_EQ(c.Delete("/auth/devices/fp-1", headers(server.token_for("other")))->status, 404);

  auto prefs = json::parse(c.Get("/user/prefs", headers(token))->body);
  EXPECT_EQ(prefs, (json{{"sms_enabled", false}, {"email_enabled", true}}));
  auto patched =
      c.Patch("/user/prefs", headers(token),
              json{{"sms_enabled", true}, {"email_enabled", false}}.dump(), "application/json");
  EXPECT_EQ(patched->status, 200);
  EXPECT_EQ(json::parse(c.Get("/user/prefs", headers(token))->body)["sms_enabled"], true);

  // Two devices were added and "fp 2" was deleted, so one is left, provided the other user's
  // attempt removed nothing.
  auto exported = json::parse(c.Get("/user/export", headers(token))->body);
  EXPECT_EQ(exported["devices"].size(), 1u);
  post(c, "/user/delete", nullptr, &status, token);
  EXPECT_EQ(status, 200);
  // The token was valid a moment ago; deleting the account has to end its use at once.
  EXPECT_EQ(c.Get("/user/me", headers(token))->status, 401);
  EXPECT_EQ(json::parse(c.Get("/auth/devices", headers(token))->body)["devices"].size(), 0u);
}

}  // namespace
