// dyxd's settings: the command line, with the defaults a print server starts
// with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dyxd {

struct Endpoint {
  std::string address;  // an IPv4 or IPv6 literal
  uint16_t port = 0;    // 0: the kernel picks a free one
  bool enabled = true;
};

struct Settings {
  std::optional<std::string> rootOption;  // --root; else as dyxq finds it
  Endpoint raw{"127.0.0.1", 9100};
  Endpoint lpd{"127.0.0.1", 5515};
  std::optional<std::string> outDir;  // host folder; default "out" in the root
  double pace = 0;                    // pages per second; 0 prints at once
  std::string printerCommand;         // empty: the output directory
  int readTimeoutSeconds = 60;        // a connection silent this long is dropped
  std::optional<int64_t> reserveKb;   // free space kept on the spool disk; default HIGHMINMEM
  int32_t rawQueue = 1;
  std::map<std::string, int32_t> lpdQueues{{"lp", 1}};
  int maxConnections = 256;  // served at once by each receiver
  int maxPeerConnections = 0;  // of one peer address at once; 0: a quarter of maxConnections
  bool lpdRemoveAnyPort = false;  // LPD remove requests from unreserved ports too
  std::vector<std::string> httpHosts;  // Host names the status page answers besides loopback's
  Endpoint http{"127.0.0.1", 8631};   // the status page
  bool readonly = false;              // the status page offers no actions
  std::optional<std::string> webDir;  // the page's files; default: those built in
  int ippJobTimeoutSeconds = 300;     // a created IPP job waits this long for its last document
  int jobHistorySeconds = 3600;       // ended jobs stay visible over IPP this long
};

// The connections of one peer address that a receiver serves at once.
int PeerShare(const Settings &s);

// The settings, or a usage error (thrown as UsageError). --help and
// --version print and give `exitNow`.
struct UsageError {
  std::string message;
};
struct ParseResult {
  Settings settings;
  std::optional<int> exitNow;
};
ParseResult ParseSettings(int argc, char **argv);

// "127.0.0.1:9100", "[::1]:0", or "off"; nothing when malformed.
std::optional<Endpoint> ParseEndpoint(const std::string &text);

}  // namespace dyxd
