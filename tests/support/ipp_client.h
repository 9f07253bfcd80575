// IPP spoken to dyxd as a test needs it: requests built and answers read
// with libcups's codec, sent as HTTP over a loopback connection that the
// test controls (whole, chunked, with Expect: 100-continue, several on one
// keep-alive connection, or bytes that are no IPP at all).
#pragma once

#include <cups/ipp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http_client.h"

namespace dyxtest {

struct IppFree {
  void operator()(ipp_t *m) const { ippDelete(m); }
};
using IppPtr = std::unique_ptr<ipp_t, IppFree>;

// A request of `op` to the printer URI, with the charset, language and
// requesting-user-name that every client sends.
inline IppPtr IppRequest(ipp_op_t op, const std::string &printerUri,
                         const std::string &user = "alice") {
  IppPtr r(ippNewRequest(op));
  ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
  ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               user.c_str());
  return r;
}

inline std::string IppBytes(ipp_t *message) {
  std::string bytes;
  ippSetState(message, IPP_STATE_IDLE);
  ippWriteIO(
      &bytes,
      [](void *context, ipp_uchar_t *buffer, size_t n) -> ssize_t {
        static_cast<std::string *>(context)->append(reinterpret_cast<char *>(buffer), n);
        return static_cast<ssize_t>(n);
      },
      1, nullptr, message);
  return bytes;
}

// The IPP message at the start of `bytes`, or null.
inline IppPtr IppParse(const std::string &bytes) {
  struct Source {
    const std::string &b;
    size_t at;
  } source{bytes, 0};
  IppPtr m(ippNew());
  const ipp_state_t s = ippReadIO(
      &source,
      [](void *context, ipp_uchar_t *buffer, size_t n) -> ssize_t {
        auto *src = static_cast<Source *>(context);
        const size_t k = std::min(n, src->b.size() - src->at);
        std::memcpy(buffer, src->b.data() + src->at, k);
        src->at += k;
        return static_cast<ssize_t>(k);
      },
      1, nullptr, m.get());
  if (s != IPP_STATE_DATA) return nullptr;
  return m;
}

struct IppAnswer {
  HttpAnswer http;
  IppPtr ipp;  // null when the body was no IPP message
  ipp_status_t Status() const {
    return ipp ? ippGetStatusCode(ipp.get()) : static_cast<ipp_status_t>(-1);
  }
  // The first value of an attribute as text ("" when absent).
  std::string Value(const char *name) const {
    if (!ipp) return "";
    ipp_attribute_t *a = ippFindAttribute(ipp.get(), name, IPP_TAG_ZERO);
    if (a == nullptr) return "";
    char text[1024];
    ippAttributeString(a, text, sizeof text);
    return text;
  }
  int Integer(const char *name) const {
    ipp_attribute_t *a = ipp ? ippFindAttribute(ipp.get(), name, IPP_TAG_ZERO) : nullptr;
    return a ? ippGetInteger(a, 0) : -1;
  }
};

inline IppAnswer IppAnswerOf(HttpAnswer http) {
  IppAnswer a;
  if (http.status == 200) a.ipp = IppParse(http.body);
  a.http = std::move(http);
  return a;
}

// One POST of `body` to `path` with Content-Length, closing after it.
inline std::string IppPost(uint16_t port, const std::string &path, const std::string &body,
                           const std::string &extraHeaders = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/ipp\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends a request (its attributes, then the document) and reads the answer.
inline IppAnswer SendIpp(uint16_t port, ipp_t *request, const std::string &document = "",
                         const std::string &path = "/ipp/print",
                         const std::string &extraHeaders = "Connection: close\r\n") {
  return IppAnswerOf(
      RawHttp(port, IppPost(port, path, IppBytes(request) + document, extraHeaders)));
}

inline std::string IppPrinterUri(uint16_t port, const std::string &path = "/ipp/print") {
  return "ipp://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace dyxtest
