// Job events and notes for the server's other components, and looking up
// their functions by name.
#include <dlfcn.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/runtime_internal.h"

namespace {

struct Hooks {
  std::mutex mu;
  std::vector<std::pair<S_EventListener, void *>> eventListeners;
  std::vector<std::pair<S_NoteListener, void *>> noteListeners;
  std::unordered_map<std::string, void *> procs;
};

// Never destroyed: detached tasks may still raise events while the process exits.
Hooks &TheHooks() {
  static Hooks &h = *new Hooks;
  return h;
}

// The listeners as they are now. They are called outside the lock, so that a
// listener may add listeners or raise events of its own.
template <typename List>
List Snapshot(const List &list) {
  Hooks &h = TheHooks();
  std::lock_guard<std::mutex> lock(h.mu);
  return list;
}

}  // namespace

extern "C" int32_t S_AddEventListener(S_EventListener listener, void *ctx) try {
  if (listener == nullptr) return -1;
  Hooks &h = TheHooks();
  std::lock_guard<std::mutex> lock(h.mu);
  h.eventListeners.emplace_back(listener, ctx);
  return 0;
} catch (...) {
  return -1;
}

extern "C" int32_t S_AddNoteListener(S_NoteListener listener, void *ctx) try {
  if (listener == nullptr) return -1;
  Hooks &h = TheHooks();
  std::lock_guard<std::mutex> lock(h.mu);
  h.noteListeners.emplace_back(listener, ctx);
  return 0;
} catch (...) {
  return -1;
}

extern "C" void eventNotify(int32_t eventClass, int32_t id, int32_t action, int32_t value) try {
  for (const auto &[listener, ctx] : Snapshot(TheHooks().eventListeners))
    listener(ctx, eventClass, id, action, value);
} catch (...) {
  // Running out of memory for the copy loses this event, not the caller.
}

extern "C" void SendNoteMgrEvt(int32_t event, int32_t a, int32_t b, int32_t c, const void *data,
                               int32_t length, int32_t f, int32_t g) try {
  for (const auto &[listener, ctx] : Snapshot(TheHooks().noteListeners))
    listener(ctx, event, a, b, c, data, length, f, g);
} catch (...) {
}

extern "C" int32_t S_RegisterProc(const char *name, void *function) try {
  if (name == nullptr || *name == '\0') return -1;
  Hooks &h = TheHooks();
  std::lock_guard<std::mutex> lock(h.mu);
  // Registering NULL takes a double away again: the linker's answer counts.
  if (function == nullptr)
    h.procs.erase(name);
  else
    h.procs[name] = function;
  return 0;
} catch (...) {
  return -1;
}

extern "C" void *S_GetProcAddress(int32_t, const char *name) try {
  if (name == nullptr || *name == '\0') return nullptr;
  {
    Hooks &h = TheHooks();
    std::lock_guard<std::mutex> lock(h.mu);
    auto it = h.procs.find(name);
    if (it != h.procs.end()) return it->second;
  }
  return ::dlsym(RTLD_DEFAULT, name);
} catch (...) {
  return nullptr;
}
