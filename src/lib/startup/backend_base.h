// The backend named at run time (VORA_API_BASE): the embedded front end was built with one
// backend base; a program started with VORA_API_BASE serves "/config.json" naming that base,
// which the front end reads before its first request, and its pages' content policy admits
// the base's origin for connections and media in place of the built backend's.
//
// Threads: start-up only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/context.h"

namespace vora {

// The origin ("http://127.0.0.1:8787") of an http(s) base without query or fragment; nothing
// for anything else.
std::optional<std::string> backend_origin(std::string_view base);

// Applies `base` to the context (served "/config.json" and the content policy); false, and the
// context unchanged, when `base` is no http(s) base.
bool apply_backend_base(host::ApplicationContext& context, std::string_view base);

}  // namespace vora
