// The device plugins' desktop answers and the frame's argument errors, run the way a granted
// command task runs them.
#include <gtest/gtest.h>

#include "plugins/device_plugins.h"
#include "plugins/passkey_options.h"

namespace vora {
namespace {

using plugins::json;

// Builds a fresh plugin for each call, so no state carries over between table rows. Any name not
// listed falls through to passkeys; a misspelt plugin name therefore shows up as a failed command
// lookup in the table test.
std::unique_ptr<plugins::DevicePlugin> plugin_named(const std::string& name) {
  if (name == "healthkit") return healthkit_plugin_init();
  if (name == "contacts") return contacts_plugin_init();
  if (name == "messages") return messages_plugin_init();
  if (name == "audio-capture") return audio_capture_plugin_init();
  return passkeys_plugin_init();
}

// One call and its outcome. `args` stays as text and is parsed just before the call, so numbers
// keep the form in which they would arrive; `ok` tells whether `answer` is a value or an error.
struct Case {
  std::string plugin, command;
  const char* args;  // JSON
  bool ok;
  json answer;  // the value, or the error text
};

// Names the failing row in assertion output, since all rows share the same assertions.
std::string label(const Case& c) { return c.plugin + "|" + c.command + " " + c.args; }

// The smallest object accepted as registration options: the five required fields and no optional
// one. Rows below add to it or overwrite fields, so any error they get comes from the change.
const json kFive = {{"challenge", "c"}, {"rp_id", "r"}, {"rp_name", "n"}, {"user_id", "u"},
                    {"user_name", "m"}};
const std::string kNoPasskeys = "passkeys are not supported on this platform";

TEST(DevicePlugins, AnswerTheirDesktopValuesAndArgumentErrors) {
  // The rows fix the order of work as well as the wording. `start_capture` with no key gets the
  // argument error and with a key gets the desktop refusal, so arguments are read before the
  // command body answers. The same holds for `passkey_authenticate`, where ["abc","rp"] passes the
  // reader and only then meets the platform refusal. Unlisted keys such as `extra` are ignored,
  // and a null `body` counts as absent.
  const std::vector<Case> cases = {
      {"healthkit", "query_health_data", R"({"dataType":"steps","start":"b","end":"a"})", true, json::array()},
      {"healthkit", "query_health_data", "{}", false,
       "invalid args `dataType` for command `query_health_data`: command query_health_data missing required key dataType"},
      {"healthkit", "request_health_authorization", R"({"types":[]})", true, false},
      {"healthkit", "request_health_authorization", R"({"types":"steps"})", false,
       "invalid args `types` for command `request_health_authorization`: invalid type: string \"steps\", expected a sequence"},
      {"healthkit", "request_health_authorization", R"({"types":["steps",7]})", false,
       "invalid args `types` for command `request_health_authorization`: invalid type: integer `7`, expected a string"},
      {"contacts", "search_contacts", R"({"query":"ann","extra":1})", true, json::array()},
      {"contacts", "search_contacts", "{}", false,
       "invalid args `query` for command `search_contacts`: command search_contacts missing required key query"},
      {"contacts", "search_contacts", R"({"query":5})", false,
       "invalid args `query` for command `search_contacts`: invalid type: integer `5`, expected a string"},
      {"contacts", "search_contacts", R"({"query":1.5})", false,
       "invalid args `query` for command `search_contacts`: invalid type: floating point `1.5`, expected a string"},
      {"contacts", "search_contacts", R"({"query":[1]})", false,
       "invalid args `query` for command `search_contacts`: invalid type: sequence, expected a string"},
      {"contacts", "search_contacts", R"({"query":{}})", false,
       "invalid args `query` for command `search_contacts`: invalid type: map, expected a string"},
      {"contacts", "search_contacts", R"({"query":true})", false,
       "invalid args `query` for command `search_contacts`: invalid type: boolean `true`, expected a string"},
      {"contacts", "request_contacts_permission", "{}", true, false},
      {"messages", "open_message_compose", R"({"to":"+1","body":null})", true, nullptr},
      {"messages", "open_message_compose", R"({"body":"hi"})", false,
       "invalid args `to` for command `open_message_compose`: command open_message_compose missing required key to"},
      {"messages", "open_message_compose", R"({"to":"+1","body":false})", false,
       "invalid args `body` for command `open_message_compose`: invalid type: boolean `false`, expected a string"},
      {"audio-capture", "start_capture", R"({"sttApiKey":""})", false, "Use start_meeting_capture on desktop targets"},
      {"audio-capture", "start_capture", "{}", false,
       "invalid args `sttApiKey` for command `start_capture`: command start_capture missing required key sttApiKey"},
      {"audio-capture", "stop_capture", "{}", false, "Use stop_meeting_capture on desktop targets"},
      {"audio-capture", "pause_capture", "{}", false, "Use pause_meeting_capture on desktop targets"},
      {"audio-capture", "resume_capture", "{}", false, "Use resume_meeting_capture on desktop targets"},
      {"audio-capture", "get_capture_status", "{}", true, {{"status", "idle"}}},
      {"passkeys", "passkey_is_available", "{}", true, false},
      {"passkeys", "passkey_register", "{}", false,
       "invalid args `options` for command `passkey_register`: command passkey_register missing required key options"},
      {"passkeys", "passkey_register", R"({"options":{}})", false,
       "invalid args `options` for command `passkey_register`: missing field `challenge`"},
      {"passkeys", "passkey_register", R"({"options":null})", false,
       "invalid args `options` for command `passkey_register`: invalid type: null, expected struct RegisterOptions"},
      {"passkeys", "passkey_authenticate", R"({"options":"x"})", false,
       "invalid args `options` for command `passkey_authenticate`: invalid type: string \"x\", expected struct AuthenticateOptions"},
      {"passkeys", "passkey_authenticate", R"({"options":["abc","rp"]})", false, kNoPasskeys},
  };
  for (const auto& c : cases) {
    auto plugin = plugin_named(c.plugin);
    const auto* command = plugin->find(c.command);
    // Has to stop the test here, because the pointer is dereferenced two lines below.
    ASSERT_NE(command, nullptr) << label(c);
    auto answer = plugins::run_command(*command, json::parse(c.args));
    EXPECT_EQ(answer.ok, c.ok) << label(c);
    // Error texts are compared in full, so a changed word in a message fails the row.
    EXPECT_EQ(answer.value, c.answer) << label(c);
  }
}

TEST(DevicePlugins, FindMatchesTheExactName) {
  auto contacts = contacts_plugin_init();
  EXPECT_NE(contacts->find("search_contacts"), nullptr);
  // A shorter name, another case, a longer name and the empty string: neither prefix nor
  // case-insensitive matching may creep into the lookup.
  for (const char* name : {"search_contact", "Search_contacts", "search_contactss", ""})
    EXPECT_EQ(contacts->find(name), nullptr) << name;
  EXPECT_EQ(contacts->name(), "contacts");
}

// The option records' reader, by the error it gives (empty: read).
std::string register_error(const json& options) {
  // An empty result means the options were accepted. Only `ReadError` is caught, so any other
  // exception escapes and fails the test that called this.
  try {
    plugins::read_register_options(options);
    return "";
  } catch (const plugins::ReadError& e) {
    return e.what();
  }
}

// Same convention as `register_error`, for the authentication record.
std::string authenticate_error(const json& options) {
  try {
    plugins::read_authenticate_options(options);
    return "";
  } catch (const plugins::ReadError& e) {
    return e.what();
  }
}

// Works on its own copy of `base`, so `kFive` stays intact. Keys already present are overwritten:
// `{"challenge", 5}` replaces "c" while the other four fields remain.
json with(json base, const json& extra) {
  base.update(extra);
  return base;
}

// Options may come as an object or as an array whose elements fill the fields by position. Both
// forms go through the same table, with an empty text for input that must be accepted.
TEST(PasskeyOptions, ReadLikeTheJsonReader) {
  struct Row {
    json options;
    std::string register_error;
  };
  // The `timeout_ms` rows walk the edges of an unsigned 64-bit integer. 18446744073709551615 is
  // the maximum and is read; one more no longer fits, so the JSON parser yields a floating point
  // number and the error speaks of one. 60000.0 is refused for its type although its value is
  // whole. Null is refused for an optional field instead of selecting the default. In array form
  // five elements are enough, ten are the limit, and an eleventh is an error.
  const std::vector<Row> rows = {
      {kFive, ""},
      {with(kFive, {{"rpId", "x"}, {"extensions", {{"a", 1}}}}), ""},
      {with(kFive, {{"user_verification", nullptr}}), "invalid type: null, expected a string"},
      {with(kFive, {{"timeout_ms", -1}}), "invalid value: integer `-1`, expected u64"},
      {with(kFive, {{"timeout_ms", 1.5}}), "invalid type: floating point `1.5`, expected u64"},
      {with(kFive, {{"timeout_ms", 60000.0}}), "invalid type: floating point `60000.0`, expected u64"},
      {with(kFive, {{"timeout_ms", json::parse("18446744073709551615")}}), ""},
      {with(kFive, {{"timeout_ms", json::parse("18446744073709551616")}}),
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {with(kFive, {{"timeout_ms", "60000"}}), "invalid type: string \"60000\", expected u64"},
      {json{{"rp_id", "r"}}, "missing field `challenge`"},
      {json{{"challenge", "c"}}, "missing field `rp_id`"},
      // Members are read in name order: `challenge` fails before `timeout_ms` is looked at.
      {with(kFive, {{"challenge", 5}, {"timeout_ms", "x"}}),
       "invalid type: integer `5`, expected a string"},
      {with(kFive, {{"exclude_credentials", {{{"transports", {"internal"}}}}}}), "missing field `id`"},
      {with(kFive, {{"exclude_credentials", {{{"id", "x"}, {"transports", nullptr}}}}}),
       "invalid type: null, expected a sequence"},
      {with(kFive, {{"exclude_credentials", {7}}}), "invalid type: integer `7`, expected struct AllowCredential"},
      {with(kFive, json::parse(R"({"exclude_credentials":[["x",["usb"]]]})")), ""},
      {with(kFive, {{"exclude_credentials", {{{"id", "x"}, {"transports", {1}}}}}}),
       "invalid type: integer `1`, expected a string"},
      {json::array({"c", "r", "n"}), "invalid length 3, expected struct RegisterOptions with 10 elements"},
      {json::array({"c", "r", "n", "u", "m"}), ""},
      {json::array({"c", "r", "n", "u", "m", "", "p", "none", 1, json::array(), "x"}),
       "invalid length 11, expected fewer elements in array"},
      {json::array({"c", 2}), "invalid type: integer `2`, expected a string"},
      {json(true), "invalid type: boolean `true`, expected struct RegisterOptions"},
      {json(3), "invalid type: integer `3`, expected struct RegisterOptions"},
      {json::parse(R"("a\"b")"), "invalid type: string \"a\\\"b\", expected struct RegisterOptions"},
  };
  // The options are printed with a mismatch, since the rows carry no names.
  for (const auto& row : rows) EXPECT_EQ(register_error(row.options), row.register_error) << row.options;

  // Two positional elements are enough here, against five for registration.
  EXPECT_EQ(authenticate_error(json::array({"abc", "rp"})), "");
  // Six elements exceed the five this record can hold; the extra one is an error and is not
  // dropped.
  EXPECT_EQ(authenticate_error(json::array({"a", "r", json::array(), "p", 1, 2})),
            "invalid length 6, expected fewer elements in array");
  // Too short an array is reported with its own length and the full field count, 5, although only
  // two elements are required.
  EXPECT_EQ(authenticate_error(json::array({"a"})),
            "invalid length 1, expected struct AuthenticateOptions with 5 elements");
  EXPECT_EQ(authenticate_error(json{{"challenge", 5}}), "invalid type: integer `5`, expected a string");
  // `rpId` is not an alias: it is skipped as an unknown key, which leaves `rp_id` missing.
  EXPECT_EQ(authenticate_error(json{{"challenge", "c"}, {"rpId", "r"}}), "missing field `rp_id`");
  // Errors inside a nested credential surface with the plain field name and no path to the list
  // element.
  EXPECT_EQ(authenticate_error(json{{"challenge", "c"}, {"rp_id", "r"}, {"allow_credentials", {{{"transports", {"internal"}}}}}}),
            "missing field `id`");
}

TEST(PasskeyOptions, AbsentOptionalFieldsTakeTheirDefaults) {
  // `kFive` holds no optional field, so each value checked below comes from the reader's defaults.
  auto o = plugins::read_register_options(kFive);
  EXPECT_EQ(o.user_display_name, "");
  EXPECT_EQ(o.user_verification, "preferred");
  EXPECT_EQ(o.attestation, "none");
  EXPECT_EQ(o.timeout_ms, 60000u);
  EXPECT_TRUE(o.exclude_credentials.empty());
  // The array stops after the two required elements, so the remaining fields must get defaults in
  // positional form too.
  auto a = plugins::read_authenticate_options(json::array({"abc", "rp"}));
  EXPECT_EQ(a.rp_id, "rp");
  EXPECT_EQ(a.user_verification, "preferred");
  EXPECT_EQ(a.timeout_ms, 60000u);
}

}  // namespace
}  // namespace vora
