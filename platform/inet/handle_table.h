// The handle bookkeeping both implementations of the internet layer share:
// HINTERNET values as opaque numbers for the objects behind them, a request
// held for the length of one call, and the check of a route's host name.
// Internal to platform/inet.
//
// Owns: the table of handles (numbers never reused within a run) and the
// busy flag protocol of request calls. Does not own: what a session,
// connection or request holds (each implementation's own types).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/inet/inet.h"

namespace qelvaro::platform::inet_internal {

template <typename... Kinds>
class HandleTable {
 public:
  using Object = std::variant<std::shared_ptr<Kinds>...>;

  HINTERNET Insert(Object object) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t id = next_;
    next_ += 4;
    objects_.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
  }

  // The object of kind T behind h; nullptr for an unknown handle or one of
  // another kind.
  template <typename T>
  std::shared_ptr<T> Find(HINTERNET h) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == objects_.end()) return nullptr;
    if (auto* p = std::get_if<std::shared_ptr<T>>(&it->second)) return *p;
    return nullptr;
  }

  // Removes h from the table; the object itself goes when its last user lets
  // go. nullopt for an unknown handle.
  std::optional<Object> Take(HINTERNET h) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == objects_.end()) return std::nullopt;
    Object object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, Object> objects_;
  std::uintptr_t next_ = 0x1000;
};

// The process's one table of this type, never freed so that handles stay
// usable until exit.
template <typename Table>
Table& ProcessTable() {
  static Table* const table = new Table;
  return *table;
}

// Holds the request behind a handle of the process's Table (a type with
// atomic<bool> members busy and closed) for one call; a request in use by
// another call, or closed, is refused.
template <typename Request, typename Table>
class RequestCall {
 public:
  explicit RequestCall(HINTERNET h)
      : request_(ProcessTable<Table>().template Find<Request>(h)) {
    if (request_ && request_->busy.exchange(true, std::memory_order_acquire)) request_ = nullptr;
    if (request_ && request_->closed.load()) Release();
  }
  RequestCall(const RequestCall&) = delete;
  RequestCall& operator=(const RequestCall&) = delete;
  ~RequestCall() { Release(); }
  Request* operator->() const { return request_.get(); }
  Request& operator*() const { return *request_; }
  explicit operator bool() const { return request_ != nullptr; }

 private:
  void Release() {
    if (request_) request_->busy.store(false, std::memory_order_release);
    request_ = nullptr;
  }
  std::shared_ptr<Request> request_;
};

// True for a host name a route may be made for: letters, digits, "-", "."
// and "_".
inline bool IsRouteHost(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                    (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace qelvaro::platform::inet_internal
