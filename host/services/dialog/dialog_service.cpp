/*
 * Turns a page's picker request into PickOptions, shows the picker and answers with the chosen
 * paths. The open handler returns no answer itself; the callback given to pick resolves the
 * invoke, after putting each path on the picked-path list.
 */
#include "host/services/dialog/dialog_service.h"

#include "host/core/app.h"
#include "host/core/shell.h"
#include "host/services/fs/picked_paths.h"

namespace host::dialog {

namespace {

// Bad input raises no error: a missing or wrongly typed field becomes an empty string, false or no
// filter.
PickOptions read_options(const json& options) {
  PickOptions out;
  if (!options.is_object()) return out;
  auto text = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto flag = [&](const char* key) {
    auto it = options.find(key);
    return it != options.end() && it->is_boolean() && it->get<bool>();
  };
  out.title = text("title");
  out.default_path = text("defaultPath");
  out.multiple = flag("multiple");
  out.directory = flag("directory");
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const auto& filter : *it) {
      if (!filter.is_object()) continue;
      std::vector<std::string> patterns;
      // "png" becomes "*.png", but "*" stays alone, because "*.*" would demand a dot in the name.
      if (auto ext = filter.find("extensions"); ext != filter.end() && ext->is_array())
        for (const auto& e : *ext)
          if (e.is_string())
            patterns.push_back(e.get<std::string>() == "*" ? "*" : "*." + e.get<std::string>());
      std::string name = filter.contains("name") && filter["name"].is_string()
                             ? filter["name"].get<std::string>()
                             : std::string();
      out.filters.emplace_back(name, std::move(patterns));
    }
  }
  return out;
}

class DialogService final : public CommandService {
 public:
  DialogService() : CommandService("dialog") {
    add_raw("open", [](App& app, const Invoke& invoke) {
      json options = invoke.optional_arg<json>("options").value_or(json::object());
      PickOptions pick = read_options(options);
      bool multiple = pick.multiple;
      // invoke is captured by copy, so the callback can still answer after this handler has
      // returned.
      shell_backend(app)->pick(app, pick, [invoke, multiple](std::vector<std::string> paths) {
        json picked = json::array();
        for (const auto& p : paths) {
          // Added before the answer goes out, so the page may read the file as soon as it has the
          // path.
          fs::PickedPathAllowList::process().add(p);
          picked.push_back(p);
        }
        if (picked.empty()) return void(invoke.resolve(nullptr));
        // With multiple set, even a single path comes as a list; otherwise only the first path is
        // answered.
        invoke.resolve(multiple ? picked : picked.front());
      });
    });
  }
};

}  // namespace

std::unique_ptr<Service> make_dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace host::dialog
