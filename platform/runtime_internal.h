// What the runtime's files share with each other, with the core and with the
// white-box tests. Nothing here is exported from libdyx.so.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dyx/runtime.h"

namespace dyx::rt {

// ---- start-up and the controller disk (paths.cpp) -------------------------

// The runtime's first use: reads DYX_ROOT, opens the root and loads the boot
// dictionaries, once per process. Every call that touches the disk or the
// dictionaries passes through here first.
void StartRuntime();
// True once the first use has happened (DYX_ROOT is fixed from then on).
bool RuntimeStarted();

// A controller path made relative to the root, lexically: no "." or "..",
// no empty parts; "" is the root itself. False for a null or empty path and
// for a path whose ".." would climb above the root: the caller then treats
// the path as not existing. Starts the runtime.
bool RootRelative(const char *controllerPath, std::string &relative);
// The lexical step alone; no start-up involved.
bool RelativeToRoot(std::string_view controllerPath, std::string &relative);
// The parts of a path between its slashes, without empty and "." parts.
std::vector<std::string_view> PathComponents(std::string_view path);

// ---- resolution inside the root (in_root.cpp) -------------------------------

// Owns a descriptor and closes it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd &&other) noexcept : fd_(other.release()) {}
  Fd &operator=(Fd &&other) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Opens the root's directory once the root is known (at start-up).
void OpenRoot(const std::string &hostRoot);
// The host folder that DYX_ROOT named ("/" when unset). Starts the runtime.
std::string HostRoot();

// Opens a root-relative path as if the root were "/": links are followed,
// but an absolute link target starts at the root and ".." never leaves it,
// so nothing outside the root is ever reached. With the host's "/" as root
// this is the host's own resolution. open(2) flags (O_CLOEXEC is added);
// the descriptor, or -1 with errno set.
int OpenInRoot(const std::string &relative, int flags, mode_t mode = 0);

// Modes of what the runtime creates on the controller disk. Spool files,
// histories, side files, the record file and its journal hold print data,
// owners and titles: only the server's own user reads them, whatever the
// process's umask (it can only take bits away).
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateDirectoryMode = 0700;

// The directory that holds a path's last component, opened inside the root,
// and that component: for the calls that act on a name (unlink, rename,
// mkdir, a stat that does not follow). The root itself gives the root and ".".
struct InRootEntry {
  Fd dir;
  std::string name;
};
bool OpenParentInRoot(const std::string &relative, InRootEntry &entry);

// stat of what the path names, following links within the root.
bool StatInRoot(const std::string &relative, struct stat &st);
// The same for a controller path (through its links, inside the root).
bool StatPath(const char *path, struct stat &st);

// Tests only: resolve by walking the components in user space, as the
// runtime does where the kernel cannot resolve inside a root.
void UseComponentWalk(bool on);

// ---- records at known places (files.cpp) ------------------------------------

// For the record store, which reads and writes whole records at computed
// offsets and decides itself when they must be on the disk: straight to the
// descriptor, never through the handle's buffer (bytes still buffered from
// S_FileWrite go out first) and without moving the handle's position.

// Takes group and other bits off an open file that an earlier version
// created with them; a file that has none is left as it is.
void KeepPrivate(S_FileHandle file);
// Reads exactly `count` bytes at `offset`; the bytes read (short at the end
// of the file), or -1.
int32_t FileReadAt(S_FileHandle file, int64_t offset, void *buffer, int32_t count);
// Writes the pieces one after another from `offset` on, in one call where
// the system takes them; true when every byte was written.
struct WritePiece {
  const void *data;
  size_t length;
};
bool FileWriteAt(S_FileHandle file, int64_t offset, const WritePiece *pieces, int count);
// Forces the file's data to the disk: its size and blocks only (fdatasync),
// or everything the file has (fsync). True on success.
bool FileSyncData(S_FileHandle file);
bool FileSync(S_FileHandle file);

// A view of the first `length` bytes of an open file, mapped from the page
// cache rather than copied (what the start-up works from). Writes
// to the view stay in this process; the file is never changed through it.
// nullptr when the file cannot be mapped.
void *MapFilePrivate(S_FileHandle file, size_t length);
void UnmapFile(void *view, size_t length);

// `bytes` of memory that read as zero, whose pages are made only where it is
// written (see zeroed_pages.cpp). Throws std::bad_alloc when there is none.
class ZeroedPages {
 public:
  explicit ZeroedPages(size_t bytes);
  ~ZeroedPages();
  ZeroedPages(const ZeroedPages &) = delete;
  ZeroedPages &operator=(const ZeroedPages &) = delete;
  void *Data() const { return data_; }

