/*
 * Opens URLs, and the folders of picked files, through the shell backend. When interception is on,
 * attaching adds a script to the documents that turns certain link clicks into open_url invokes.
 * Those clicks therefore meet the same scope check as a direct invoke.
 */
#include "host/services/opener/opener_service.h"

#include <gio/gio.h>

#include <stdexcept>

#include "host/core/access/access_authority.h"
#include "host/core/access/opener_scope.h"
#include "host/core/app.h"
#include "host/core/shell.h"
#include "host/services/fs/picked_paths.h"

namespace host::opener {

namespace {

// Acts only in the top window and only when the host object exists. It takes primary-button clicks
// on links that target _blank, or with Ctrl or Shift held, for the four listed schemes; other
// clicks keep their usual effect. The composed path finds the link even when the click lands on an
// element inside it. preventDefault keeps the web view from following the link as well, and a
// refused invoke is ignored.
constexpr std::string_view kInterceptScript = R"JS((() => {
  if (window.top !== window) return;
  const host = window.__VORA_HOST__;
  if (!host) return;
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const path = typeof event.composedPath === "function" ? event.composedPath() : [];
    const link = path.find((node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let scheme;
    try { scheme = new URL(link.href).protocol; } catch (error) { return; }
    if (!schemes.has(scheme)) return;
    event.preventDefault();
    host.invoke("plugin:opener|open_url", { url: link.href }).catch(() => {});
  });
})();)JS";

class OpenerService final : public CommandService {
 public:
  explicit OpenerService(bool intercept) : CommandService("opener"), m_intercept(intercept) {
    add("open_url", [](App& app, const Invoke& invoke) -> json {
      std::string url = invoke.arg<std::string>("url");
      auto program = invoke.optional_arg<std::string>("with");
      auto scopes = access::read_invoke_scopes(invoke.scope());
      // Joins the command's own scopes with the global one, so the check sees both.
      std::vector<access::ScopeValues> all = scopes.command;
      if (scopes.global) all.push_back(*scopes.global);
      if (auto refusal = access::check_open_url(all, url, program))
        throw std::runtime_error(*refusal);
      // Only the default handler: a named program is refused by the scopes above unless a
      // scope admits it, and none does here.
      if (program) throw std::runtime_error("Not allowed to open url " + url + " with " + *program);
      if (auto error = shell_backend(app)->open_uri(app, url); !error.empty())
        throw std::runtime_error(error);
      return nullptr;
    });
    add("reveal_item_in_dir", [](App& app, const Invoke& invoke) -> json {
      // Takes "paths", "path" or both; a single path is added to the end of the list.
      json paths = invoke.optional_arg<json>("paths").value_or(json::array());
      if (auto one = invoke.optional_arg<std::string>("path")) paths.push_back(*one);
      if (!paths.is_array() || paths.empty()) throw ArgumentError("paths", "no path given");
      // Paths are checked and opened one by one, so a refusal of the second comes after the first
      // folder was opened.
      for (const auto& p : paths) {
        if (!p.is_string()) throw ArgumentError("paths", "invalid type: expected a string");
        // Only files the user picked in this process can be shown.
        auto picked = fs::PickedPathAllowList::process().find(p.get<std::string>());
        if (!picked) throw std::runtime_error("Not allowed to reveal " + p.get<std::string>());
        gchar* uri = g_filename_to_uri(picked->parent_path().c_str(), nullptr, nullptr);
        std::string folder = uri ? uri : "";
        g_free(uri);
        if (auto error = shell_backend(app)->open_uri(app, folder); !error.empty())
          throw std::runtime_error(error);
      }
      return nullptr;
    });
  }

  void attach(App& app) override {
    if (m_intercept) app.add_document_script(std::string(kInterceptScript));
  }

 private:
  bool m_intercept;
};

}  // namespace

std::unique_ptr<Service> make_opener_service(bool intercept_links) {
  return std::make_unique<OpenerService>(intercept_links);
}

std::string_view link_interception_script() { return kInterceptScript; }

}  // namespace host::opener
