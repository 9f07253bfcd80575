// File handles: POSIX descriptors with one small buffer each.
//
// The record store reads and rewrites fixed-size records at computed offsets,
// so the buffer is built for that: positions are kept by the handle and the
// descriptor is only used with pread/pwrite, a seek never asks the system, and
// a read that stays inside the bytes read ahead costs no system call.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/runtime_internal.h"

namespace dyx::rt {
namespace {

constexpr size_t kBufferSize = 16384;

std::atomic<FileStepHook> gStepHook{nullptr};
std::atomic<void *> gStepHookContext{nullptr};

// False when a test's hook makes the step fail.
bool StepAllowed(FileStep::Kind kind, int fd, int64_t offset = 0, const WritePiece *pieces = nullptr,
                 int count = 0) {
  const FileStepHook hook = gStepHook.load(std::memory_order_acquire);
  return hook == nullptr || hook(gStepHookContext.load(), FileStep{kind, fd, offset, pieces, count});
}

class OpenFile {
 public:
  OpenFile(int fd, bool canRead, bool canWrite, bool append, int64_t pos)
      : fd_(fd), canRead_(canRead), canWrite_(canWrite), append_(append), pos_(pos) {}

  std::mutex mu;  // one caller at a time per handle

  bool Open() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  bool AtEof() const { return eof_; }

  int32_t Read(char *dst, size_t count);
  int32_t Write(const char *src, size_t count);
  char *Gets(char *dst, size_t size);
  int32_t Seek(int64_t offset, int32_t origin);
  int32_t ReadAt(int64_t offset, char *dst, size_t count);
  bool WriteAt(int64_t offset, const WritePiece *pieces, int count);
  bool Sync(bool dataOnly);
  int64_t Tell() const { return pos_; }
  int64_t Size();
  // Writes the buffered bytes out; `keepPosition` false when nothing will
  // ask for the position again (a handle being closed).
  bool Flush(bool keepPosition = true);
  bool Close();

 private:
  enum class Use { None, Reading, Writing };

  bool InReadAhead() const {
    return use_ == Use::Reading && pos_ >= start_ && pos_ < start_ + static_cast<int64_t>(len_);
  }
  // Bytes of the read-ahead from the current position on.
  size_t TakeReadAhead(char *dst, size_t count);
  // Fills the buffer from the current position: bytes read, 0 at the end, -1.
  ssize_t FillReadAhead();
  // Writes straight to the descriptor; the bytes written (short on error).
  size_t WriteOut(const char *src, size_t count, int64_t at, bool &failed,
                  bool keepPosition = true);

