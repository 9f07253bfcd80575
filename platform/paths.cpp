// The controller disk on the host: controller paths live under DYX_ROOT.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

struct StartState {
  std::once_flag once;
  std::atomic<bool> started{false};
};

// Never destroyed: detached tasks may still map paths while the process exits.
StartState &State() {
  static StartState &s = *new StartState;
  return s;
}

std::string NormaliseRoot(const char *env) {
  if (env == nullptr || *env == '\0') return "/";
  std::string root = env;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

void StartRuntime() {
  StartState &s = State();
  std::call_once(s.once, [&s] {
    OpenRoot(NormaliseRoot(std::getenv("DYX_ROOT")));
    s.started.store(true, std::memory_order_release);
    // The root is fixed now; the boot dictionaries come from under it.
    LoadBootDictionaries();
  });
}

bool RuntimeStarted() {
  return State().started.load(std::memory_order_acquire);
}

std::vector<std::string_view> PathComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = j + 1;
  }
  return parts;
}

bool RelativeToRoot(std::string_view path, std::string &relative) {
  if (path.empty()) return false;
  std::vector<std::string_view> parts;
  for (std::string_view part : PathComponents(path)) {
    if (part != "..") {
      parts.push_back(part);
    } else if (parts.empty()) {
      return false;  // would climb above the controller's "/"
    } else {
      parts.pop_back();
    }
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  relative = std::move(out);
  return true;
}

bool RootRelative(const char *controllerPath, std::string &relative) {
  if (controllerPath == nullptr) return false;
  StartRuntime();
  try {
    return RelativeToRoot(controllerPath, relative);
  } catch (...) {
    return false;
  }
}

}  // namespace dyx::rt
