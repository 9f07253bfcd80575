// dyxd run as a print server runs: the real binary on a root of the test's
// own, its receivers on loopback ports that the kernel picks, clients that
// speak raw and LPD to it, and dyxq beside it. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dyxq_fixture.h"

#ifndef DYXD_PATH
#error "DYXD_PATH must name the dyxd binary"
#endif
#ifndef DYXD_WEB_DIR
#error "DYXD_WEB_DIR must name the tree's folder of the status page's files"
#endif

namespace dyxtest {

using Clock = std::chrono::steady_clock;

// Polls `done` every 20 ms for at most `seconds`.
inline bool WaitUntil(const std::function<bool()> &done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A TCP connection to a loopback port, with bounded reads.
class Client {
 public:
  // `source` (and `sourcePort`, 0: any) bind the client's own end first.
  explicit Client(uint16_t port, const char *address = "127.0.0.1", const char *source = nullptr,
                  uint16_t sourcePort = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source != nullptr) {
      const int yes = 1;
      setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      sockaddr_in own{};
      own.sin_family = AF_INET;
      own.sin_port = htons(sourcePort);
      inet_pton(AF_INET, source, &own.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  // A connection from a reserved source port (below 1024; only root may bind
  // one), or one that is not Ok when none could be had.
  static std::unique_ptr<Client> FromReservedPort(uint16_t port) {
    for (uint16_t own = 1023; own >= 600; --own) {
      auto c = std::make_unique<Client>(port, "127.0.0.1", "127.0.0.1", own);
      if (c->Ok()) return c;
    }
    return std::make_unique<Client>(0, "127.0.0.1", "127.0.0.1", 1);
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;
  bool Ok() const { return fd_ >= 0; }
  bool Send(const std::string &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  void EndSending() { shutdown(fd_, SHUT_WR); }
  // One byte within the time, or nothing (the connection ended or stayed silent).
  std::optional<char> Byte(int timeoutMs = 30000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
    char c = 0;
    if (recv(fd_, &c, 1, 0) != 1) return std::nullopt;
    return c;
  }
  // Everything until the server closes (bounded).
  std::string Rest(int timeoutMs = 30000) {
    std::string text;
    char buffer[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) != 1) return text;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return text;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  // True once the server has ended the connection in order (a reset is no
  // such end), within the time.
  bool EndedInOrder(int timeoutMs = 30000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char c;
    return recv(fd_, &c, 1, MSG_PEEK) == 0;
  }
  // True once the server has closed the connection (within the time).
  bool Closed(int timeoutMs = 30000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    char c;
    return recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }

 private:
  int fd_ = -1;
};

// An LPD job as a client sends it (RFC 1179): the control file and the data
// files, in the order given.
struct LpdFile {
  std::string name;
  std::string bytes;
};

class ServerTest : public ToolsDyxq {
 public:
  void TearDown() override {
    if (pid_ > 0) Kill();
    ToolsDyxq::TearDown();
  }

  // Starts dyxd on the test's root (initialised first) with ephemeral ports.
  void StartDyxd(std::vector<std::string> extra = {}, bool init = true) {
    if (init && !fs::exists(root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict")) Init();
    // The status page's files are the ones built into dyxd.
    std::vector<std::string> args = {"--root", root_,         "--raw",  "127.0.0.1:0",
                                     "--lpd",  "127.0.0.1:0", "--http", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string out = (dir_ / ("dyxd.out." + std::to_string(starts_))).string();
    err_ = (dir_ / ("dyxd.err." + std::to_string(starts_))).string();
    ++starts_;
    std::vector<std::string> argv = {DYXD_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = Launch(argv, out, err_);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(out).find("ready\n") != std::string::npos; }, 20))
        << "dyxd did not get ready:\n"
        << ReadFile(out) << ReadFile(err_);
    const std::string text = ReadFile(out);
    rawPort_ = PortOf(text, "listening raw 127.0.0.1:");
    lpdPort_ = PortOf(text, "listening lpd 127.0.0.1:");
    httpPort_ = PortOf(text, "listening http 127.0.0.1:");
  }

  // Starts a program in the background, its output and errors in files.
  static pid_t Launch(std::vector<std::string> argText, const std::string &out,
                      const std::string &err) {
    std::vector<char *> argv;
    for (std::string &a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // SIGTERM, and the exit status once it has stopped (bounded).
  int Stop() {
    kill(pid_, SIGTERM);
    return Reap(20);
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Reap(20);
  }
  int Reap(double seconds) {
    int status = -1;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      ADD_FAILURE() << "dyxd did not stop";
    }
    pid_ = -1;
    return status;
  }

  std::string Log() const { return ReadFile(err_); }
  // Every log of every start of dyxd in this test.
  std::string AllLogs() const {
    std::string all;
    for (int i = 0; i < starts_; ++i) all += ReadFile(dir_ / ("dyxd.err." + std::to_string(i)));
    return all;
  }
  fs::path OutDir() const { return fs::path(root_) / "out"; }

  // Sends a raw job and ends the connection.
  void SendRaw(const std::string &bytes) {
    Client c(rawPort_);
    ASSERT_TRUE(c.Ok());
    ASSERT_TRUE(c.Send(bytes));
    c.EndSending();
    EXPECT_TRUE(c.Closed(20000));
  }

  // Sends a whole LPD job; the acknowledgements seen, one per step ("" when all were 0).
  std::string SendLpdJob(const std::string &queue, const LpdFile &control,
                         const std::vector<LpdFile> &data, bool controlFirst = false) {
    Client c(lpdPort_);
    if (!c.Ok()) return "no connection";
    std::string trouble;
    const auto ack = [&](const char *what) {
      const std::optional<char> b = c.Byte();
      if (!b || *b != '\0') trouble += std::string(what) + " not acknowledged; ";
    };
    c.Send("\x02" + queue + "\n");
    ack("receive job");
    const auto file = [&](char code, const LpdFile &f) {
      c.Send(std::string(1, code) + std::to_string(f.bytes.size()) + " " + f.name + "\n");
      ack("subcommand");
      c.Send(f.bytes + std::string(1, '\0'));
      ack("file");
    };
    if (controlFirst) file('\x02', control);
    for (const LpdFile &d : data) file('\x03', d);
    if (!controlFirst) file('\x02', control);
    return trouble;
  }

  // What an LPD command answers, read to the end.
  std::string LpdAsk(const std::string &line) {
    Client c(lpdPort_);
    if (!c.Ok()) return "no connection";
    c.Send(line);
    return c.Rest();
  }
  // The same from a reserved source port, as BSD lprm sends (needs root).
  std::string LpdAskFromReservedPort(const std::string &line) {
    const std::unique_ptr<Client> c = Client::FromReservedPort(lpdPort_);
    if (!c->Ok()) return "no connection from a reserved port";
    c->Send(line);
    return c->Rest();
  }

  // The jobs of the store, from dyxq (through dyxd while it runs).
  std::vector<Json> StoreJobs() {
    const Json doc = JsonOf({"list", "--all", "--json"});
    return doc.Has("jobs") ? doc["jobs"].items : std::vector<Json>{};
  }
  Json ShowJob(int64_t job) { return JsonOf({"show", std::to_string(job), "--json"}); }

  // The spool files of the root (sub-files, temporary or final).
  std::vector<std::string> SpoolFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path lpq = fs::path(root_) / "scsi0/spool/lpq";
    for (auto it = fs::recursive_directory_iterator(lpq, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() == 13 &&
          (name.find(".SPL") != std::string::npos || name.find(".TMP") != std::string::npos))
        files.push_back(name);
    }
    return files;
  }

  // The output files of the printed jobs.
  std::vector<fs::path> Printed() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(OutDir(), ec))
      if (e.path().extension() == ".prn") files.push_back(e.path());
    return files;
  }

  static uint16_t PortOf(const std::string &text, const std::string &marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return 0;
    return static_cast<uint16_t>(std::stoi(text.substr(at + marker.size())));
  }

  pid_t pid_ = -1;
  int starts_ = 0;
  std::string err_;
  uint16_t rawPort_ = 0, lpdPort_ = 0, httpPort_ = 0;
};

}  // namespace dyxtest
