// dyxq: the spool root, its layout and the library session of one command.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "common/spool_root.h"
#include "tools/dyxq.h"

namespace fs = std::filesystem;

namespace dyxq {
namespace {

constexpr const char *kSystemDict = "KW9_SYSTEM";
constexpr const char *kDictFolder = "/scsi0/dev0/dicts";
constexpr const char *kSystemDictFile = "/scsi0/dev0/dicts/KW9_SYSTEM.dict";  // the controller path
constexpr const char *kFailureLog = "/scsi0/tmp/dyxfailed";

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

void CreateFolder(const std::string &path) {
  if (S_DirectoryCreate(path.c_str()) != 0) Fail("cannot create folder " + path);
}

// Drops every key of the system dictionary that the runtime loaded at its start.
void ClearSystemDict() {
  char key[256];
  int32_t size = 0;
  while (dictCount(kSystemDict) > 0) {
    if (dictReadIndexEx(kSystemDict, 0, key, sizeof key, nullptr, &size) == -1)
      Fail("cannot read the system dictionary");
    if (dictDeleteKey(kSystemDict, key) != 0) Fail("cannot clear the system dictionary");
  }
}

// The start-up failure log of the library, in one line; empty when none.
std::string FailureLogText() {
  const S_FileHandle f = S_FileOpen(kFailureLog, S_FILE_READ);
  if (f == 0) return {};
  std::string text;
  char line[512];
  while (S_FileGets(f, line, sizeof line) != nullptr) text += line;
  S_FileClose(f);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char &c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Said once, when the start-up finds the root in use; the library's start-up
// then waits for it.
void SayWaiting(void *, int32_t owner) {
  const std::string by = owner > 0 ? "process " + std::to_string(owner) : "another process";
  std::fflush(stdout);
  std::fprintf(stderr, "dyxq: waiting for the spool root (in use by %s)...\n", by.c_str());
}

}  // namespace

void WaitForRoot(int32_t seconds) {
  if (seconds < 0 || S_SetRootLockWait(seconds, SayWaiting, nullptr) != 0)
    UsageError("bad --wait " + std::to_string(seconds) + ": seconds, 0 or more");
}

std::string ResolveRoot(const std::optional<std::string> &rootOption) {
  std::string error;
  const std::optional<std::string> root = dyxviews::LocateRoot(rootOption, error);
  if (!root) Fail(error);
  return *root;
}

void UseRoot(const std::string &root) {
  if (setenv("DYX_ROOT", root.c_str(), 1) != 0)
    Fail("cannot set DYX_ROOT: " + std::string(std::strerror(errno)));
}

std::string SystemDictHostFile(const std::string &root) { return dyxviews::SystemDictHostFile(root); }

bool RootInitialised(const std::string &root) { return dyxviews::RootInitialised(root); }

void RequireInitialisedRoot(const std::string &root) {
  if (!RootInitialised(root)) Fail("root not initialised: " + root + " (run 'dyxq init')");
}

void LayOutRoot(bool replace) {
  CreateFolder(kDictFolder);
  CreateFolder("/scsi0/tmp");  // the library's start-up failure log
  CreateFolder("/scsi0/spool");
  for (int32_t q = 0; q < DYX_NUM_QUEUES; ++q) CreateFolder(QueueDir(q));
  if (replace) ClearSystemDict();
  for (const auto &[key, value] : SystemEntries()) {
    if (dictWrite(kSystemDict, key.c_str(), value.c_str()) != 0)
      Fail("cannot write " + key + " into the system dictionary");
  }
  if (dictSave(kSystemDict, kSystemDictFile) != 0)
    Fail(std::string("cannot save the system dictionary to ") + kSystemDictFile);
}

Library::Library() {
  const int32_t rc = DYXInitialize();
  if (rc == 0) return;
  std::string message = "library start-up failed: " + CodeText(rc);
  if (const std::string log = FailureLogText(); !log.empty()) message += ": " + log;
  Fail(message);
}

Library::~Library() { DYXShutdown(); }

std::string CodeText(int32_t code) {
  const char *message = DYXGetErrorMessage(code);
  if (code == DYX_E_SHUT_DOWN) return "library shut down (-16)";
  if (message == nullptr) return "error " + std::to_string(code);
  return std::string(DYXGetErrorName(code)) + " (" + message + ", " + std::to_string(code) + ")";
}

}  // namespace dyxq
