// The job-configuration mapping library: turns a job's pre-parse form into
// its job-configuration form. The job configuration here uses the same keys
// as the pre-parse dictionary, so the mapping is a copy of every entry.
#include <cstring>
#include <string>

#include "platform/runtime_internal.h"

namespace {

// Creates an empty dictionary under `name` when there is none, so that a copy
// of an empty source still leaves a destination that can be saved.
bool MakeExist(const char *name) {
  if (dictExists(name) == 1) return true;
  // The runtime creates a dictionary on its first write; the key is taken out
  // again at once. The dictionary did not exist, so no entry is lost.
  constexpr const char *kProbe = "tqz.create";
  if (dictWrite(name, kProbe, "") != 0) return false;
  dictDeleteKey(name, kProbe);
  return true;
}

}  // namespace

extern "C" int32_t tqz_init(void) {
  return 0;
}

extern "C" int32_t tqz_map_jobconf_dict(const char *source, const char *destination) try {
  if (source == nullptr || destination == nullptr || *destination == '\0') return -1;
  if (dictExists(source) != 1) return -1;
  if (!MakeExist(destination)) return -1;
  std::string key(64, '\0'), value(256, '\0');
  for (int32_t index = 0;; ++index) {
    int32_t rc;
    for (;;) {
      int32_t size = static_cast<int32_t>(value.size());
      rc = dictReadIndexEx(source, index, key.data(), static_cast<int32_t>(key.size()),
                           value.data(), &size);
      if (rc != -2) break;
      // Something did not fit: the value's room is known, the key's is not.
      if (size > static_cast<int32_t>(value.size())) value.resize(static_cast<size_t>(size));
      if (std::strlen(key.c_str()) + 1 >= key.size()) key.resize(key.size() * 2);
    }
    if (rc != 0) return 0;  // past the last entry
    if (dictWrite(destination, key.c_str(), value.c_str()) != 0) return -1;
  }
} catch (...) {
  return -1;
}
