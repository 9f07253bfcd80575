// Print-Job under load: 1000 jobs of a 4 KiB PDF and 200 of 1 MiB from 8
// clients at once, each on one kept-alive connection, against dyxd's IPP
// printer; beside the same jobs over dyxd's raw port (a connection each) and
// beside Debian's cupsd in a private configuration on loopback (its own
// ServerRoot and spool, one raw queue on file:///dev/null, MaxJobs 0),
// started and stopped here. Counters: jobs/s, MiB/s, and the median and
// 99th-percentile time from a request's first byte to its answer
// (successful-ok, or for raw dyxd closing the connection).
// Run alone: --benchmark_filter=IppLoad
#include <arpa/inet.h>
#include <cups/ipp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_processes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef DYXD_PATH
#error "DYXD_PATH must name the dyxd binary"
#endif
#ifndef DYXD_WEB_DIR
#error "DYXD_WEB_DIR must name the tree's folder of the status page's files"
#endif


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both the number of client threads and the number of latency lists, since each thread writes to
// the list at its own index.
constexpr int kClients = 8;
constexpr const char *kCupsd = "/usr/sbin/cupsd";

// DyxdIpp and DyxdRaw start dyxd with the same arguments and differ only in which of its two ports
// is used, so their figures compare the protocols on one server setup.
enum class Peer { DyxdIpp, DyxdRaw, Cupsd };

