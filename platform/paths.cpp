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
  std::string root = "/";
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
    s.root = NormaliseRoot(std::getenv("DYX_ROOT"));
    s.started.store(true, std::memory_order_release);
    // The root is fixed now; the boot dictionaries come from under it.
    LoadBootDictionaries(s.root);
  });
}

bool RuntimeStarted() {
  return State().started.load(std::memory_order_acquire);
}

std::string Root() {
  StartRuntime();
  return State().root;
}

bool MapPathUnder(const std::string &root, std::string_view path, std::string &hostPath) {
  if (path.empty()) return false;
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return false;  // would climb above the controller's "/"
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = root == "/" ? std::string() : root;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) out.push_back('/');  // the root of a root "/"
  hostPath = std::move(out);
  return true;
}

bool MapPath(const char *controllerPath, std::string &hostPath) {
  if (controllerPath == nullptr) return false;
  StartRuntime();
  try {
    return MapPathUnder(State().root, controllerPath, hostPath);
  } catch (...) {
    return false;
  }
}

}  // namespace dyx::rt
