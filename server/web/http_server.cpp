// libmicrohttpd glue for the status page.
#include "server/web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "server/log.h"

namespace dyxd {
namespace {

// Requests served at once: a print request holds its thread until its job is
// on the disk (a group commit of a few milliseconds), and the connections a
// thread serves wait meanwhile, so more threads than a page alone would need.
constexpr unsigned kThreads = 16;
// Connections open at once, and of one peer address: a slow client waits on
// its own connections' deadline while the others are answered. Loopback
// peers all share 127.0.0.1, so one address may hold more than a few.
constexpr unsigned kConnectionLimit = 512;
constexpr unsigned kPerAddressLimit = 128;
constexpr size_t kConnectionMemory = 32 * 1024;  // request line + headers of one connection
constexpr const char *kTokenHeader = "X-Dyx-Token";

// Every response: only the page's own script, style and data; no framing, no
// sniffing, no referrer.
constexpr std::pair<const char *, const char *> kSecurityHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
     "connect-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// One request's state across the library's calls of the access handler,
// made when the request line arrives.
struct Pending {
  std::string rawUri;  // before percent-decoding
  bool seen = false;   // the access handler has had its first call
  size_t bodyBytes = 0;
  bool refused = false;  // answered before its body ended
  std::unique_ptr<BodyReceiver> receiver;  // takes the body of a routed request
  bool dropping = false;                   // its receiver takes no more of the body
};

void *RequestBegins(void *, const char *uri, MHD_Connection *) {
  auto *pending = new Pending;
  pending->rawUri = uri ? uri : "";
  return pending;
}

// An encoded NUL would cut the decoded path short of what the client named.
bool HasEncodedNul(const std::string &uri) {
  for (size_t i = 0; i + 2 < uri.size(); ++i)
    if (uri[i] == '%' && uri[i + 1] == '0' && uri[i + 2] == '0') return true;
  return false;
}

MHD_Result Collect(void *cls, MHD_ValueKind, const char *key, const char *value) {
  auto *query = static_cast<std::vector<std::pair<std::string, std::string>> *>(cls);
  query->emplace_back(key ? key : "", value ? value : "");
  return MHD_YES;
}

// The library sends no body for a HEAD request, with the length a GET would have.
MHD_Result Queue(const HttpServer *server, MHD_Connection *connection, const HttpResponse &r) {
  server->deadline()->Answered(connection);
  MHD_Response *response = MHD_create_response_from_buffer(
      r.body.size(), const_cast<char *>(r.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  for (const auto &[name, value] : kSecurityHeaders) MHD_add_response_header(response, name, value);
  if (!r.contentType.empty())
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
  for (const auto &[name, value] : r.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, r.status, response);
  MHD_destroy_response(response);
  return queued;
}

// "name", "name:port", "[v6]", "[v6]:port": the name, lower case.
std::string HostName(const std::string &host) {
  std::string name = host;
  if (!name.empty() && name.front() == '[') {
    const size_t close = name.find(']');
    name = close == std::string::npos ? std::string() : name.substr(1, close - 1);
  } else if (const size_t colon = name.find(':'); colon != std::string::npos) {
    name = name.substr(0, colon);
  }
  if (!name.empty() && name.back() == '.') name.pop_back();  // "localhost."
  for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool LoopbackLiteral(const std::string &name) {
  in_addr a4{};
  if (inet_pton(AF_INET, name.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (inet_pton(AF_INET6, name.c_str(), &a6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
}

HttpResponse TooLarge() {
  return {413,
          "application/json; charset=utf-8",
          "{\"error\": \"request body too large\"}\n",
          {{"Connection", "close"}}};
}

const char *Header(MHD_Connection *connection, const char *name) {
  return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

HttpRequest RequestOf(MHD_Connection *connection, const char *url, const char *method) {
  HttpRequest request;
  request.method = method ? method : "";
  request.path = url ? url : "";
  MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, Collect, &request.query);
  if (const char *t = Header(connection, kTokenHeader)) request.token = t;
  if (const char *h = Header(connection, MHD_HTTP_HEADER_HOST)) request.host = h;
  if (const char *c = Header(connection, MHD_HTTP_HEADER_CONTENT_TYPE)) request.contentType = c;
  if (const char *a = Header(connection, MHD_HTTP_HEADER_AUTHORIZATION)) request.authorization = a;
  return request;
}

// A routed request answered before any of its body is read.
MHD_Result AnswerAtOnce(const HttpServer *server, MHD_Connection *connection, Pending *pending) {
  pending->refused = true;
  HttpResponse response = pending->receiver->Finish();
  response.headers.emplace_back("Connection", "close");
  return Queue(server, connection, response);
}

MHD_Result Access(void *cls, MHD_Connection *connection, const char *url, const char *method,
                  const char *, const char *upload, size_t *uploadSize, void **state) {
  const auto *server = static_cast<const HttpServer *>(cls);
  if (*state == nullptr) *state = new Pending;
  auto *pending = static_cast<Pending *>(*state);
  if (!pending->seen) {
    pending->seen = true;
    const char *host =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (host != nullptr && !server->HostAllowed(host)) {
      pending->refused = true;
      return Queue(server, connection,
                   {421,
                    "application/json; charset=utf-8",
                    "{\"error\": \"this server does not answer for that host\"}\n",
                    {{"Connection", "close"}}});
    }
    if (HasEncodedNul(pending->rawUri)) {
      pending->refused = true;
      return Queue(server, connection,
                   {400, "application/json; charset=utf-8", "{\"error\": \"bad request\"}\n", {}});
    }
    if (server->bodies()) {
      pending->receiver = server->bodies()(RequestOf(connection, url, method));
      if (pending->receiver)
        return pending->receiver->Take(nullptr, 0) ? MHD_YES
                                                   : AnswerAtOnce(server, connection, pending);
    }
    // A body announced longer than any request takes is refused before it comes.
    const char *length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length != nullptr && std::strtoull(length, nullptr, 10) > kMaxRequestBody) {
      pending->refused = true;
      return Queue(server, connection, TooLarge());
    }
    return MHD_YES;
  }
  if (pending->receiver) {
    if (pending->refused) {
      *uploadSize = 0;
      return MHD_YES;
    }
    // The library answers only once the body has ended: what the receiver
    // refuses is read and dropped until then.
    if (*uploadSize != 0) {
      if (!pending->dropping && !pending->receiver->Take(upload, *uploadSize))
        pending->dropping = true;
      *uploadSize = 0;
      return MHD_YES;
    }
    HttpResponse response = pending->receiver->Finish();
    if (pending->dropping) response.headers.emplace_back("Connection", "close");
    return Queue(server, connection, response);
  }
  if (*uploadSize != 0) {
    pending->bodyBytes += *uploadSize;
    *uploadSize = 0;
    if (pending->refused) return MHD_YES;
    if (pending->bodyBytes > kMaxRequestBody) {
      pending->refused = true;
      return Queue(server, connection, TooLarge());
    }
    return MHD_YES;
  }
  if (pending->refused) return MHD_YES;
  if (pending->bodyBytes > kMaxRequestBody) return Queue(server, connection, TooLarge());
  HttpRequest request = RequestOf(connection, url, method);
  request.bodyBytes = pending->bodyBytes;
  HttpResponse response;
  try {
    response = server->handler()(request);
  } catch (const std::exception &e) {
    Log(std::string("http: a request failed: ") + e.what());
    response = {500, "application/json; charset=utf-8", "{\"error\": \"internal error\"}\n", {}};
  }
  return Queue(server, connection, response);
}

void Completed(void *cls, MHD_Connection *connection, void **state, MHD_RequestTerminationCode) {
  delete static_cast<Pending *>(*state);
  *state = nullptr;
  static_cast<const HttpServer *>(cls)->deadline()->RequestEnded(connection);
}

void Connection(void *cls, MHD_Connection *connection, void **,
                MHD_ConnectionNotificationCode code) {
  RequestDeadline *deadline = static_cast<const HttpServer *>(cls)->deadline();
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    deadline->Closed(connection);
    return;
  }
  const MHD_ConnectionInfo *info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (info != nullptr) deadline->Opened(connection, info->connect_fd);
}

void LibraryLog(void *, const char *format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  Log("http: " + text);
}

}  // namespace

HttpServer::HttpServer(Handler handler, int timeoutSeconds, BodyRoute bodies)
    : handler_(std::move(handler)), bodies_(std::move(bodies)), timeoutSeconds_(timeoutSeconds) {}

HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::HostAllowed(const std::string &host) const {
  const std::string name = HostName(host);
  if (name.empty()) return false;
  if (name == "localhost" || name == HostName(address_) || LoopbackLiteral(name)) return true;
  for (const std::string &allowed : hosts_)
    if (name == HostName(allowed)) return true;
  return false;
}

bool HttpServer::Start(const Endpoint &endpoint, std::string &error) {
  address_ = endpoint.address.find(':') != std::string::npos ? "[" + endpoint.address + "]"
                                                             : endpoint.address;
  sockaddr_storage address{};
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ERROR_LOG;
  if (endpoint.address.find(':') != std::string::npos) {
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&address);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(endpoint.port);
    if (inet_pton(AF_INET6, endpoint.address.c_str(), &a6->sin6_addr) != 1) {
      error = "bad address " + endpoint.address;
      return false;
    }
    flags |= MHD_USE_IPv6;
  } else {
    auto *a4 = reinterpret_cast<sockaddr_in *>(&address);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(endpoint.port);
    if (inet_pton(AF_INET, endpoint.address.c_str(), &a4->sin_addr) != 1) {
      error = "bad address " + endpoint.address;
      return false;
    }
  }
  deadline_ = std::make_unique<RequestDeadline>(std::chrono::seconds(timeoutSeconds_));
  daemon_ = MHD_start_daemon(
      flags, endpoint.port, nullptr, nullptr, &Access, this,
      // The logger first: the library uses it only for the options after it.
      MHD_OPTION_EXTERNAL_LOGGER, &LibraryLog, nullptr, MHD_OPTION_SOCK_ADDR,
      reinterpret_cast<sockaddr *>(&address), MHD_OPTION_THREAD_POOL_SIZE, kThreads,
      MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      kPerAddressLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemory, MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(timeoutSeconds_),
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, this, MHD_OPTION_NOTIFY_CONNECTION, &Connection,
      this, MHD_OPTION_URI_LOG_CALLBACK, &RequestBegins, nullptr, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    error = "the HTTP server did not start (address in use?)";
    return false;
  }
  const MHD_DaemonInfo *info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_LISTEN_FD);
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (info == nullptr ||
      getsockname(info->listen_fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
    error = "cannot read the HTTP server's address";
    Stop();
    return false;
  }
  const uint16_t port = bound.ss_family == AF_INET6
                            ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
  bound_ = (bound.ss_family == AF_INET6 ? "[" + endpoint.address + "]" : endpoint.address) + ":" +
           std::to_string(port);
  return true;
}

void HttpServer::Stop() {
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  deadline_.reset();
}

}  // namespace dyxd
