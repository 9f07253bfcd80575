// Feeds arbitrary data to the PJL scanner through both entry points: as the
// job's spooled file (block reader, built-in handler, dictionary store,
// secured-print requests) and as a stream to a caller's handler. Whatever
// the bytes, no read past a buffer, no field of the job that a header cannot
// set changes, the saved dictionary loads back, and both scans succeed.
// Then a probe command is planted in the data at a place its first two bytes
// choose, anywhere in the first 16384 bytes (across block boundaries too):
// it must be reported with its whole value.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "preparse_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  preparsefuzz::SetUpRoot();
  return 0;
}

namespace {

constexpr size_t kExamined = 16384;
const std::string kProbeValue = "probe value 1200 x 600";
const std::string kProbe = "@PJL SET WUPRESOLUTION=\"" + kProbeValue + "\"\r\n";

int32_t CollectResolution(void *ctx, int32_t item, const char *value) {
  if (item == DYX_ITEM_RESOLUTION) static_cast<std::vector<std::string> *>(ctx)->push_back(value);
  return 0;
}

// The probe's line in the data, after a line end; the data without NUL
// bytes (the search of a block ends at its first NUL).
void CheckProbe(const uint8_t *data, size_t size) {
  if (size < 2) return;
  const size_t room = kExamined - kProbe.size() - 2;
  std::string filler(reinterpret_cast<const char *>(data) + 2, size - 2);
  std::replace(filler.begin(), filler.end(), '\0', ' ');
  const size_t at = std::min<size_t>((data[0] | data[1] << 8) % (room + 1), filler.size());
  std::string lower = filler.substr(0, at);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // A stop comment in front ends the scan before the probe.
  if (lower.find("vorstopparsing") != std::string::npos) return;
  const std::string planted = filler.substr(0, at) + "\r\n" + kProbe + filler.substr(at);
  preparsefuzz::ExactSource source{reinterpret_cast<const uint8_t *>(planted.data()),
                                   planted.size(), 0};
  std::vector<std::string> values;
  if (DYXParsePDLStream(&values, &CollectResolution, &preparsefuzz::ExactSource::Read, nullptr,
                        &source, 1) != 0)
    abort();
  if (std::find(values.begin(), values.end(), kProbeValue) == values.end()) {
    std::fprintf(stderr, "probe at byte %zu not reported whole\n", at + 2);
    abort();
  }
}

}  // namespace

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
  CheckProbe(data, size);
  return 0;
}
