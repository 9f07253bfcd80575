// HTTP spoken by hand to the status page, as a test needs it: one request's
// bytes exactly as given (bad ones included) over a fresh loopback
// connection, and the answer split into status, headers and body. Every wait
// is bounded.
#pragma once

#include <cctype>
#include <map>
#include <string>

#include "dyxd_fixture.h"

namespace dyxtest {

struct HttpAnswer {
  int status = 0;  // 0: no answer (the connection closed or stayed silent)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;
  std::string Header(const std::string &lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline HttpAnswer ParseHttpAnswer(const std::string &raw) {
  HttpAnswer a;
  a.raw = raw;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || end == std::string::npos || raw.size() < 12) return a;
  a.status = std::stoi(raw.substr(9, 3));
  size_t at = raw.find("\r\n") + 2;
  while (at < end) {
    const size_t eol = raw.find("\r\n", at);
    const std::string line = raw.substr(at, eol - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      a.headers[name] = line.substr(v);
    }
    at = eol + 2;
  }
  a.body = raw.substr(end + 4);
  return a;
}

// Sends `request` as it is and reads until the server closes (the requests
// ask for "Connection: close").
inline HttpAnswer RawHttp(uint16_t port, const std::string &request, int timeoutMs = 20000) {
  Client c(port);
  if (!c.Ok()) return {};
  c.Send(request);
  return ParseHttpAnswer(c.Rest(timeoutMs));
}

// A well-formed request of `method` for `target`, with extra header lines.
inline HttpAnswer Http(uint16_t port, const std::string &method, const std::string &target,
                       const std::string &headers = "") {
  return RawHttp(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
                           "Connection: close\r\n\r\n");
}

}  // namespace dyxtest
