// The opener's scope check: which addresses may be handed to the system's handler.
//
// Scope values are objects {"url": "<pattern>"} with an optional "app" (a program name, or true
// for any program). Patterns are LabelPattern wildcards over the whole address, case-sensitive,
// with "*" crossing "/". A deny value that matches refuses; otherwise an allow value must match
// and admit the program asked for (a value without "app" admits only the default handler).
//
// The main window's opener scope allows exactly the addresses that begin with "mailto:",
// "tel:", "http://" or "https://"; is_openable_url() is that check for callers outside the
// opener service (the application's own open_url command).
//
// Threads: any; pure functions. Owns: nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/access/access_records.h"

namespace host::access {

// Nothing when the address may be opened, else the refusal text
// "Not allowed to open url <address>" (+ " with <program>" when a program was asked for).
std::optional<std::string> check_open_url(const std::vector<ScopeValues>& scopes,
                                          std::string_view address,
                                          std::optional<std::string_view> program = std::nullopt);

// The opener's default address patterns, in order: "mailto:*", "tel:*", "http://*", "https://*".
const std::vector<std::string>& default_opener_url_patterns();

// True when `address` begins with "mailto:", "tel:", "http://" or "https://" (case-sensitive).
bool is_openable_url(std::string_view address);

}  // namespace host::access
