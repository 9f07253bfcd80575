// Whole controller files for the stand-in libraries, read through the
// runtime's own file calls so that the root mapping holds for them too.
#include <cstring>
#include <string>

#include "platform/stand_ins.h"

namespace dyx::rt {

std::string DictText(const char *dict, const char *key) {
  int32_t size = 0;
  if (dictReadEx(dict, key, nullptr, &size) != 0 || size <= 0) return {};
  std::string value(static_cast<size_t>(size), '\0');
  if (dictReadEx(dict, key, value.data(), &size) != 0) return {};
  value.resize(std::strlen(value.c_str()));
  return value;
}

bool ReadHandleBytes(S_FileHandle file, std::string &bytes, int32_t limit) {
  bytes.clear();
  if (S_FileSeek(file, 0, 0) != 0) return false;
  char chunk[65536];
  for (;;) {
    const int32_t n = S_FileRead(file, chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) return true;
    if (bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(limit)) return false;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

bool ReadControllerFile(const char *path, std::string &bytes, int32_t limit) {
  const S_FileHandle file = S_FileOpen(path, S_FILE_READ);
  if (file == 0) return false;
  const bool ok = ReadHandleBytes(file, bytes, limit);
  S_FileClose(file);
  return ok;
}

}  // namespace dyx::rt
