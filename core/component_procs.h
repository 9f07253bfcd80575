// Functions of other server components, found by name when first needed and
// remembered once found; a name that cannot be resolved is tried again at the
// next need, and its call is left out meanwhile.
#pragma once

#include <atomic>

#include "dyx/runtime.h"

namespace dyx {

template <typename Fn>
class ComponentProc {
 public:
  explicit constexpr ComponentProc(const char *name) : name_(name) {}
  // The function, or nullptr when no component offers it (yet).
  Fn Get() {
    void *fn = fn_.load(std::memory_order_acquire);
    if (fn == nullptr) {
      fn = S_GetProcAddress(0, name_);
      if (fn != nullptr) fn_.store(fn, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(fn);
  }

 private:
  const char *name_;
  std::atomic<void *> fn_{nullptr};
};

}  // namespace dyx
