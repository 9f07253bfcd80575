/*
 * Reads a job's two per-job dictionary files into ordered key and value lists and derives the
 * paper size from such a list. Both readers build a path from the job number and share one loader,
 * which loads the file, copies its entries by index and deletes the dictionary again. A file that
 * does not load gives an empty list.
 */
#include "common/job_dictionaries.h"

#include <cstring>

#include "dyx/runtime.h"

namespace dyxviews {
namespace {

// A dictionary file's entries in its order, loaded under a name of its own
// and deleted again.
DictEntries FileEntries(const std::string &path, int32_t job) {
  DictEntries entries;
  const std::string name = "dyx.show." + std::to_string(job);
  if (dictLoad(name.c_str(), path.c_str()) != 0) return entries;
  std::vector<char> key(256);
  for (int32_t index = 0;; ++index) {
    int32_t size = 0;
    int32_t rc = dictReadIndexEx(name.c_str(), index, key.data(), static_cast<int32_t>(key.size()),
                                 nullptr, &size);
    if (rc == -1) break;
    // Keeps at least one byte, so an empty value still has a buffer to read into.
    std::string value(static_cast<size_t>(size > 0 ? size : 1), '\0');
    rc = dictReadIndexEx(name.c_str(), index, key.data(), static_cast<int32_t>(key.size()),
                         value.data(), &size);
    // Cuts the buffer at its first NUL, dropping the terminator and any padding.
    value.resize(std::strlen(value.c_str()));
    entries.emplace_back(key.data(), value);
  }
  dictDelete(name.c_str());
  return entries;
}

}  // namespace

DictEntries PreparseEntries(int32_t job) {
  return FileEntries("/scsi0/spool/jobconf/job" + std::to_string(job) + ".preparse.conf", job);
}

DictEntries JobConfEntries(int32_t job) {
  return FileEntries("/scsi0/spool/jobconf/job" + std::to_string(job) + ".conf", job);
}

std::string PaperOf(const DictEntries &entries) {
  std::string paper, custom;
  for (const auto &[key, value] : entries) {
    if (key == "*PageSize") paper = value;
    if (key == "*CustomPageSize") custom = value;
  }
  // "Custom" with a stored size "612 792" gives "Custom 612 792"; a custom size beside a named
  // paper is ignored.
  if (paper == "Custom" && !custom.empty()) paper += " " + custom;
  return paper;
}

}  // namespace dyxviews
