// Printing a job's data to a file of the output directory or to a command.
#include "server/printer_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/job_views.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

// Sends a job's sub-files, joined into one byte stream, either into a file or into a shell
// command's input. Print picks the path by whether a command is set. Both paths pull the data
// through ForEachChunk, which hands pieces to a sink built on WriteAll and fills in the shared
// PrintOutcome. Prepare has to come before the first print to a directory, because ToFile does not
// create that directory. An outcome starts as a failure, and ok is set only at the last step of
// either path.
extern char **environ;

namespace fs = std::filesystem;

namespace dyxd {
namespace {

constexpr const char *kPartSuffix = ".part";  // a print not yet complete
constexpr size_t kMaxNameInFile = 100;

// A write may take only part of the data, so the loop moves on by what was taken: of 262144 bytes
// with 100000 written, the next call offers the other 162144.
bool WriteAll(int fd, const char *data, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Feeds every sub-file of the job, in order, to `sink`. False with `error`
// when a sub-file cannot be read or the sink refuses; `abandoned` when stopped.
bool ForEachChunk(int32_t job, const std::atomic<bool> &stop, PrintOutcome &out,
                  const std::function<bool(const char *, size_t)> &sink) {
  const int32_t files = DYXGetNumSubFiles(job);
  if (files <= 0) {
    out.error = "the job has no data";
    return false;
  }
  std::vector<char> buffer(256 * 1024);
  for (int32_t i = 0; i < files; ++i) {
    const S_FileHandle f = DYXOpenSubFile(job, i);
    if (f == 0) {
      out.error = "cannot open sub-file " + std::to_string(i);
      return false;
    }
    for (;;) {
      // Checked before each read, so a stop waits at most for the chunk in hand. The error stays
      // empty here: abandoned alone tells a stop from a failure.
      if (stop.load()) {
        S_FileClose(f);
        out.abandoned = true;
        return false;
      }
      const int32_t n = S_FileRead(f, buffer.data(), static_cast<int32_t>(buffer.size()));
      if (n < 0) {
        S_FileClose(f);
        out.error = "cannot read sub-file " + std::to_string(i);
        return false;
      }
      if (n == 0) break;
      if (!sink(buffer.data(), static_cast<size_t>(n))) {
        S_FileClose(f);
        if (out.error.empty()) out.error = "the printer refused the data";
        return false;
      }
      out.bytes += n;
    }
    S_FileClose(f);
  }
  return true;
}

}  // namespace

// Named as people name the job: its title, else its owner, else `name` (when
// the record cannot be read), else "job"; only letters, digits, ".", "_" and
// "-" are kept.
std::string PrinterBackend::OutputName(int32_t job, const std::string &name) const {
  return PrintsToFiles() ? OutputFileName(job, name) : "command";
}

std::string OutputFileName(int32_t job, const std::string &name) {
  std::string chosen = name;
  if (const std::optional<dyxviews::JobNames> names = dyxviews::NamesOfJob(job))
    chosen = !names->title.empty() ? names->title : names->owner;
  std::string safe;
  for (const char c : chosen) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    safe += keep ? c : '_';
  }
  // No hidden files, no "." or "..": the name always starts with the number.
  if (safe.size() > kMaxNameInFile) safe.resize(kMaxNameInFile);
  if (safe.empty()) safe = "job";
  return std::to_string(job) + "-" + safe + ".prn";
}

PrinterBackend::PrinterBackend(std::string outDir, std::string command)
    : outDir_(std::move(outDir)), command_(std::move(command)) {}

bool PrinterBackend::Prepare(std::string &error) {
  if (!command_.empty()) return true;
  std::error_code ec;
  fs::create_directories(outDir_, ec);
  if (!fs::is_directory(outDir_, ec)) {
    error = "cannot make the output directory " + outDir_;
    return false;
  }
  for (const auto &entry : fs::directory_iterator(outDir_, ec)) {
    const std::string file = entry.path().filename().string();
    // Matches the hidden names ToFile gives to unfinished prints; finished ones start with the job
    // number, so they stay.
    if (file.size() > std::strlen(kPartSuffix) && file[0] == '.' &&
        file.compare(file.size() - std::strlen(kPartSuffix), std::string::npos, kPartSuffix) == 0)
      fs::remove(entry.path(), ec);
  }
  return true;
}

PrintOutcome PrinterBackend::Print(int32_t job, const std::string &name,
                                   const std::atomic<bool> &stop) const {
  return command_.empty() ? ToFile(job, name, stop) : ToCommand(job, name, stop);
}

PrintOutcome PrinterBackend::ToFile(int32_t job, const std::string &name,
                                    const std::atomic<bool> &stop) const {
  PrintOutcome out;
  const std::string file = OutputFileName(job, name);
  const std::string final = outDir_ + "/" + file;
  const std::string part = outDir_ + "/." + file + kPartSuffix;
  out.where = final;
  // Print data is private, as in the spool: the output is the owner's alone.
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    out.error = "cannot write " + part + ": " + std::strerror(errno);
    return out;
  }
  const bool fed = ForEachChunk(job, stop, out, [&](const char *data, size_t count) {
    if (WriteAll(fd, data, count)) return true;
    out.error = "cannot write " + part + ": " + std::strerror(errno);
    return false;
  });
  // The data is on the disk before anything names it printed.
  const bool synced = fed && fsync(fd) == 0;
  close(fd);
  if (!synced) {
    if (fed && out.error.empty()) out.error = "cannot complete " + part + ": " + std::strerror(errno);
    unlink(part.c_str());
    return out;
  }
  out.part = part;
  out.ok = true;
  return out;
}