  int fd_;
  bool canRead_, canWrite_, append_;
  bool eof_ = false;
  int64_t pos_;  // the caller's position in the file
  // The buffer holds either bytes read ahead from offset start_ or bytes not
  // yet written that belong at offset start_.
  Use use_ = Use::None;
  int64_t start_ = 0;
  size_t len_ = 0;
  char buf_[kBufferSize];
};

size_t OpenFile::TakeReadAhead(char *dst, size_t count) {
  size_t at = static_cast<size_t>(pos_ - start_);
  size_t n = std::min(count, len_ - at);
  std::memcpy(dst, buf_ + at, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

ssize_t OpenFile::FillReadAhead() {
  ssize_t n;
  do n = ::pread(fd_, buf_, kBufferSize, pos_);
  while (n < 0 && errno == EINTR);
  use_ = n > 0 ? Use::Reading : Use::None;
  start_ = pos_;
  len_ = n > 0 ? static_cast<size_t>(n) : 0;
  return n;
}

size_t OpenFile::WriteOut(const char *src, size_t count, int64_t at, bool &failed,
                          bool keepPosition) {
  size_t done = 0;
  failed = false;
  const WritePiece piece{src, count};
  if (!StepAllowed(FileStep::Write, fd_, append_ ? -1 : at, &piece, 1)) {
    failed = true;
    return 0;
  }
  while (done < count) {
    // An appending handle lets the system put every write at the end, so that
    // several writers of one log never overwrite each other.
    ssize_t n = append_ ? ::write(fd_, src + done, count - done)
                        : ::pwrite(fd_, src + done, count - done, at + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (append_ && keepPosition) {
    // Other writers may have appended too: the end is where this one is.
    off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end >= 0) pos_ = end;
  }
  return done;
}

bool OpenFile::Flush(bool keepPosition) {
  if (use_ != Use::Writing) return true;
  bool failed;
  size_t pending = len_;
  use_ = Use::None;
  len_ = 0;
  WriteOut(buf_, pending, start_, failed, keepPosition);
  return !failed;
}

int32_t OpenFile::Read(char *dst, size_t count) {
  if (!canRead_ || !Flush()) return -1;
  size_t got = 0;
  while (got < count) {
    if (InReadAhead()) {
      got += TakeReadAhead(dst + got, count - got);
      continue;
    }
    size_t want = count - got;
    if (want >= kBufferSize) {
      // Large reads go straight into the caller's buffer.
      ssize_t n;
      do n = ::pread(fd_, dst + got, want, pos_);
      while (n < 0 && errno == EINTR);
      if (n < 0) return got > 0 ? static_cast<int32_t>(got) : -1;
      if (n == 0) {
        eof_ = true;
        break;
      }
      pos_ += n;
      got += static_cast<size_t>(n);
      continue;
    }
    ssize_t n = FillReadAhead();
    if (n < 0) return got > 0 ? static_cast<int32_t>(got) : -1;
    if (n == 0) {
      eof_ = true;
      break;
    }
  }
  return static_cast<int32_t>(got);
}

int32_t OpenFile::Write(const char *src, size_t count) {
  if (!canWrite_) return -1;
  if (use_ == Use::Reading) {
    // The bytes read ahead may be the ones about to be overwritten.
    use_ = Use::None;
    len_ = 0;
  }
  size_t done = 0;
  while (done < count) {
    if (use_ == Use::None) {
      if (count - done >= kBufferSize) {
        bool failed;
        size_t n = WriteOut(src + done, count - done, pos_, failed);
        if (!append_) pos_ += static_cast<int64_t>(n);
        done += n;
        if (failed) return done > 0 ? static_cast<int32_t>(done) : -1;
        break;
      }
      use_ = Use::Writing;
      start_ = pos_;
      len_ = 0;
    }
    size_t n = std::min(count - done, kBufferSize - len_);
    std::memcpy(buf_ + len_, src + done, n);
    len_ += n;
    pos_ += static_cast<int64_t>(n);
    done += n;
    if (len_ == kBufferSize && !Flush()) return -1;
  }
  return static_cast<int32_t>(done);
}

char *OpenFile::Gets(char *dst, size_t size) {
  if (!canRead_ || !Flush()) return nullptr;
  size_t limit = size - 1, got = 0;
  while (got < limit) {
    if (!InReadAhead()) {
      ssize_t n = FillReadAhead();
      if (n < 0) return nullptr;
      if (n == 0) {
        eof_ = true;
        break;
      }
    }
    size_t at = static_cast<size_t>(pos_ - start_);
    size_t n = std::min(limit - got, len_ - at);
    const void *lf = std::memchr(buf_ + at, '\n', n);
    if (lf != nullptr) n = static_cast<size_t>(static_cast<const char *>(lf) - (buf_ + at)) + 1;
    std::memcpy(dst + got, buf_ + at, n);
    got += n;
    pos_ += static_cast<int64_t>(n);
    if (lf != nullptr) break;
  }
  if (got == 0 && limit > 0) return nullptr;
  dst[got] = '\0';
  return dst;
}

int64_t OpenFile::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  int64_t size = st.st_size;
  if (use_ == Use::Writing)
    size = append_ ? size + static_cast<int64_t>(len_)
                   : std::max(size, start_ + static_cast<int64_t>(len_));
  return size;
}

int32_t OpenFile::Seek(int64_t offset, int32_t origin) {
  int64_t base;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = pos_;
      break;
    case 2:
      base = Size();
      break;
    default:
      return -1;
  }
  if (base < 0 || base + offset < 0) return -1;
  int64_t target = base + offset;
  // Staying where we are is free; going elsewhere ends a run of writes.
  if (target != pos_ && !Flush()) return -1;
  pos_ = target;
  eof_ = false;
  return 0;
}

int32_t OpenFile::ReadAt(int64_t offset, char *dst, size_t count) {
  if (!canRead_ || offset < 0 || !Flush()) return -1;
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, dst + got, count - got, offset + static_cast<int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return got > 0 ? static_cast<int32_t>(got) : -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int32_t>(got);
}

bool OpenFile::WriteAt(int64_t offset, const WritePiece *pieces, int count) {
  if (!canWrite_ || append_ || offset < 0 || count < 0 || !Flush()) return false;
  // The bytes read ahead may be the ones written now.
  if (use_ == Use::Reading) {
    use_ = Use::None;
    len_ = 0;
  }
  if (!StepAllowed(FileStep::Write, fd_, offset, pieces, count)) return false;
  constexpr int kMaxPieces = 64;
  iovec vec[kMaxPieces];
  int first = 0;
  size_t skip = 0;  // bytes of pieces[first] already written
  while (first < count) {
    int n = 0;
    for (int i = first; i < count && n < kMaxPieces; ++i, ++n) {
      const size_t from = i == first ? skip : 0;
      vec[n].iov_base = const_cast<char *>(static_cast<const char *>(pieces[i].data)) + from;
      vec[n].iov_len = pieces[i].length - from;
    }
    const ssize_t wrote = ::pwritev(fd_, vec, n, offset);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    offset += wrote;
    // Past the pieces written whole; a short write goes on inside a piece.
    size_t left = static_cast<size_t>(wrote);
    while (first < count && left >= pieces[first].length - skip) {
      left -= pieces[first].length - skip;
      skip = 0;
      ++first;
    }
    skip += left;
  }
  return true;
}

bool OpenFile::Sync(bool dataOnly) {
  if (!Flush()) return false;
  if (!StepAllowed(dataOnly ? FileStep::SyncData : FileStep::Sync, fd_)) return false;
  return (dataOnly ? ::fdatasync(fd_) : ::fsync(fd_)) == 0;
}

bool OpenFile::Close() {
  bool ok = Flush(false);
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  return ok;
}

struct HandleTable {
  std::mutex mu;
  std::unordered_map<int32_t, std::shared_ptr<OpenFile>> open;
  int32_t next = 1;  // ids are not reused soon, so a stale handle finds nothing
};

// Never destroyed: detached tasks may still write while the process exits.
HandleTable &Handles() {
  static HandleTable &t = *new HandleTable;
  return t;
}

std::shared_ptr<OpenFile> Find(S_FileHandle file) {
  if (file <= 0) return nullptr;
  HandleTable &t = Handles();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.open.find(file);
  return it == t.open.end() ? nullptr : it->second;
}

int32_t AddHandle(std::shared_ptr<OpenFile> f) {
  HandleTable &t = Handles();
  std::lock_guard<std::mutex> lock(t.mu);
  if (t.open.size() >= static_cast<size_t>(INT32_MAX - 1)) return 0;
  while (t.open.count(t.next) != 0) t.next = t.next == INT32_MAX ? 1 : t.next + 1;
  int32_t id = t.next;
  t.next = t.next == INT32_MAX ? 1 : t.next + 1;
  t.open.emplace(id, std::move(f));
  return id;
}

// Runs op on the open file behind the handle, under its lock; fail otherwise.
template <typename R, typename Op>
R WithFile(S_FileHandle file, R fail, Op op) {
  std::shared_ptr<OpenFile> f = Find(file);
  if (!f) return fail;
  std::lock_guard<std::mutex> lock(f->mu);
  if (!f->Open()) return fail;  // closed by another task meanwhile
  return op(*f);
}

}  // namespace

int32_t FileReadAt(S_FileHandle file, int64_t offset, void *buffer, int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  return WithFile(file, -1, [&](OpenFile &f) {
    return f.ReadAt(offset, static_cast<char *>(buffer), static_cast<size_t>(count));
  });
}

bool FileWriteAt(S_FileHandle file, int64_t offset, const WritePiece *pieces, int count) {
  return WithFile(file, false, [&](OpenFile &f) { return f.WriteAt(offset, pieces, count); });
}

bool FileSyncData(S_FileHandle file) {
  return WithFile(file, false, [](OpenFile &f) { return f.Sync(true); });
}

bool FileSync(S_FileHandle file) {
  return WithFile(file, false, [](OpenFile &f) { return f.Sync(false); });
}

void *MapFilePrivate(S_FileHandle file, size_t length) {
  if (length == 0) return nullptr;
  return WithFile(file, static_cast<void *>(nullptr), [&](OpenFile &f) -> void * {
    if (!f.Flush()) return nullptr;
    void *view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, f.Fd(), 0);
    if (view == MAP_FAILED) return nullptr;
    // The pages are mapped as the passes first reach them, the kernel
    // mapping the cached pages around each touch with it (measured cheaper
    // than asking for every page at once, which takes them one by one); a
    // page is copied only when the view is written there.
    return view;
  });
}

void UnmapFile(void *view, size_t length) {
  if (view != nullptr) ::munmap(view, length);
}

void KeepPrivate(S_FileHandle file) {
  WithFile(file, 0, [](OpenFile &f) {
    struct stat st;
    if (::fstat(f.Fd(), &st) == 0 && (st.st_mode & 077) != 0)
      (void)::fchmod(f.Fd(), st.st_mode & 07700);
    return 0;
  });
}

void SetFileStepHook(FileStepHook hook, void *ctx) {
  gStepHookContext.store(ctx);
  gStepHook.store(hook, std::memory_order_release);
}

}  // namespace dyx::rt

