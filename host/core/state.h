// Managed state: one value per type, looked up by type (MeetingCaptureState, ListenItem, ...).
//
// Threads: any. The store's own lock guards only the type map; each value guards its own
// contents. Owns: the values (shared, so a task can keep one alive while it runs).
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace host {

class StateStore {
 public:
  // Puts a value of type T into the store. Returns false (and keeps the old one) if a T is
  // already managed.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(m_mutex);
    return m_values.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(value))
        .second;
  }

  // The managed T, or nullptr when none is.
  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(std::type_index(typeid(T)));
    if (it == m_values.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The managed T; asking for a type that was never managed is a programming error and aborts.
  template <typename T>
  T& get() const {
    auto value = try_get<T>();
    if (!value) missing(typeid(T).name());
    return *value;
  }

 private:
  [[noreturn]] static void missing(const char* type_name);

  mutable std::mutex m_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

}  // namespace host
