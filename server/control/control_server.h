// The control socket's listener: owner-only, and only peers of dyxd's own
// user (or root) are served.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>

#include "server/receiver.h"

namespace dyxd {

// The user of the peer whose request this thread answers (the handler is
// called on the connection's own thread); -1 outside a request.
uid_t ControlPeerUid();

class ControlServer {
 public:
  using Handler = std::function<std::string(const std::string &request)>;
  ControlServer(ConnectionLimit &limit, int readTimeoutSeconds, Handler handler);
  ~ControlServer();
  bool Listen(const std::string &path, std::string &error);
  void Start();
  void Join();

 private:
  void AcceptLoop();
  void Serve(int fd, uid_t peer);
  ConnectionLimit &limit_;
  int timeoutMs_;
  Handler handler_;
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
};

}  // namespace dyxd
