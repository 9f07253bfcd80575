// Library-wide settings read from the system dictionary at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dyx {

constexpr const char *kSystemDict = "KW9_SYSTEM";

// A dictionary value of any length, or nothing when the key is absent.
std::optional<std::string> DictValue(const char *dict, const char *key);
inline std::optional<std::string> SystemValue(const char *key) { return DictValue(kSystemDict, key); }
// True when the system dictionary's key holds "YES" in any case.
bool SystemFlag(const char *key);

struct LibrarySettings {
  std::string recordPath;      // "DYXREC"
  std::string statistics;      // "DYXQSTAT": required, kept
  std::string passwordSetting; // "DYXPASSWD": required, kept
  std::string placeholder = "Unknown";  // the panel's word for "unknown"
  bool enableDirect = false;
  bool enableQueues = false;
  bool enableHold = false;
  bool enablePrinted = false;
  bool enableArchive = false;
  uint32_t highMinMem = 4096;  // free disk space (KB) above which the panel's disk error clears
  int32_t limboQueue = -1;
  bool allToLimbo = false;
};

LibrarySettings &Settings();

}  // namespace dyx
