// Feeds arbitrary data to the runtime's dictionary file loader: whatever the
// bytes, a loaded dictionary saves and loads back with the same entries in
// the same order.
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "preparse_fuzz_support.h"

namespace {

std::vector<std::pair<std::string, std::string>> Entries(const char *dict) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string key(1024, '\0');
  for (int32_t i = 0;; ++i) {
    int32_t size = 0;
    int32_t rc = dictReadIndexEx(dict, i, key.data(), static_cast<int32_t>(key.size()), nullptr,
                                 &size);
    if (rc == -1) break;
    if (rc == -2) {  // a key longer than the buffer
      key.resize(key.size() * 4);
      --i;
      continue;
    }
    if (rc != 0 || size <= 0) abort();
    std::string value(static_cast<size_t>(size), '\0');
    if (dictReadIndexEx(dict, i, key.data(), static_cast<int32_t>(key.size()), value.data(),
                        &size) != 0)
      abort();
    value.pop_back();  // the terminator
    out.emplace_back(key.c_str(), value);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  preparsefuzz::SetUpRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || !preparsefuzz::WriteInput(data, size)) return 0;
  dictDelete("fuzz.a");
  dictDelete("fuzz.b");
  if (dictLoad("fuzz.a", preparsefuzz::kInput) != 0) return 0;
  if (dictSave("fuzz.a", "/scsi0/spool/saved.dict") != 0) abort();
  if (dictLoad("fuzz.b", "/scsi0/spool/saved.dict") != 0) abort();
  if (Entries("fuzz.a") != Entries("fuzz.b")) abort();
  return 0;
}
