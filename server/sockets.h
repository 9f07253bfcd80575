// Listening sockets and connections with bounded waits: every read waits at
// most the read timeout, every line is bounded, and a stop wakes every wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "server/settings.h"

namespace dyxd {

// Set once dyxd stops: accept loops end and reads give up.
bool Stopping();
void RequestStop();
// A descriptor that becomes readable once a stop is requested.
int StopFd();

// Takes the hard limit of open descriptors as the soft one: every connection
// a receiver serves or keeps waiting holds one.
void RaiseDescriptorLimit();

// A TCP listener on the endpoint; -1 and `error` when it cannot be had.
// `bound` gets the address and port that the kernel gave.
int ListenTcp(const Endpoint &where, std::string &bound, std::string &error);
// What ended a receiver's wait.
enum class Woken { Connection, Nudge, Timeout, Stop };
// Waits until a connection waits on `listener` (not watched when -1), `nudge`
// is readable, `timeoutMs` has passed (-1: no bound) or a stop is requested.
Woken WaitForListener(int listener, int nudge, int timeoutMs);
// One connection from the listen queue, without waiting; -1 when there is
// none now (or the listener failed: `failed`). `peer` gets the peer's address
// and port ("127.0.0.1:40312"), `peerAddress` the address alone.
int TakeConnection(int listener, std::string &peer, std::string &peerAddress, bool &failed);

enum class ReadResult { Ok, End, Timeout, Error, TooLong, Stopped };
const char *ReadResultText(ReadResult r);

// A connection's reading side: a small buffer and a timeout for every wait.
class Connection {
 public:
  Connection(int fd, int timeoutSeconds) : fd_(fd), timeoutMs_(timeoutSeconds * 1000) {}
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  int Fd() const { return fd_; }
  // Up to `max` bytes (at least one), or End at the end of the stream.
  ReadResult Some(char *buffer, size_t max, size_t &got);
  // Exactly `count` bytes.
  ReadResult Exact(char *buffer, size_t count);
  // One line ended by LF (the LF taken off), at most `max` bytes before it.
  ReadResult Line(std::string &line, size_t max);
  bool Send(const std::string &bytes);
  bool Send(const char *data, size_t count);
  // The close resets the connection instead of ending it in order: a raw
  // sender reads an orderly end as "job kept", so a job not kept must not
  // end that way.
  void Abort();

 private:
  ReadResult Fill();
  int fd_;
  int timeoutMs_;
  char buffer_[16384];
  size_t start_ = 0, end_ = 0;
};

}  // namespace dyxd
