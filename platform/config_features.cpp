// The configuration manager's feature query: the answers lie in the system
// dictionary, one key "FEATURE<n>" per feature, as a decimal number.
#include <cstdio>

#include "platform/runtime_internal.h"

extern "C" int32_t cfgQueryFeature(int32_t feature) {
  char key[32];
  std::snprintf(key, sizeof key, "FEATURE%d", static_cast<int>(feature));
  int32_t answer = 0;
  // A feature that is not configured, or not configured as a number, is off.
  if (dictReadInt("KW9_SYSTEM", key, &answer) != 0) return 0;
  return answer;
}
