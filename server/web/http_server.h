// The status page's HTTP server: libmicrohttpd parses every request and
// bounds what a client can make it hold (the request line and headers, the
// time a request may take, the connections at once); this glue turns a
// finished request into a call of the handler and its answer into a response
// that always carries the page's security headers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/web/request_deadline.h"
#include "server/settings.h"

struct MHD_Daemon;

namespace dyxd {

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded by the library, query taken off
  std::vector<std::pair<std::string, std::string>> query;
  std::optional<std::string> token;  // the X-Dyx-Token header
  size_t bodyBytes = 0;
  std::string host;                          // the Host header, as the client named us
  std::string contentType;                   // the Content-Type header
  std::optional<std::string> authorization;  // the Authorization header
};

struct HttpResponse {
  unsigned status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. Allow
};

// Bodies are not taken by any request of the page; one longer than this is
// answered 413 at once.
inline constexpr size_t kMaxRequestBody = 4096;

// A request whose body its handler takes as it arrives (a print job's data),
// made once the headers are in. Take is first called with no data: false
// answers at once, before any of the body is read (the connection then
// closes). After that, false means the rest of the body is read and dropped;
// Finish gives the answer once the body has ended. Destroyed when the
// request ends, answered or dropped.
class BodyReceiver {
 public:
  virtual ~BodyReceiver() = default;
  virtual bool Take(const char *data, size_t size) = 0;
  virtual HttpResponse Finish() = 0;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest &)>;
  // A receiver for the requests that take a body, or null for the page's.
  using BodyRoute = std::function<std::unique_ptr<BodyReceiver>(const HttpRequest &)>;
  HttpServer(Handler handler, int timeoutSeconds, BodyRoute bodies = nullptr);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Host names answered besides the listening address, localhost and the
  // loopback addresses; any other Host is answered 421 (a page of another
  // site that a resolver points at us must not read ours).
  void AllowHosts(std::vector<std::string> names) { hosts_ = std::move(names); }
  bool HostAllowed(const std::string &host) const;

  // Binds exactly the endpoint's address and starts serving.
  bool Start(const Endpoint &endpoint, std::string &error);
  // "127.0.0.1:PORT" with the port taken (port 0 asks for a free one).
  const std::string &Bound() const { return bound_; }
  void Stop();

  // What the library calls (public for its C callbacks only).
  const Handler &handler() const { return handler_; }
  const BodyRoute &bodies() const { return bodies_; }
  RequestDeadline *deadline() const { return deadline_.get(); }

 private:
  Handler handler_;
  BodyRoute bodies_;
  int timeoutSeconds_;
  std::vector<std::string> hosts_;
  std::string address_;  // the listening address
  std::unique_ptr<RequestDeadline> deadline_;  // outlives the daemon's calls
  MHD_Daemon *daemon_ = nullptr;
  std::string bound_;
};

}  // namespace dyxd
