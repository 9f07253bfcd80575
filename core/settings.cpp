/*
 * Reads dictionary values of any length through a buffer that grows on demand, and holds the one
 * settings object that start-up fills.
 */
#include "core/settings.h"

#include <strings.h>

#include <vector>

#include "dyx/runtime.h"

namespace dyx {

std::optional<std::string> DictValue(const char *dict, const char *key) {
  int32_t size = 0;
  if (dictReadEx(dict, key, nullptr, &size) != 0 || size <= 0) return std::nullopt;
  // The value may change between the two reads; read until it fits.
  for (;;) {
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    int32_t room = size;
    const int32_t rc = dictReadEx(dict, key, buffer.data(), &room);
    if (rc == 0) return std::string(buffer.data());
    // Only -2 with a larger size leads to another read; without that growth the loop could repeat
    // the same read for ever.
    if (rc != -2 || room <= size) return std::nullopt;
    size = room;
  }
}

bool SystemFlag(const char *key) {
  auto value = SystemValue(key);
  return value && strcasecmp(value->c_str(), "YES") == 0;
}

LibrarySettings &Settings() {
  // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
  static LibrarySettings *settings = new LibrarySettings();
  return *settings;
}

}  // namespace dyx