using namespace dyx::rt;

extern "C" S_FileHandle S_FileOpen(const char *path, int32_t mode) try {
  int flags;
  bool canRead = false, canWrite = false, append = false;
  switch (mode) {
    case S_FILE_READ:
      flags = O_RDONLY, canRead = true;
      break;
    case S_FILE_CREATE:
      flags = O_WRONLY | O_CREAT | O_TRUNC, canWrite = true;
      break;
    case S_FILE_OPEN_WRITE:
      // A writer's handle reopened after a change of its job: the bytes it
      // wrote before stay.
      flags = O_WRONLY, canWrite = true;
      break;
    case S_FILE_CREATE_RW:
      flags = O_RDWR | O_CREAT | O_TRUNC, canRead = canWrite = true;
      break;
    case S_FILE_OPEN_RW:
      flags = O_RDWR, canRead = canWrite = true;
      break;
    case S_FILE_APPEND:
      flags = O_WRONLY | O_CREAT | O_APPEND, canWrite = append = true;
      break;
    default:
      return 0;
  }
  std::string relative;
  if (!RootRelative(path, relative)) return 0;
  // Not blocking on the open keeps a fifo in the spool from hanging the caller.
  // A link is followed inside the root only: a sub-file or temporary name
  // that links out of the spool cannot have an outside file truncated.
  int fd = OpenInRoot(relative, flags | O_NONBLOCK, kPrivateFileMode);
  if (fd < 0) return 0;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  ::fcntl(fd, F_SETFL, flags & O_APPEND);  // back to blocking I/O
  auto f = std::make_shared<OpenFile>(fd, canRead, canWrite, append, append ? st.st_size : 0);
  int32_t id = AddHandle(std::move(f));
  if (id == 0) ::close(fd);
  return id;
} catch (...) {
  return 0;
}

