// Reading a request with ippReadIO over the bytes received so far: libcups
// reads a message only from its start, so a section that is not whole yet is
// read again once more bytes came (it is small, and bounded).
#include "server/ipp/ipp_message.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace dyxd::ipp {
namespace {

struct Source {
  const std::string &bytes;
  size_t at = 0;
  bool ranOut = false;  // a read wanted more than there is
};

ssize_t ReadSource(void *context, ipp_uchar_t *buffer, size_t wanted) {
  auto *source = static_cast<Source *>(context);
  const size_t left = source->bytes.size() - source->at;
  const size_t n = std::min(left, wanted);
  if (n < wanted) source->ranOut = true;
  std::memcpy(buffer, source->bytes.data() + source->at, n);
  source->at += n;
  return static_cast<ssize_t>(n);
}

ssize_t WriteSink(void *context, ipp_uchar_t *buffer, size_t bytes) {
  static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(buffer), bytes);
  return static_cast<ssize_t>(bytes);
}

}  // namespace

RequestReader::State RequestReader::Feed(const char *data, size_t size) {
  if (state_ != State::NeedMore) return state_;
  // Only what the attribute section may still need is kept before reading.
  const size_t room = kMaxAttributeBytes + 1 - std::min(buffer_.size(), kMaxAttributeBytes + 1);
  buffer_.append(data, std::min(size, room));
  const bool cut = size > room;
  TryRead();
  if (state_ == State::Ready && cut) {
    // The section ended within what was kept; the rest of this piece is data.
    buffer_.append(data + room, size - room);
  }
  if (state_ == State::NeedMore && buffer_.size() > kMaxAttributeBytes) state_ = State::TooLarge;
  return state_;
}

RequestReader::State RequestReader::End() {
  if (state_ == State::NeedMore) state_ = State::Malformed;
  return state_;
}

void RequestReader::TryRead() {
  IppMessage message(ippNew());
  Source source{buffer_};
  const ipp_state_t s = ippReadIO(&source, ReadSource, 1, nullptr, message.get());
  if (s == IPP_STATE_DATA) {
    state_ = State::Ready;
    consumed_ = source.at;
    message_ = std::move(message);
  } else if (!source.ranOut) {
    state_ = State::Malformed;
  }
}

int RequestReader::RequestId() const {
  if (buffer_.size() < 8) return 0;
  const auto *b = reinterpret_cast<const unsigned char *>(buffer_.data());
  return static_cast<int>((uint32_t{b[4]} << 24) | (uint32_t{b[5]} << 16) | (uint32_t{b[6]} << 8) |
                          b[7]);
}

int RequestReader::Version() const {
  if (buffer_.size() < 2) return 0;
  return static_cast<unsigned char>(buffer_[0]) * 10 + static_cast<unsigned char>(buffer_[1]);
}

std::string Encode(ipp_t *response) {
  std::string bytes;
  ippSetState(response, IPP_STATE_IDLE);
  if (ippWriteIO(&bytes, WriteSink, 1, nullptr, response) != IPP_STATE_DATA) return {};
  return bytes;
}

namespace {

constexpr size_t kKnownValues = 64;

// The values whose syntax libcups checks with a pattern it compiles each time.
bool CheckedByPattern(ipp_tag_t tag) {
  return tag == IPP_TAG_MIMETYPE || tag == IPP_TAG_LANGUAGE;
}

// An attribute as it is remembered: its group, its syntax, its name and its
// values, everything libcups's check looks at, so that a remembered one is
// the same attribute (a text that passed as one syntax or under one name
// is never taken for another).
std::string Key(ipp_attribute_t *a) {
  std::string key;
  key += static_cast<char>(ippGetGroupTag(a));
  key += static_cast<char>(ippGetValueTag(a));
  key += ippGetName(a);
  for (int i = 0; i < ippGetCount(a); ++i) {
    const char *v = ippGetString(a, i, nullptr);
    key += '\0';
    key += v != nullptr ? v : "";
  }
  return key;
}

std::mutex knownMutex;
std::set<std::string, std::less<>> &KnownValues() {
  static auto *known = new std::set<std::string, std::less<>>;
  return *known;
}

bool Known(const std::string &key) {
  std::lock_guard lock(knownMutex);
  return KnownValues().count(key) != 0;
}

void Remember(std::string key) {
  std::lock_guard lock(knownMutex);
  if (KnownValues().size() < kKnownValues) KnownValues().insert(std::move(key));
}

}  // namespace

bool ValidAttributes(ipp_t *message) {
  for (ipp_attribute_t *a = ippFirstAttribute(message); a != nullptr;
       a = ippNextAttribute(message)) {
    // Separators between groups have no name and nothing to check.
    if (ippGetName(a) == nullptr) continue;
    if (!CheckedByPattern(ippGetValueTag(a))) {
      if (!ippValidateAttribute(a)) return false;
      continue;
    }
    std::string key = Key(a);
    if (Known(key)) continue;
    if (!ippValidateAttribute(a)) return false;
    Remember(std::move(key));
  }
  return true;
}

}  // namespace dyxd::ipp
