// The feature search set: the two feature comment markers and the shift
// table of a multi-pattern Horspool search over them, built once.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "dyxcall/src/feature_actions.h"

namespace dyx {
namespace {

FeatureSearchSet gSet;
std::once_flag gBuilt;

void AddMarker(FeatureSearchSet &set, const char *marker) {
  if (set.count >= FeatureSearchSet::kCapacity) return;  // a third marker is ignored
  const int32_t n = static_cast<int32_t>(std::strlen(marker));
  std::memcpy(set.markers[set.count], marker, static_cast<size_t>(n) + 1);
  set.lengths[set.count] = n;
  ++set.count;
  set.longest = std::max(set.longest, n);
  for (auto &shift : set.shifts) shift = static_cast<uint8_t>(std::min<int32_t>(shift, n));
  for (int32_t j = 0; j + 1 < n; ++j) {
    uint8_t &shift = set.shifts[static_cast<unsigned char>(marker[j])];
    shift = static_cast<uint8_t>(std::min<int32_t>(shift, n - 1 - j));
  }
}

}  // namespace

const FeatureSearchSet &BuildFeatureSearchSet() {
  std::call_once(gBuilt, [] {
    std::memset(&gSet, 0, sizeof gSet);
    std::memset(gSet.shifts, 255, sizeof gSet.shifts);
    AddMarker(gSet, "%BeginFeature:");
    AddMarker(gSet, "BeginNonPPDFeature:");
  });
  return gSet;
}

MarkerHit FindMarker(const FeatureSearchSet &set, const unsigned char *data, size_t length) {
  const size_t longest = static_cast<size_t>(set.longest);
  for (size_t pos = 0; longest > 0 && pos + longest <= length;) {
    for (int32_t m = 0; m < set.count; ++m) {
      if (std::memcmp(data + pos, set.markers[m], static_cast<size_t>(set.lengths[m])) == 0)
        return {pos, m};
    }
    size_t shift = longest;
    for (int32_t m = 0; m < set.count; ++m)
      shift = std::min<size_t>(shift, set.shifts[data[pos + set.lengths[m] - 1]]);
    pos += shift;
  }
  return {length, -1};
}

}  // namespace dyx
