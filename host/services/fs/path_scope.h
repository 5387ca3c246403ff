// Matching the file-system service's scope values against the paths a command is given.
//
// A scope value is {"path": "<pattern>"}: a base-directory variable ("$HOME") or an absolute
// path, optionally followed by components that may hold wildcards. A "*" component part
// matches within one path component, "**" any number of components (none included). A value
// whose variable has no folder here, or whose pattern holds "..", matches nothing. A deny value
// that matches wins over every allow value. Paths are matched as given; callers pass canonical
// paths so that links and ".." cannot step out of a scope.
//
// Threads: any; immutable after construction. Owns: the compiled patterns.
#pragma once

#include <filesystem>
#include <vector>

#include "host/core/access/access_records.h"
#include "host/core/access/label_pattern.h"
#include "host/services/fs/base_directories.h"

namespace host::fs {

class PathScope {
 public:
  PathScope() = default;
  PathScope(const std::vector<access::ScopeValues>& scopes, const BaseDirectoryResolver& dirs);

  bool allows(const std::filesystem::path& path) const;
  bool empty() const { return m_allow.empty(); }

 private:
  struct Component {
    bool any_depth = false;
    access::LabelPattern pattern;
  };
  using Pattern = std::vector<Component>;

  static std::optional<Pattern> compile(const access::Json& value,
                                        const BaseDirectoryResolver& dirs);
  static bool matches(const Pattern&, const std::vector<std::string>& parts);

  std::vector<Pattern> m_allow;
  std::vector<Pattern> m_deny;
};

}  // namespace host::fs