 private:
  void *data_ = nullptr;
  size_t bytes_;
  bool mapped_ = false;
};

// Tests only: a power cut or a failing disk. The hook is called before each
// write and each forced write to the disk that any handle makes (the
// descriptor, where, what); false makes the step fail as a full disk would.
// A hook may end the process instead, leaving what it chooses on the disk.
struct FileStep {
  enum Kind { Write, SyncData, Sync } kind;
  int fd;
  int64_t offset;  // Write: where the bytes go (-1 for an appending handle)
  const WritePiece *pieces;
  int count;
};
using FileStepHook = bool (*)(void *ctx, const FileStep &step);
void SetFileStepHook(FileStepHook hook, void *ctx);

// ---- removal by name (file_entries.cpp) -------------------------------------

// Removes a file or a link (never what it names) in one step, and says what
// was there: the one call answers whether there was anything, too.
enum class Removal { Removed, Missing, NotAFile, Failed };
Removal RemoveFile(const char *controllerPath);
// The same for the entry `name` of the directory `dir`.
Removal RemoveEntry(int dir, const char *name);

// A path's last component and the directory holding it, the directory
// resolved once inside the root for a few operations on the entry in a row
// within one call. Never kept from one call to the next: a directory that is
// renamed, removed or replaced by a link in between must be resolved afresh.
class PathInRoot {
 public:
  // False when the path is not inside the root or its directory cannot be
  // resolved (then nothing under that name can be there either).
  bool Open(const char *controllerPath);
  // As StatPath: what the entry names, through its links inside the root.
  bool Stat(struct stat &st) const;
  // As S_FileRename(newPath, this path): the name moves, a link as the link.
  bool RenameTo(const char *newPath) const;

