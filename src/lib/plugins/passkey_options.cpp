#include "plugins/passkey_options.h"

#include <optional>
#include <span>

namespace vora::plugins {

namespace {

enum class Kind { Text, U64, TextList, CredentialList };

struct Field {
  std::string_view name;
  Kind kind;
  bool required;
};

// Checks one field's value and gives it back, or throws the reader's error.
json check(const Field& field, const json& value) {
  switch (field.kind) {
    case Kind::Text:
      if (!value.is_string()) invalid_type(value, "a string");
      return value;
    case Kind::U64:
      if (value.is_number_unsigned()) return value;
      if (value.is_number_integer()) {
        if (value.get<std::int64_t>() < 0) invalid_value(value, "u64");
        return value;
      }
      invalid_type(value, "u64");
    case Kind::TextList:
      if (!value.is_array()) invalid_type(value, "a sequence");
      for (const auto& item : value)
        if (!item.is_string()) invalid_type(item, "a string");
      return value;
    case Kind::CredentialList:
      if (!value.is_array()) invalid_type(value, "a sequence");
      for (const auto& item : value) read_allow_credential(item);
      return value;
  }
  return value;
}

// The record's field values (absent ones empty), read from an object or an array.
std::vector<std::optional<json>> read_fields(const json& value, std::string_view record,
                                             std::span<const Field> fields) {
  std::vector<std::optional<json>> values(fields.size());
  if (value.is_object()) {
    // nlohmann keeps object members sorted by name, the order in which they are read.
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == key) values[i] = check(fields[i], member);
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !values[i])
        throw ReadError("missing field `" + std::string(fields[i].name) + "`");
    return values;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) {
        if (fields[i].required)
          throw ReadError("invalid length " + std::to_string(value.size()) + ", expected " +
                          std::string(record) + " with " + std::to_string(fields.size()) +
                          " elements");
        continue;
      }
      values[i] = check(fields[i], value[i]);
    }
    if (value.size() > fields.size())
      throw ReadError("invalid length " + std::to_string(value.size()) +
                      ", expected fewer elements in array");
    return values;
  }
  invalid_type(value, record);
}

std::string text_or(const std::optional<json>& value, std::string fallback) {
  return value ? value->get<std::string>() : std::move(fallback);
}

std::vector<std::string> texts(const std::optional<json>& value) {
  return value ? value->get<std::vector<std::string>>() : std::vector<std::string>{};
}

std::vector<AllowCredential> credentials(const std::optional<json>& value) {
  std::vector<AllowCredential> out;
  if (value)
    for (const auto& item : *value) out.push_back(read_allow_credential(item));
  return out;
}

constexpr Field kAllowCredential[] = {{"id", Kind::Text, true},
                                      {"transports", Kind::TextList, false}};

constexpr Field kRegisterOptions[] = {
    {"challenge", Kind::Text, true},
    {"rp_id", Kind::Text, true},
    {"rp_name", Kind::Text, true},
    {"user_id", Kind::Text, true},
    {"user_name", Kind::Text, true},
    {"user_display_name", Kind::Text, false},
    {"user_verification", Kind::Text, false},
    {"attestation", Kind::Text, false},
    {"timeout_ms", Kind::U64, false},
    {"exclude_credentials", Kind::CredentialList, false},
};

constexpr Field kAuthenticateOptions[] = {
    {"challenge", Kind::Text, true},
    {"rp_id", Kind::Text, true},
    {"allow_credentials", Kind::CredentialList, false},
    {"user_verification", Kind::Text, false},
    {"timeout_ms", Kind::U64, false},
};

}  // namespace

AllowCredential read_allow_credential(const json& value) {
  if (!value.is_object() && !value.is_array()) invalid_type(value, "struct AllowCredential");
  auto v = read_fields(value, "struct AllowCredential", kAllowCredential);
  return {v[0]->get<std::string>(), texts(v[1])};
}

RegisterOptions read_register_options(const json& value) {
  auto v = read_fields(value, "struct RegisterOptions", kRegisterOptions);
  RegisterOptions o;
  o.challenge = v[0]->get<std::string>();
  o.rp_id = v[1]->get<std::string>();
  o.rp_name = v[2]->get<std::string>();
  o.user_id = v[3]->get<std::string>();
  o.user_name = v[4]->get<std::string>();
  o.user_display_name = text_or(v[5], "");
  o.user_verification = text_or(v[6], "preferred");
  o.attestation = text_or(v[7], "none");
  if (v[8]) o.timeout_ms = v[8]->get<std::uint64_t>();
  o.exclude_credentials = credentials(v[9]);
  return o;
}

AuthenticateOptions read_authenticate_options(const json& value) {
  auto v = read_fields(value, "struct AuthenticateOptions", kAuthenticateOptions);
  AuthenticateOptions o;
  o.challenge = v[0]->get<std::string>();
  o.rp_id = v[1]->get<std::string>();
  o.allow_credentials = credentials(v[2]);
  o.user_verification = text_or(v[3], "preferred");
  if (v[4]) o.timeout_ms = v[4]->get<std::uint64_t>();
  return o;
}

}  // namespace vora::plugins
