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
  if (set.count != 2 || longest == 0) return {length, -1};
  // The set holds its two markers; a marker is compared at a position only
  // when the byte under its last character is that character.
  const size_t n0 = static_cast<size_t>(set.lengths[0]), n1 = static_cast<size_t>(set.lengths[1]);
  const unsigned char last0 = static_cast<unsigned char>(set.markers[0][n0 - 1]);
  const unsigned char last1 = static_cast<unsigned char>(set.markers[1][n1 - 1]);
  for (size_t pos = 0; pos + longest <= length;) {
    const unsigned char c0 = data[pos + n0 - 1], c1 = data[pos + n1 - 1];
    if (c0 == last0 && std::memcmp(data + pos, set.markers[0], n0 - 1) == 0) return {pos, 0};
    if (c1 == last1 && std::memcmp(data + pos, set.markers[1], n1 - 1) == 0) return {pos, 1};
    pos += std::min<size_t>(longest, std::min(set.shifts[c0], set.shifts[c1]));
  }
  return {length, -1};
}

}  // namespace dyx
