// The deep-link service ("deep-link"): the application's URL schemes (settings
// "deep-link" -> desktop.schemes, ["vora"] here). Links among the program's start arguments are
// the current links ("plugin:deep-link|get_current"); links among a second launch's arguments
// replace them and reach every page as the event "deep-link://new-url" (payload: the list of
// links). register_deep_link_schemes() makes this program the desktop's handler of the schemes.
//
// Threads: main thread (commands are quick; the desktop-file write is small).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/app.h"

namespace host {

std::unique_ptr<Service> make_deep_link_service();

// A check every link passes before the page sees it (get_current and second launches): false
// drops the link. The program installs it in its setup; without one every link passes.
using DeepLinkFilter = std::function<bool(const std::string& link)>;
void set_deep_link_filter(App& app, DeepLinkFilter filter);

// The arguments that are links of one of `schemes` (scheme compared case-insensitively, the
// link needing something after "scheme:"); others are dropped.
std::vector<std::string> deep_links_among(const std::vector<std::string>& args,
                                          const std::vector<std::string>& schemes);

// Writes an XDG desktop entry that declares this executable the handler of the configured
// schemes (x-scheme-handler/<scheme>) and makes it their default in the user's mimeapps.list,
// so xdg-open and GIO launch it for such links. Returns an error text, or empty on success.
std::string register_deep_link_schemes(App& app);

}  // namespace host