// A well-formed one-page PDF of `bytes` bytes, as a client sends one: its
// page's content stream carries the padding, and its cross-reference table
// lets a reader find the objects without scanning the file.
std::string Pdf(size_t bytes) {
  // Everything is appended to one string, so `pdf.size()` at any moment is the file offset of
  // whatever comes next.
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  const auto object = [&](const std::string &body) {
    // The offset is taken before the object's header is written, and the new count is its number:
    // the first call records 9, the length of the header line, and becomes object 1. The order of
    // the calls below therefore has to match the references written in the bodies (2 0 R, 3 0 R, 4
    // 0 R).
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>");
  // What the rest of the file takes besides the stream, at most.
  const size_t fixed = pdf.size() + 260;
  std::string content = "0 0 m 595 842 l S\n";
  // The seed is fixed, so equal sizes give equal documents and every peer is sent the same bytes.
  uint32_t x = 2463534242u;
  // Each round adds exactly 80 bytes: a percent sign, 78 letters and a newline. Stopping while a
  // full line still fits keeps the finished file at or a little below `bytes` for the sizes used
  // here. The percent sign makes the line a PDF comment, and using only letters means no stray
  // newline can end it early.
  while (content.size() + 80 + fixed <= bytes) {
    content += '%';
    for (int i = 0; i < 78; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      content += static_cast<char>('a' + x % 26);
    }
    content += '\n';
  }
  // The content ends in a newline that /Length counts, so `endstream` starts on a line of its own.
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
         "endstream");
  const size_t xref = pdf.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list: four objects give "0 5".
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t at : offsets) {
    char line[24];
    // A cross-reference entry must be exactly 20 bytes, as readers find entry n by multiplying.
    // Offset 9 becomes "0000000009 00000 n " and a newline; with the terminating null, 21 of the
    // 24 bytes are used.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The error file lies beside the output file, so it is deleted along with the server's folder.
pid_t Spawn(const std::vector<std::string> &args, const std::string &out) {
  return dyxbench::Spawn(args, out, out + ".err");
}

std::string Read(const std::string &path) { return dyxbench::ReadText(path); }

int Connect(uint16_t port) { return dyxbench::ConnectLoopback(port); }

using dyxbench::SendAll;

// One HTTP answer on a kept connection (Content-Length bodies); its IPP
// status, or -1.
int ReadAnswer(int fd, std::string &buffer) {
  // `buffer` belongs to the connection and must be passed again on the next call: bytes received
  // past the end of one answer stay in it as the start of the next. Each pass first tries to take
  // a whole answer from it and reads from the socket only when that fails.
  for (;;) {
    const size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = buffer.substr(0, end);
      // Header names are case-insensitive, so the search runs on a lower-case copy; the status
      // line is lowered too, which is why the test below looks for "http/1.1 100".
      for (char &c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t cl = head.find("content-length:");
      const size_t length = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 15));
      if (buffer.size() >= end + 4 + length) {
        const std::string body = buffer.substr(end + 4, length);
        buffer.erase(0, end + 4 + length);
        // An interim 100 answer has been removed from the buffer by now, and the loop goes on to
        // the real answer, which may already be there.
        if (head.rfind("http/1.1 100", 0) == 0) continue;
        // Bytes 2 and 3 of an IPP answer hold the status, high byte first: 04 06 gives 0x0406, and
        // 00 00 is successful-ok. The HTTP status itself is not looked at.
        return body.size() >= 4 ? (static_cast<unsigned char>(body[2]) << 8) |
                                      static_cast<unsigned char>(body[3])
                                : -1;
      }
    }
    pollfd p{fd, POLLIN, 0};
    // The minute applies to each wait for more bytes, not to the answer as a whole.
    if (poll(&p, 1, 60000) != 1) return -1;
    char chunk[65536];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return -1;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

std::string IppPrintJob(const std::string &uri, const std::string &host, const std::string &path,
                        const std::string &document) {
  ipp_t *r = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "bench");
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/pdf");
  std::string body;
  // The callback appends each piece to `body` and reports it as fully written. The document must
  // follow the encoded attributes directly, so it is added only after this call.
  ippWriteIO(
      &body,
      [](void *c, ipp_uchar_t *b, size_t n) -> ssize_t {
        static_cast<std::string *>(c)->append(reinterpret_cast<char *>(b), n);
        return static_cast<ssize_t>(n);
      },
      1, nullptr, r);
  ippDelete(r);
  body += document;
  // Content-Length covers the IPP attributes and the document together.
  return "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/ipp\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A server of the run: started for one case, stopped after it.
struct Server {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string dir, path;
  bool Ok() const { return pid > 0 && port != 0; }
  // Runs on early returns too, so a server that started but never became ready is also stopped.
  // The folder is removed last, once the process using it has been reaped.
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      const auto end = Clock::now() + std::chrono::seconds(20);
      // WNOHANG returns 0 while the process still runs. After 20 seconds SIGKILL ends it, and the
      // blocking wait then collects it.
      while (waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > end) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  socklen_t length = sizeof a;
  // The port in `a` is zero, so the kernel picks an unused one, which getsockname reads back. The
  // socket is closed before returning because cupsd has to bind the port itself.
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

void StartDyxd(Server &s, Peer peer) {
  const std::string root = s.dir + "/root";
  int status = 0;
  // The wait makes sure the store is set up before dyxd opens the same root.
  waitpid(Spawn({DYXQ_PATH, "--root", root, "init"}, s.dir + "/init.out"), &status, 0);
  s.pid = Spawn(
      {DYXD_PATH, "--root", root, "--raw", "127.0.0.1:0", "--lpd", "off", "--http", "127.0.0.1:0",
       "--web-dir", DYXD_WEB_DIR, "--reserve", "0", "--printer-command", "cat >/dev/null"},
      s.dir + "/dyxd.out");
  const auto start = Clock::now();
  while (Read(s.dir + "/dyxd.out").find("ready\n") == std::string::npos &&
         Clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string out = Read(s.dir + "/dyxd.out");
  const std::string marker =
      peer == Peer::DyxdRaw ? "listening raw 127.0.0.1:" : "listening http 127.0.0.1:";
  const size_t at = out.find(marker);
  // Without the marker the port stays 0 and Ok() is false. stoi stops at the first non-digit, so
  // the text after the port number does no harm.
  if (at != std::string::npos)
    s.port = static_cast<uint16_t>(std::stoi(out.substr(at + marker.size())));
  s.path = "/ipp/print";
}

// cupsd as the peer: its own ServerRoot, spool and logs in a
// temporary folder, one raw queue to /dev/null, every job kept (MaxJobs 0).
void StartCupsd(Server &s) {
  s.port = FreePort();
  for (const char *d : {"spool", "cache", "log", "state", "ppd"})
    fs::create_directories(s.dir + "/" + d);
  // mkdtemp creates the folder with mode 0700; this opens it to 0755 so that processes under other
  // accounts can enter it.
  fs::permissions(s.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  // Each configuration stream is a temporary that closes at the end of its statement, so all three
  // files are complete before cupsd is started.
  std::ofstream(s.dir + "/cupsd.conf")
      << "Listen 127.0.0.1:" << s.port << "\nMaxJobs 0\nLogLevel warn\nWebInterface No\n"
      << "Browsing No\nDefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
      << "</Location>\n<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
      << "  </Limit>\n</Policy>\n";
  // FileDevice Yes is what lets cupsd accept the queue's file: device.
  std::ofstream(s.dir + "/cups-files.conf")
      << "ServerRoot " << s.dir << "\nRequestRoot " << s.dir << "/spool\nCacheDir " << s.dir
      << "/cache\nStateDir " << s.dir << "/state\nTempDir " << s.dir << "/spool\nErrorLog " << s.dir
      << "/log/error_log\nAccessLog " << s.dir << "/log/access_log\nPageLog " << s.dir
      << "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n";
  std::ofstream(s.dir + "/printers.conf")
      << "<Printer raw>\nState Idle\nAccepting Yes\nShared No\nDeviceURI file:///dev/null\n"
      << "</Printer>\n";
  // With -f cupsd stays in the foreground, so `pid` remains the server's own and the destructor's
  // signal reaches it.
  s.pid = Spawn({kCupsd, "-f", "-c", s.dir + "/cupsd.conf", "-s", s.dir + "/cups-files.conf"},
                s.dir + "/cupsd.out");
  const auto start = Clock::now();
  for (;;) {
    const int fd = Connect(s.port);
    if (fd >= 0) {
      close(fd);
      break;
    }
    if (Clock::now() - start > std::chrono::seconds(20)) {
      // Port 0 makes Ok() false, while `pid` stays set so that the process is still stopped.
      s.port = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  s.path = "/printers/raw";
}

void BM_IppLoad(benchmark::State &state, Peer peer, int jobs, size_t bytes) {
  if (peer == Peer::Cupsd && access(kCupsd, X_OK) != 0)
    return state.SkipWithError("no cupsd (Debian's cups-daemon)");
  const std::string document = Pdf(bytes);
  std::vector<double> latencies;
  int64_t done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Server s;
    s.dir = (fs::temp_directory_path() / "ippbench.XXXXXX").string();
    if (mkdtemp(s.dir.data()) == nullptr) return state.SkipWithError("no temporary folder");
    if (peer == Peer::Cupsd)
      StartCupsd(s);
    else
      StartDyxd(s, peer);
    if (!s.Ok()) return state.SkipWithError("the server did not start");
    const std::string host = "127.0.0.1:" + std::to_string(s.port);
    // Built once, outside the timing; all clients send this same string and none changes it.
    const std::string request = IppPrintJob("ipp://" + host + s.path, host, s.path, document);
    std::vector<std::vector<double>> times(kClients);
    std::atomic<int> next{0}, failed{0};
    state.ResumeTiming();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        int fd = peer == Peer::DyxdRaw ? -1 : Connect(s.port);
        std::string buffer;
        // Jobs are handed out one at a time, so a faster client takes more. With 1000 jobs the
        // values 0 to 999 are sent, and each of the 8 clients draws one more value to learn that
        // it is finished.
        while (next.fetch_add(1) < jobs) {
          const auto t0 = Clock::now();
          bool ok = false;
          if (peer == Peer::DyxdRaw) {
            // Connecting falls inside the measured time here, whereas the IPP clients connect
            // before their first job's clock starts.
            const int raw = Connect(s.port);
            ok = raw >= 0 && SendAll(raw, document);
            if (raw >= 0) {
              // Closing the sending side marks the end of the job, as the raw port has no length
              // field; a recv of 0 then means dyxd has closed its side.
              shutdown(raw, SHUT_WR);
              char ch;
              pollfd p{raw, POLLIN, 0};
              ok = ok && poll(&p, 1, 60000) == 1 && recv(raw, &ch, 1, 0) == 0;
              close(raw);
            }
          } else {
            ok = fd >= 0 && SendAll(fd, request) && ReadAnswer(fd, buffer) == IPP_STATUS_OK;
          }
          // Failed jobs are timed as well, but a single failure marks the whole run as an error
          // below.
          times[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
          if (!ok) failed.fetch_add(1);
        }
        if (fd >= 0) close(fd);
      });
    for (std::thread &t : clients) t.join();
    state.PauseTiming();
    if (failed.load() > 0) state.SkipWithError("a job was not taken");
    // The threads have been joined, so their lists can be read without a lock.
    for (const auto &t : times) latencies.insert(latencies.end(), t.begin(), t.end());
    done += jobs;
    state.ResumeTiming();
  }
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    // The index is rounded down: 3000 samples give 1499 for the median and 2969 for the 99th
    // percentile. The empty case is tested first because size() - 1 would wrap around.
    return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))];
  };
  state.counters["jobs/s"] =
      benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  state.counters["MiB/s"] = benchmark::Counter(static_cast<double>(done) * bytes / (1 << 20),
                                               benchmark::Counter::kIsRate);
  state.counters["p50_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
}

// The servers' start and stop are outside the timed part.
#define IPP_LOAD(name, peer, jobs, bytes)                \
  BENCHMARK_CAPTURE(BM_IppLoad, name, peer, jobs, bytes) \
      ->Unit(benchmark::kMillisecond)                    \
      ->Iterations(3)                                    \
      ->UseRealTime()
// Real time is used because the work happens in client threads and in the server, while the
// benchmark's own thread mostly waits in join. The 4 KiB cases mainly show the cost per job, the 1
// MiB cases the cost per byte.
IPP_LOAD(dyxd_ipp_4KiB, Peer::DyxdIpp, 1000, 4096);
IPP_LOAD(dyxd_raw_4KiB, Peer::DyxdRaw, 1000, 4096);
IPP_LOAD(cupsd_ipp_4KiB, Peer::Cupsd, 1000, 4096);
IPP_LOAD(dyxd_ipp_1MiB, Peer::DyxdIpp, 200, 1 << 20);
IPP_LOAD(dyxd_raw_1MiB, Peer::DyxdRaw, 200, 1 << 20);
IPP_LOAD(cupsd_ipp_1MiB, Peer::Cupsd, 200, 1 << 20);

}  // namespace