extern "C" int32_t S_FileClose(S_FileHandle file) {
  std::shared_ptr<OpenFile> f;
  {
    HandleTable &t = Handles();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.open.find(file);
    if (it == t.open.end()) return -1;
    f = std::move(it->second);
    t.open.erase(it);
  }
  std::lock_guard<std::mutex> lock(f->mu);
  if (!f->Open()) return -1;
  return f->Close() ? 0 : -1;
}

extern "C" int32_t S_FileRead(S_FileHandle file, void *buffer, int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  return WithFile(file, -1, [&](OpenFile &f) {
    return f.Read(static_cast<char *>(buffer), static_cast<size_t>(count));
  });
}

extern "C" int32_t S_FileWrite(S_FileHandle file, const void *buffer, int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  return WithFile(file, -1, [&](OpenFile &f) {
    return f.Write(static_cast<const char *>(buffer), static_cast<size_t>(count));
  });
}

extern "C" char *S_FileGets(S_FileHandle file, char *buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  return WithFile(file, static_cast<char *>(nullptr),
                  [&](OpenFile &f) { return f.Gets(buffer, static_cast<size_t>(size)); });
}

extern "C" int32_t S_FileSeek(S_FileHandle file, int32_t offset, int32_t origin) {
  return WithFile(file, -1, [&](OpenFile &f) { return f.Seek(offset, origin); });
}

