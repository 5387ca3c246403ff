// The opener service ("opener"): hands addresses to the desktop's default handler, within the
// caller's URL scope (the main window may open "mailto:", "tel:", "http://" and "https://"
// addresses), and reveals picked files in the file manager.
//
// Link interception: a script on every page takes over a click on a link when the page has
// not handled it, the primary button is used, neither Meta nor Alt is held, the nearest link
// on the click's path has an address, the link targets "_blank" or Ctrl or Shift is held, and
// the address is http, https, mailto or tel. Such a click's default action is cancelled and
// the address goes through open_url, so the same scope check applies. Other clicks go to the
// page as usual.
//
// Threads: main thread.
#pragma once

#include <memory>
#include <string_view>

#include "host/core/service.h"

namespace host::opener {

std::unique_ptr<Service> make_opener_service(bool intercept_links = true);

// The link-interception script (runs after the bridge script in each page's top frame).
std::string_view link_interception_script();

}  // namespace host::opener
