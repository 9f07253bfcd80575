// IPP messages through libcups's codec: a request read from the bytes of an
// HTTP body as they arrive, and a response written out whole.
#pragma once

#include <cups/ipp.h>

#include <cstddef>
#include <memory>
#include <string>

namespace dyxd::ipp {

struct IppDeleter {
  void operator()(ipp_t *message) const { ippDelete(message); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// The header and attribute section of a request may take at most this much;
// a longer one is refused before more of it is read.
inline constexpr size_t kMaxAttributeBytes = 64 * 1024;

// Collects the head of a request body until libcups has read the whole
// attribute section; what follows it is the document's data.
class RequestReader {
 public:
  enum class State { NeedMore, Ready, Malformed, TooLarge };

  // Adds bytes of the body; once Ready, the bytes past the attribute section
  // are in Rest() and no more are taken.
  State Feed(const char *data, size_t size);
  // The body ended: NeedMore becomes Malformed.
  State End();
  State Current() const { return state_; }

  ipp_t *Message() const { return message_.get(); }
  // The document bytes that came with the attribute section.
  const char *Rest() const { return buffer_.data() + consumed_; }
  size_t RestSize() const { return buffer_.size() - consumed_; }
  // The request id of the header, when 8 bytes of it came (0 otherwise).
  int RequestId() const;
  // The version of the header (major * 10 + minor), when it came.
  int Version() const;

 private:
  void TryRead();
  std::string buffer_;
  size_t consumed_ = 0;
  State state_ = State::NeedMore;
  IppMessage message_;
};

// Whether every value of the message is of its syntax's form (lengths,
// ranges, characters), by libcups's rules. Attributes of media types and
// languages that passed are remembered whole (name and values; a few,
// bounded): libcups compiles a pattern for each such value it checks, which
// cost more than the rest of a request.
bool ValidAttributes(ipp_t *message);

// The response's bytes as they go on the wire.
std::string Encode(ipp_t *response);

}  // namespace dyxd::ipp
