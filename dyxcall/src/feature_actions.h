// The PPD feature scan's parts: the search set of its two markers, the
// keyword actions that carry a feature's meaning into the job, and the
// colour profile descriptions that some of them record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dyx {

// The feature comment markers, found by a multi-pattern Horspool search.
struct FeatureSearchSet {
  static constexpr int kCapacity = 2;
  char markers[kCapacity][64];
  int32_t lengths[kCapacity];
  int32_t count;
  int32_t longest;
  uint8_t shifts[256];
};
inline constexpr int32_t kMarkerBeginFeature = 0;  // "%BeginFeature:"
inline constexpr int32_t kMarkerBeginNonPpd = 1;   // "BeginNonPPDFeature:"

// Builds the set once per process (the start-up does it; a scan before the
// start-up builds it itself) and gives it.
const FeatureSearchSet &BuildFeatureSearchSet();
// The first marker in data[0, length): its distance and index, or length and -1.
struct MarkerHit {
  size_t distance;
  int32_t marker;
};
MarkerHit FindMarker(const FeatureSearchSet &set, const unsigned char *data, size_t length);

// Runs the keyword actions of the recorded feature name on the job; a
// replacement for the value (S_Malloc, the caller frees it) or nullptr.
char *ApplyFeatureActions(int32_t job, void **slot, const char *device, const char *dictionary,
                          const char *name, const char *value);

// The colour profile kinds of the three colour features.
inline constexpr int kColourSimulation = 0;  // "*ZVSimulation"
inline constexpr int kColourRgbSource = 1;   // "*ZVRGBOverride"
inline constexpr int kColourOutput = 2;      // "*ZVOutProfile"
// The description of the profile the device's colour management associates
// with the value, else a copy of the value: always a new text (S_Free), or
// nullptr when memory is short.
char *DescribeColourProfile(const char *value, int kind, const char *device);

}  // namespace dyx
