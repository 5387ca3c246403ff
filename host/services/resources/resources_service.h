// The resources service ("resources") and the table of host-held values behind the handles
// ("rid") that commands give the page, such as an update found by the updater's check.
// "plugin:resources|close" {rid} drops a handle.
//
// Threads: any; the table is guarded by its own lock. Owns: the values until closed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "host/core/app.h"

namespace host {

class ResourceTable {
 public:
  using Rid = std::uint32_t;

  template <typename T>
  Rid add(std::shared_ptr<T> value) {
    std::lock_guard lock(m_mutex);
    Rid rid = m_next++;
    m_values.emplace(rid, Entry{std::type_index(typeid(T)), std::move(value)});
    return rid;
  }

  // The value under `rid`, or nullptr when there is none of type T. Values are shared
  // read-only.
  template <typename T>
  std::shared_ptr<const T> get(Rid rid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(rid);
    if (it == m_values.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<const T>(it->second.value);
  }

  // False when nothing is held under `rid`.
  bool close(Rid rid);
  std::size_t size() const;

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<const void> value;
  };
  mutable std::mutex m_mutex;
  Rid m_next = 1;
  std::map<Rid, Entry> m_values;
};

// The App's table (managed state), made on first use.
ResourceTable& resource_table(App& app);

std::unique_ptr<Service> make_resources_service();

}  // namespace host
