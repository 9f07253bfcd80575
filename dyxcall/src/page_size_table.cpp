// Paper size matching: the printer's papers, as the default device's PPD
// lists them in "*PaperDimension" entries, read once into a table that stays
// for the life of the process.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dyx/dyx.h"
#include "platform/stand_ins.h"

namespace dyx {
namespace {

struct PaperEntry {
  double shortSide;
  double longSide;
  char name[32];
};

struct PaperTable {
  PaperEntry *entries;
  int32_t count;
};

std::atomic<PaperTable *> gTable{nullptr};

// "%s/%s.ppd" of the device's PPD folder ("KW9_videoDict") and its engine
// ("DEFAULTENGINE" of the device's dictionary).
std::string PpdPath() {
  const std::string device = dyx::rt::DictText("KW9_SYSTEM", "DEFAULTDEVICE");
  if (device.empty()) return {};
  const std::string folder = dyx::rt::DictText("KW9_videoDict", device.c_str());
  const std::string engine = dyx::rt::DictText(device.c_str(), "DEFAULTENGINE");
  return folder + "/" + engine + ".ppd";
}

constexpr const char *kPaperDimension = "*PaperDimension";

// The table of the PPD's entries in file order, or nullptr (-11 for the caller).
PaperTable *BuildTable() {
  const std::string path = PpdPath();
  PPDFile *ppd = path.empty() ? nullptr : PPDOpen(path.c_str());
  if (ppd == nullptr) return nullptr;
  int32_t count = 0;
  for (int32_t found = PPDFindFirst(ppd, kPaperDimension, 0); found > 0;
       found = PPDFindNext(ppd, kPaperDimension, 0))
    ++count;
  auto *table = static_cast<PaperTable *>(S_Malloc(sizeof(PaperTable)));
  auto *entries =
      count > 0 ? static_cast<PaperEntry *>(S_Malloc(sizeof(PaperEntry) * count)) : nullptr;
  bool ok = table != nullptr && entries != nullptr;
  int32_t filled = 0;
  for (int32_t found = ok ? PPDFindFirst(ppd, kPaperDimension, 0) : 0; found > 0 && filled < count;
       found = PPDFindNext(ppd, kPaperDimension, 0)) {
    PaperEntry &e = entries[filled];
    const char *key = PPDGetOptionKey(ppd);
    std::snprintf(e.name, sizeof e.name, "%s", key != nullptr ? key : "");
    char value[33];
    double a = 0, b = 0;
    if (PPDpsread(ppd, value, sizeof value) <= 0) {
      ok = false;
      break;
    }
    // A value without two numbers is a paper of no size, which nothing matches.
    if (std::sscanf(value, "%lf %lf", &a, &b) != 2 || !std::isfinite(a) || !std::isfinite(b))
      a = b = NAN;
    e.shortSide = std::fmin(a, b);
    e.longSide = std::fmax(a, b);
    ++filled;
  }
  PPDClose(ppd);
  if (!ok || filled != count) {
    S_Free(entries);
    S_Free(table);
    return nullptr;
  }
  *table = PaperTable{entries, count};
  return table;
}

PaperTable *PublishedTable() {
  if (PaperTable *t = gTable.load(std::memory_order_acquire)) return t;
  // Held for the life of the process: the build is guarded by it, and the
  // semaphore must not end while a second task waits on it.
  static const int32_t sem = S_KvSemGet("DYXPageSize", 3, 0);
  if (sem <= 0 || S_KvSemTake(sem, S_WAIT_FOREVER) != 0) return nullptr;
  PaperTable *t = gTable.load(std::memory_order_acquire);
  if (t == nullptr) {
    t = BuildTable();
    if (t != nullptr) gTable.store(t, std::memory_order_release);
  }
  S_KvSemGive(sem);
  return t;
}

}  // namespace
}  // namespace dyx

extern "C" DYX_EXPORT const char *DYXMatchPageSizeToName(double width, double height,
                                                         double tolerance) try {
  dyx::PaperTable *table = dyx::PublishedTable();
  if (table == nullptr) return nullptr;
  const double s = std::fmin(width, height), l = std::fmax(width, height);
  for (int32_t i = 0; i < table->count; ++i) {
    const dyx::PaperEntry &e = table->entries[i];
    if (std::fabs(s - e.shortSide) <= tolerance && std::fabs(l - e.longSide) <= tolerance)
      return e.name;
  }
  return nullptr;
} catch (...) {
  return nullptr;
}