namespace {

void SyncDirectory(const std::string &dir) {
  if (const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

bool PrinterBackend::Land(PrintOutcome &outcome) const {
  if (outcome.part.empty()) return true;
  if (rename(outcome.part.c_str(), outcome.where.c_str()) != 0) {
    outcome.error = "cannot complete " + outcome.where + ": " + std::strerror(errno);
    unlink(outcome.part.c_str());
    return false;
  }
  outcome.part.clear();
  SyncDirectory(outDir_);
  return true;
}

bool PrinterBackend::CompleteLanding(int32_t job, const std::string &name,
                                     std::string &where) const {
  if (!command_.empty()) return false;
  const std::string file = OutputFileName(job, name);
  where = outDir_ + "/" + file;
  struct stat st {};
  if (lstat(where.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  const std::string part = outDir_ + "/." + file + kPartSuffix;
  if (lstat(part.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Forced before the job was marked as landing: complete.
  if (rename(part.c_str(), where.c_str()) != 0) return false;
  SyncDirectory(outDir_);
  return true;
}

PrintOutcome PrinterBackend::ToCommand(int32_t job, const std::string &name,
                                       const std::atomic<bool> &stop) const {
  PrintOutcome out;
  out.where = command_;
  int pipeFds[2];
  // Close-on-exec keeps the command from inheriting the write end; holding it, the command would
  // never see the end of its own input.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    out.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return out;
  }
  // The job's number and name reach the command in its environment only, never
  // in its command line: a name from the network cannot change what runs.
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DYXD_", 5) != 0) env.emplace_back(*e);
  env.push_back("DYXD_JOB=" + std::to_string(job));
  std::string printable;
  // The cast matters where char is signed: without it the bytes of a UTF-8 letter would be
  // negative, count as less than 0x20 and turn into question marks.
  for (const char c : name) printable += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
  env.push_back("DYXD_JOB_NAME=" + printable);
  std::vector<char *> envp;
  // These pointers lead into env's strings, so env must not change until the command has been
  // started.
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh", dashC = "-c", command = command_;
  char *argv[] = {shell.data(), dashC.data(), command.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  // What the command says goes to dyxd's log, never into its own output.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Kept open here, the read end would leave the pipe with a reader after the command exits, and a
  // write to the full pipe would block for good.
  close(pipeFds[0]);
  if (rc != 0) {
    close(pipeFds[1]);
    out.error = "cannot run the printer command: " + std::string(std::strerror(rc));
    return out;
  }
  const bool fed = ForEachChunk(job, stop, out, [&](const char *data, size_t count) {
    if (WriteAll(pipeFds[1], data, count)) return true;
    out.error = "the printer command stopped reading";
    return false;
  });
  // The close comes before waitpid: a command that reads to the end of its input exits only after
  // this.
  close(pipeFds[1]);
  if (out.abandoned) kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The child is reaped even after a failed feed, and then the feeding's own result stands,
  // whatever the exit status was.
  if (!fed) return out;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out.error = WIFEXITED(status)
                    ? "the printer command exited with " + std::to_string(WEXITSTATUS(status))
                    : "the printer command was killed";
    return out;
  }
  out.ok = true;
  return out;
}

}  // namespace dyxd
