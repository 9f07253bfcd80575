// The token that the status page's actions carry: 32 random bytes as hex,
// made at each start and written owner-only to scsi0/spool/dyxd.token in the
// root, so only those who may read the root's spool folder can change jobs
// from a browser.
#pragma once

#include <string>

namespace dyxd {

class WebToken {
 public:
  // The token file's host path in a root, beside the control socket.
  static std::string PathIn(const std::string &root);

  // Makes a new token and writes it (a new owner-only file renamed over the
  // old one). False with `error` when it cannot.
  bool Create(const std::string &root, std::string &error);
  // Removes a token file left in the root (a read-only start, or a stop).
  static void RemoveFile(const std::string &root);

  // True for the token itself, compared in constant time; never for an empty
  // or missing token.
  bool Matches(const std::string &candidate) const;

 private:
  std::string token_;  // empty: no token (read-only), nothing matches
};

}  // namespace dyxd