extern "C" int32_t S_FileTell(S_FileHandle file) {
  return WithFile(file, -1, [](OpenFile &f) {
    int64_t pos = f.Tell();
    return pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
  });
}

extern "C" int32_t S_FileSize(S_FileHandle file, int32_t *size) {
  if (size == nullptr) return -1;
  return WithFile(file, -1, [&](OpenFile &f) {
    int64_t n = f.Size();
    if (n < 0) return -1;
    *size = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return 0;
  });
}

extern "C" int32_t S_FileEof(S_FileHandle file) {
  return WithFile(file, 0, [](OpenFile &f) { return f.AtEof() ? 1 : 0; });
}

extern "C" int32_t S_FileFlush(S_FileHandle file) {
  return WithFile(file, -1, [](OpenFile &f) { return f.Flush() ? 0 : -1; });
}

extern "C" int32_t S_FileNo(S_FileHandle file) {
  // Whoever takes the descriptor acts on the file directly (S_FdFlush), so
  // the bytes still in the buffer go to the system first; when they cannot,
  // -1 makes the caller's S_FdFlush fail as the data did.
  return WithFile(file, -1, [](OpenFile &f) { return f.Flush() ? f.Fd() : -1; });
}

extern "C" int32_t S_FdFlush(int32_t fd) {
  if (fd < 0 || !StepAllowed(FileStep::Sync, fd)) return -1;
  return ::fsync(fd) == 0 ? 0 : -1;
}

extern "C" int32_t S_SameFileSystem(const char *a, const char *b) try {
  dev_t device[2] = {};
  const char *paths[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    std::string relative;
    if (!RootRelative(paths[i], relative)) return -1;
    Fd dir(OpenInRoot(relative, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    struct stat st {};
    if (!dir || ::fstat(dir.get(), &st) != 0) return -1;
    device[i] = st.st_dev;
  }
  return device[0] == device[1] ? 1 : 0;
} catch (...) {
  return -1;
}

extern "C" int32_t S_FileSystemSync(const char *path) try {
  std::string relative;
  if (!RootRelative(path, relative)) return -1;
  Fd dir(OpenInRoot(relative, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  if (!dir || !StepAllowed(FileStep::Sync, dir.get())) return -1;
  return ::syncfs(dir.get()) == 0 ? 0 : -1;
} catch (...) {
  return -1;
}
