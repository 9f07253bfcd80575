// A new spool root's folders and system dictionary.
#include "common/root_layout.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace fs = std::filesystem;

namespace dyxviews {
namespace {

constexpr const char *kSystemDict = "KW9_SYSTEM";
constexpr const char *kDictFolder = "/scsi0/dev0/dicts";
constexpr const char *kSystemDictFile = "/scsi0/dev0/dicts/KW9_SYSTEM.dict";  // the controller path

std::string QueueDir(int32_t queue) {
  return queue == 0 ? "/scsi0/spool/queues/direct"
                    : "/scsi0/spool/queues/q" + std::to_string(queue);
}

// The system dictionary of a new root: the record file, every queue kind
// and print-time scheduling switched on, and eight queues (0 direct, 1 and 2 normal, 3 hold, 4 printed,
// 5 invisible, 6 error, 7 archive).
std::vector<std::pair<std::string, std::string>> SystemEntries() {
  std::vector<std::pair<std::string, std::string>> e = {
      {"DYXREC", "/scsi0/spool/dyxrec.dat"},
      {"DYXQSTAT", "NO"},
      {"DYXPASSWD", "NO"},
      {"ENABLEDIRECT", "YES"},
      {"ENABLEQUEUES", "YES"},
      {"ENABLEHOLD", "YES"},
      {"ENABLEPRINTED", "YES"},
      {"ENABLEARCHIVE", "YES"},
      {"MAXPRINTED", "10"},
      {"FEATURE34", "1"},  // print-time scheduling
      {"PSQUEUEDIR", QueueDir(0)},
      {"QUEUETYPE", "direct"},
  };
  // Queues 1 and 2 have no type word: they are normal queues, where jobs may print.
  const std::vector<std::pair<int32_t, const char *>> typed = {
      {3, "hold"}, {4, "printed"}, {5, "invisible"}, {6, "error"}, {7, "archive"}};
  for (int32_t q = 1; q <= 7; ++q) e.emplace_back(std::to_string(q) + "PSQUEUEDIR", QueueDir(q));
  for (const auto &[q, word] : typed) e.emplace_back(std::to_string(q) + "QUEUETYPE", word);
  return e;
}

// Drops every key of the system dictionary that the runtime loaded at its start.
bool ClearSystemDict(std::string &error) {
  char key[256];
  int32_t size = 0;
  while (dictCount(kSystemDict) > 0) {
    if (dictReadIndexEx(kSystemDict, 0, key, sizeof key, nullptr, &size) == -1) {
      error = "cannot read the system dictionary";
      return false;
    }
    if (dictDeleteKey(kSystemDict, key) != 0) {
      error = "cannot clear the system dictionary";
      return false;
    }
  }
  return true;
}

}  // namespace

bool LayOutRoot(bool replace, std::string &error) {
  std::vector<std::string> folders = {kDictFolder, "/scsi0/tmp",  // the start-up failure log
                                      "/scsi0/spool"};
  for (int32_t q = 0; q < DYX_NUM_QUEUES; ++q) folders.push_back(QueueDir(q));
  for (const std::string &folder : folders) {
    if (S_DirectoryCreate(folder.c_str()) != 0) {
      error = "cannot create folder " + folder;
      return false;
    }
  }
  if (replace && !ClearSystemDict(error)) return false;
  for (const auto &[key, value] : SystemEntries()) {
    if (dictWrite(kSystemDict, key.c_str(), value.c_str()) != 0) {
      error = "cannot write " + key + " into the system dictionary";
      return false;
    }
  }
  if (dictSave(kSystemDict, kSystemDictFile) != 0) {
    error = std::string("cannot save the system dictionary to ") + kSystemDictFile;
    return false;
  }
  return true;
}

bool NewRootFolder(const std::string &root) {
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (status.type() == fs::file_type::not_found) return true;
  if (ec || !fs::is_directory(status)) return false;
  return fs::is_empty(root, ec) && !ec;
}

}  // namespace dyxviews
