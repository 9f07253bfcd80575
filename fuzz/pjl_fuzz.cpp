// Feeds arbitrary data to the PJL scanner through both entry points: as the
// job's spooled file (block reader, built-in handler, dictionary store,
// secured-print requests) and as a stream to a caller's handler. Whatever
// the bytes, no read past a buffer, no field of the job that a header cannot
// set changes, the saved dictionary loads back, and both scans succeed.
#include <vector>

#include "preparse_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  preparsefuzz::SetUpRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || !preparsefuzz::WriteInput(data, size)) return 0;
  preparsefuzz::ParseAndCheck(1);
  if (S_FileExists(preparsefuzz::kPreparse) == 0) {
    if (dictLoad("fuzz.check", preparsefuzz::kPreparse) != 0) abort();
    // Every key the scanner stores is "*" and a command, or "numcopies".
    char key[128];
    for (int32_t i = 0;; ++i) {
      int32_t length = 0;
      const int32_t rc = dictReadIndexEx("fuzz.check", i, key, sizeof key, nullptr, &length);
      if (rc == -1) break;
      if (rc != 0 || (key[0] != '*' && std::strcmp(key, "numcopies") != 0)) abort();
      if (length > 256) abort();  // values are at most 255 characters
    }
    dictDelete("fuzz.check");
  }
  std::vector<uint8_t> copy(data, data + size);
  preparsefuzz::ExactSource source{copy.data(), copy.size(), 0};
  size_t seen = 0;
  if (DYXParsePDLStream(&seen, &preparsefuzz::TouchItem, &preparsefuzz::ExactSource::Read, nullptr,
                        &source, 1) != 0)
    abort();
  return 0;
}