 private:
  std::string relative_;
  InRootEntry entry_;
};

// ---- whole files and directory trees (whole_files.cpp, directories.cpp) ------

// Removes `name` under the directory `at` and, for a directory, all below
// it; links are removed, never followed. False when something stays.
bool RemoveTreeAt(int at, const char *name);
// Whole-file read of a plain file; false when it cannot be read.
bool ReadWholeFile(const std::string &relative, std::string &bytes);
// Writes a file through a temporary file in the same directory and a
// rename, so that a reader sees either the old or the new content. A link
// in the file's place is replaced, never written through. `forced`: the new
// content is on the disk before the rename; without it, the caller's next
// filesystem sync puts it there (a job's files before the job's commit).
bool ReplaceFile(const std::string &relative, std::string_view bytes, bool forced = true);
// mkdir -p; true when it is a directory afterwards.
bool MakeDirectories(const std::string &relative);
// Copies the bytes of an open plain file to a path (file_entries.cpp); a
// failed copy leaves no destination behind.
bool CopyToFile(int source, const std::string &destination);

// ---- dictionaries (dictionaries.cpp, dictionary_format.cpp) ----------------

// Loads every boot dictionary of the controller folder "/scsi0/dev0/dicts/";
// called once from StartRuntime, once the root is open.
void LoadBootDictionaries();

using DictEntries = std::vector<std::pair<std::string, std::string>>;
// The file form: key TAB value LF per entry, with \\ \t \n \r escapes.
std::string EscapeDictText(std::string_view text);
bool UnescapeDictText(std::string_view text, std::string &out);
std::string FormatDictFile(const DictEntries &entries);
// Lines that do not parse are skipped; a repeated key keeps its first place
// and takes the later value.
DictEntries ParseDictFile(std::string_view bytes);

// ---- semaphores (semaphores.cpp) --------------------------------------------

// A hold on a semaphore made by vor_SemMCreate, for the locks the library
// takes on every call: taking and giving it skips the look-up by id. Never
// freed (nor is the semaphore). nullptr for an id that is no such semaphore.
struct HeldMutex;
HeldMutex *HoldMutex(int32_t id);
int32_t TakeHeld(HeldMutex *m, int32_t ticks);  // as vor_SemTake
int32_t GiveHeld(HeldMutex *m);                 // as vor_SemGive

// ---- tasks and ticks (tasks.cpp) -------------------------------------------

// The calling thread's task id (> 0), given on its first use of the runtime.
int32_t TaskSelf();
// Starts body on a detached thread of its own under the given task name;
// the new task's id, or 0 when no thread could be started.
int32_t StartTask(const char *name, std::function<void()> body);
// The id of a running task started under that name, or 0.
int32_t FindTask(std::string_view name);
// The name a running task was started under; empty when none.
std::string TaskName(int32_t task);
// Length of one tick (10 ms unless a test shortened it).
std::chrono::microseconds TickLength();

// ---- ownership of the spool root (root_lock.cpp) ---------------------------

// Takes the exclusive lock of the spool root on the controller file
// `lockPath` and keeps it for the life of the process, waiting for it as
// S_SetRootLockWait said. 0 when this process holds it (now or already); 1
// when another process owns the root, its id in *owner (0 when unknown); -1
// when the lock file cannot be opened or locked.
int32_t TakeRootLock(const char *lockPath, int32_t *owner);

// ---- the boot of the machine (boot_identity.cpp) -----------------------------

// This boot of the machine: the kernel's boot id, which every start of the
// system changes (so a power cut, a crash of the system or a reboot has come
// between two different ones). `known` false when it cannot be had.
struct BootIdentity {
  unsigned char bytes[16];
  bool known;
};
BootIdentity BootId();
// Tests only: what BootId() gives from now on (a start after a power cut).
void UseBootIdForTests(const BootIdentity &id);

// ---- random words (random_words.cpp) -----------------------------------------

// 64 bits from the kernel's random source.
uint64_t RandomWord();

// ---- file name patterns (file_patterns.cpp) --------------------------------

// "?" matches one character, "*" any run (also empty); everything else is
// literal.
bool MatchPattern(std::string_view pattern, std::string_view name);
// The names in a directory of the controller disk (flags as FileForAllEx:
// 1 files, 2 directories, 3 both; a link as what it leads to inside the
// root, or as a file when it leads nowhere there), in the directory's order.
// False when the directory cannot be opened.
bool ListDirectory(const char *controllerDir, int32_t flags,
                   const std::function<void(std::string_view name)> &visit);
// The same for a directory already open for reading; `relative` is its
// root-relative path, through which links in it are looked at.
void ListOpenDirectory(int dir, const std::string &relative, int32_t flags,
                       const std::function<void(std::string_view name)> &visit);

// ---- several operations in one directory (directory_in_root.cpp) ------------

// A directory of the controller disk resolved once inside the root, for a
// listing and the removals that follow it within one call. Never kept from
// one call to the next (see PathInRoot).
class DirectoryInRoot {
 public:
  // Opened for listing; false when it cannot be (missing, not a directory).
  bool Open(const char *controllerDir);
  // The names matching `pattern` (kinds as ListDirectory), in name order.
  std::vector<std::string> Matching(std::string_view pattern, int32_t flags);
  // RemoveFile for one of its entries.
  Removal RemoveFile(const std::string &name) const;
  // One of its entries that is not a file, taken down with all it holds (as
  // S_DirectoryKillRecurse); false when something stays.
  bool RemoveTree(const std::string &name) const;
  // Makes an empty file of that name unless one is there (owner-only, never
  // through a link); false when it cannot.
  bool CreateEmptyFile(const std::string &name) const;
  // Renames one of its entries (the entry itself, a link as the link) to
  // another name in it, replacing what had that name; false when it cannot.
  bool RenameEntry(const std::string &from, const std::string &to) const;

 private:
  std::string relative_;
  Fd fd_;
  bool listed_ = false;
};

}  // namespace dyx::rt

namespace dyx::rt {

// ---- messages (messages.cpp) -----------------------------------------------

// A task's queue exists from its thread's first message call (S_TaskSelf,
// S_SendMessage, S_ReceiveMessage, ...) or, for a task started under a name
// (StartTask, S_TaskLaunch), from the first message sent to it while it runs.
// It ends with its thread: the messages still waiting are dropped and later
// sends to the id fail.

// As S_ReceiveMessage, waiting at most `ticks` ticks (0: only what is already
// there). The message's own length goes to *length where given.
// 0 received, 1 nothing arrived in time, -1 the receive failed (a failure
// made by S_FailNextReceive, or a cancellation: runtime exception 1 when the
// thread has a catch frame).
int32_t ReceiveMessageFor(int32_t ticks, int32_t *sender, int32_t *type, int32_t *code,
                          void *buffer, int32_t capacity, int32_t *length);
// The number of messages waiting for a task; -1 when it has no queue.
int32_t PendingMessages(int32_t task);
// Every message ever queued for a task, those since dropped included; -1 when
// it has no queue. Two equal counts mean it was sent nothing in between.
int64_t MessagesQueuedFor(int32_t task);

// ---- catch frames (catch_frames.cpp) ---------------------------------------

// What SI_Throw raises while the thread has a catch frame installed; caught
// by the frame's owner inside the library, never let out of an export.
struct RuntimeException {
  int32_t code;
};
// True when the calling thread has a catch frame installed.
bool HasCatchFrame();

}  // namespace dyx::rt
