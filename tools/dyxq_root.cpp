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
#include "common/root_layout.h"
#include "common/spool_root.h"
#include "tools/dyxq.h"

namespace fs = std::filesystem;

namespace dyxq {
namespace {

// Chooses the spool root for one command and runs the library session on it. ResolveRoot finds the
// root and UseRoot puts it into the environment; the Library object then starts the library, and
// its destructor shuts it down. A root that must be initialised is noted beforehand and checked
// only when a Library is constructed.
constexpr const char *kFailureLog = "/scsi0/tmp/dyxfailed";

std::optional<std::string> gRequiredRoot;  // the command's root, when it must be initialised

// The start-up failure log of the library, in one line; empty when none.
std::string FailureLogText() {
  const S_FileHandle f = S_FileOpen(kFailureLog, S_FILE_READ);
  if (f == 0) return {};
  std::string text;
  char line[512];
  while (S_FileGets(f, line, sizeof line) != nullptr) text += line;
  S_FileClose(f);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Trailing line ends are gone by now, so only inner ones turn into spaces: "a\nb\n" becomes "a
  // b".
  for (char &c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Said once, when the start-up finds the root in use; the library's start-up
// then waits for it.
void SayWaiting(void *, int32_t owner) {
  const std::string by = owner > 0 ? "process " + std::to_string(owner) : "another process";
  // Output already buffered goes out first, so the notice does not overtake it.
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
  // The last argument makes setenv replace a DYX_ROOT inherited from the shell.
  if (setenv("DYX_ROOT", root.c_str(), 1) != 0)
    Fail("cannot set DYX_ROOT: " + std::string(std::strerror(errno)));
}

std::string SystemDictHostFile(const std::string &root) { return dyxviews::SystemDictHostFile(root); }

bool RootInitialised(const std::string &root) { return dyxviews::RootInitialised(root); }

void RequireInitialisedRoot(const std::string &root) {
  if (!RootInitialised(root)) Fail("root not initialised: " + root + " (run 'dyxq init')");
}

// Checks nothing yet; the Library constructor does so through CheckRequiredRoot, which passes when
// no root was noted.
void RequireRootWhenOpened(const std::string &root) { gRequiredRoot = root; }

void CheckRequiredRoot() {
  if (gRequiredRoot) RequireInitialisedRoot(*gRequiredRoot);
}

void LayOutRoot(bool replace) {
  if (std::string error; !dyxviews::LayOutRoot(replace, error)) Fail(error);
}

Library::Library() {
  // Must precede the start-up, so that an uninitialised root is refused before DYXInitialize runs.
  CheckRequiredRoot();
  const int32_t rc = DYXInitialize();
  if (rc == 0) return;
  std::string message = "library start-up failed: " + CodeText(rc);
  if (const std::string log = FailureLogText(); !log.empty()) message += ": " + log;
  // An exception leaving the constructor means the destructor does not run, so a failed start-up
  // is not followed by DYXShutdown.
  Fail(message);
}

Library::~Library() { DYXShutdown(); }

std::string CodeText(int32_t code) {
  const char *message = DYXGetErrorMessage(code);
  // This code has a fixed text, whether or not the library has a message for it.
  if (code == DYX_E_SHUT_DOWN) return "library shut down (-16)";
  if (message == nullptr) return "error " + std::to_string(code);
  return std::string(DYXGetErrorName(code)) + " (" + message + ", " + std::to_string(code) + ")";
}

}  // namespace dyxq
