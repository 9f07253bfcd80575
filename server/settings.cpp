// dyxd's command line.
#include "server/settings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>

#ifndef DYXD_VERSION
#error "DYXD_VERSION must give the project's version"
#endif

namespace dyxd {
namespace {

// Turns the command line into a Settings value, or throws UsageError with a message for the first
// thing it cannot accept. ParseSettings walks the arguments from left to right and checks each
// value as it is read, with Number for integers and ParseEndpoint for addresses. Checks that
// depend on several options wait until they are all known: the LPD names at the end of the parse,
// the peer share whenever PeerShare is called. The usage text repeats defaults and ranges by hand,
// so a changed option needs its text changed too.
constexpr const char *kUsage =
    "usage: dyxd [--root DIR] [--raw ADDR:PORT] [--lpd ADDR:PORT] [--out DIR]\n"
    "            [--pace PAGES_PER_SECOND] [--printer-command CMD]\n"
    "            [--read-timeout SECONDS] [--reserve KB] [--raw-queue Q]\n"
    "            [--queue-name NAME=Q|NAME=off]... [--max-connections N]\n"
    "            [--max-peer-connections N] [--lpd-remove-any-port]\n"
    "            [--http ADDR:PORT] [--http-host NAME]... [--readonly]\n"
    "            [--web-dir DIR] [--ipp-job-timeout SECONDS]\n"
    "            [--job-history SECONDS]\n"
    "       dyxd --help | --version\n"
    "\n"
    "The print server's host of the queue manager: it owns the spool root, runs the\n"
    "job monitor, receives jobs (raw, LPD and IPP), prints them to a directory or a\n"
    "command, and answers dyxq on a control socket in the root.\n"
    "\n"
    "options:\n"
    "  --root DIR             the spool root (else $DYX_ROOT, $XDG_DATA_HOME/dyxq,\n"
    "                         ~/.local/share/dyxq); a missing or empty folder is\n"
    "                         laid out as 'dyxq init' does\n"
    "  --raw ADDR:PORT        the raw receiver (default 127.0.0.1:9100; off: none)\n"
    "  --lpd ADDR:PORT        the LPD receiver (default 127.0.0.1:5515; off: none)\n"
    "                         port 0 picks a free port; dyxd prints what it took\n"
    "  --out DIR              where printed jobs land as JOB-NAME.prn (default: out\n"
    "                         in the root)\n"
    "  --pace N               pages per second, so the pipeline's states are seen\n"
    "                         (default 0: at once)\n"
    "  --printer-command CMD  print by running CMD (with /bin/sh) with the job's data\n"
    "                         on its standard input, instead of into --out\n"
    "  --read-timeout SECONDS drop a connection silent this long (default 60)\n"
    "  --reserve KB           refuse a job that would leave less free space on the\n"
    "                         spool disk (default: HIGHMINMEM of the root, 4096)\n"
    "  --raw-queue Q          the queue of raw jobs (default 1)\n"
    "  --queue-name NAME=Q    a queue name of LPD and IPP (ipp://.../ipp/print/NAME)\n"
    "                         and its queue, beside the default lp=1; NAME=off\n"
    "                         drops a name (--lpd-queue is the same)\n"
    "  --max-connections N    connections each receiver serves at once (default\n"
    "                         256); more wait in the kernel's listen queue\n"
    "  --max-peer-connections N\n"
    "                         connections of one peer address a receiver serves at\n"
    "                         once (default a quarter of --max-connections); more\n"
    "                         wait their turn\n"
    "  --lpd-remove-any-port  take LPD remove requests from unreserved source ports\n"
    "                         too (unsafe: any local user can then name any owner)\n"
    "  --http ADDR:PORT       the status page (default 127.0.0.1:8631; off: none)\n"
    "  --http-host NAME       a host name the status page answers to besides its\n"
    "                         address, localhost and loopback addresses (repeatable)\n"
    "  --readonly             the status page shows, and offers no actions\n"
    "  --web-dir DIR          the status page's files, for a restyled page (default:\n"
    "                         the ones built into dyxd)\n"
    "  --ipp-job-timeout SECONDS  abort an IPP job made by Create-Job that gets no\n"
    "                         last document within this time (default 300)\n"
    "  --job-history SECONDS  keep ended jobs visible over IPP this long (default 3600)\n"
    "\n"
    "Once it serves it prints 'listening raw ADDR:PORT', 'listening lpd ADDR:PORT',\n"
    "'listening http ADDR:PORT' and 'ready' on standard output; it logs one line per\n"
    "event on standard error. The status page's actions need the token that dyxd\n"
    "writes at each start to scsi0/spool/dyxd.token in the root (owner-only).\n"
    "SIGTERM or SIGINT stops it: the job in print goes back to the head of its\n"
    "queue.\n";

// Never returns, so callers may go on as if the check had passed, for instance using an optional
// right after testing it.
[[noreturn]] void Bad(const std::string &message) {
  throw UsageError{message};
}

// Reads a whole decimal number within low..high, both included. from_chars skips no spaces and
// takes no plus sign, and the end must be the end of the text, so "12x" and " 12" are refused. A
// number too big for 64 bits sets `ec` and is refused as well.
int64_t Number(const std::string &option, const std::string &text, int64_t low, int64_t high) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low ||
      value > high)
    Bad("bad " + option + " \"" + text + "\" (a number " + std::to_string(low) + ".." +
        std::to_string(high) + ")");
  return value;
}

}  // namespace

// The share is worked out here and not while parsing, so the order of the two options does not
// matter. Unset, 256 connections give 64, and 3 give 0, raised to 1 so that a peer can be served
// at all. A given 500 with 100 connections is cut to 100.
int PeerShare(const Settings &s) {
  const int share = s.maxPeerConnections > 0 ? s.maxPeerConnections : s.maxConnections / 4;
  return std::clamp(share, 1, s.maxConnections);
}

// An empty result means malformed text; "off" is a valid answer, an endpoint that is not enabled.
std::optional<Endpoint> ParseEndpoint(const std::string &text) {
  if (text == "off") return Endpoint{"", 0, false};
  // The last colon splits off the port, since an IPv6 address has colons of its own: "[::1]:9100"
  // gives "[::1]" and "9100". The brackets are then taken off because inet_pton does not accept
  // them.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string address = text.substr(0, colon);
  if (address.size() > 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  // Room for the larger, IPv6 form. The bytes are only a test and the text is what is kept. Host
  // names fail here, so "localhost:9100" is refused.
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) != 1 &&
      inet_pton(AF_INET6, address.c_str(), bytes) != 1)
    return std::nullopt;
  const std::string portText = text.substr(colon + 1);
  // Wider than a port, so 70000 is seen as too large instead of wrapping to 4464. Being unsigned,
  // it also makes from_chars refuse "-1". Port 0 passes.
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
      port > 65535)
    return std::nullopt;
  return Endpoint{address, static_cast<uint16_t>(port), true};
}

// A repeated option overrides its earlier value, except for the queue names and the HTTP host
// names, which build up. UsageError passes through to the caller.
ParseResult ParseSettings(int argc, char **argv) {
  ParseResult r;
  Settings &s = r.settings;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    std::optional<std::string> inlineValue;
    // Only the first "=" splits, so "--queue-name=lp=2" gives the option "--queue-name" and the
    // value "lp=2".
    if (const size_t eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = option.substr(eq + 1);
      option = option.substr(0, eq);
    }
    // Answered on the spot: arguments after it are not looked at, but a bad one before it has
    // already thrown.
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      r.exitNow = 0;
      return r;
    }
    if (option == "--version") {
      std::printf("dyxd %s\n", DYXD_VERSION);
      r.exitNow = 0;
      return r;
    }
    // Gives the text after "=", or else takes the next argument and moves `i` past it, so a branch
    // must call it just once. The next argument is taken even if it starts with "--". "--out="
    // gives an empty string, not an error, which is why branches that need text test for it.
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argc) Bad("missing argument for " + option);
      return argv[++i];
    };
    if (option == "--root") {
      s.rootOption = value();
      if (s.rootOption->empty()) Bad("missing argument for --root");
    } else if (option == "--raw" || option == "--lpd" || option == "--http") {
      const std::string text = value();
      const std::optional<Endpoint> e = ParseEndpoint(text);
      if (!e) Bad("bad " + option + " \"" + text + "\" (ADDR:PORT, [IPV6]:PORT or off)");
      (option == "--raw" ? s.raw : option == "--lpd" ? s.lpd : s.http) = *e;
    } else if (option == "--readonly") {
      // Without this "--readonly=no" would switch read-only mode on.
      if (inlineValue) Bad("--readonly takes no argument");
      s.readonly = true;
    } else if (option == "--web-dir") {
      s.webDir = value();
      if (s.webDir->empty()) Bad("missing argument for --web-dir");
    } else if (option == "--out") {
      s.outDir = value();
      if (s.outDir->empty()) Bad("missing argument for --out");
    } else if (option == "--pace") {
      const std::string text = value();
      double pace = -1;
      // from_chars reads "." as the decimal point whatever the locale, so 0.5 means one page in
      // two seconds.
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pace);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size() || pace < 0 ||
          pace > 1e6)
        Bad("bad --pace \"" + text + "\" (pages per second, 0 or more)");
      s.pace = pace;
    } else if (option == "--printer-command") {
      s.printerCommand = value();
      if (s.printerCommand.empty()) Bad("missing argument for --printer-command");
    } else if (option == "--read-timeout") {
      // The bounds, one second to one day, also make the narrowing to int lossless.
      s.readTimeoutSeconds = static_cast<int>(Number(option, value(), 1, 86400));
    } else if (option == "--reserve") {
      // The top value, 2^40 KB, is 2^50 bytes, which still fits 64 bits. Zero is accepted.
      s.reserveKb = Number(option, value(), 0, INT64_C(1) << 40);
    } else if (option == "--raw-queue") {
      s.rawQueue = static_cast<int32_t>(Number(option, value(), 0, 7));
    } else if (option == "--queue-name" || option == "--lpd-queue") {
      // Each name adds to the default lp=1 or changes it; NAME=off drops one.
      const std::string text = value();
      // The name is 1 to 64 characters long. Blanks and the characters that would split or escape
      // a URI path are refused, because the name is also the last part of an IPP address.
      const size_t eq = text.find('=');
      if (eq == 0 || eq == std::string::npos || eq > 64 ||
          text.find_first_of(" \t\n\r/?#%") != std::string::npos)
        Bad("bad " + option + " \"" + text + "\" (NAME=Q, Q 0..7, or NAME=off)");
      // "lp=3" gives "lp" and "3". The queue must be one character, so "07" is refused although
      // Number alone would read it as 7.
      const std::string name = text.substr(0, eq), queue = text.substr(eq + 1);
      if (queue == "off")
        s.lpdQueues.erase(name);
      else if (queue.size() != 1)
        Bad("bad " + option + " \"" + text + "\" (NAME=Q, Q 0..7, or NAME=off)");
      else
        s.lpdQueues[name] = static_cast<int32_t>(Number(option, queue, 0, 7));
    } else if (option == "--ipp-job-timeout") {
      s.ippJobTimeoutSeconds = static_cast<int>(Number(option, value(), 1, 86400));
    } else if (option == "--job-history") {
      // Zero is allowed here, unlike the other times. The top, 31536000 seconds, fits an int.
      s.jobHistorySeconds = static_cast<int>(Number(option, value(), 0, 365 * 86400));
    } else if (option == "--max-connections") {
      s.maxConnections = static_cast<int>(Number(option, value(), 1, 4096));
    } else if (option == "--max-peer-connections") {
      // Not compared with --max-connections, which may still follow; PeerShare applies that limit.
      s.maxPeerConnections = static_cast<int>(Number(option, value(), 1, 4096));
    } else if (option == "--lpd-remove-any-port") {
      if (inlineValue) Bad("--lpd-remove-any-port takes no argument");
      s.lpdRemoveAnyPort = true;
    } else if (option == "--http-host") {
      const std::string name = value();
      // A host name as a Host header carries it: letters, digits, '-', '.'.
      if (name.empty() || name.size() > 253 ||
          !std::all_of(name.begin(), name.end(), [](char c) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char above 127 can have. A port is refused too, since ":" is not in the set.
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
          }))
        Bad("bad --http-host \"" + name + "\" (a host name)");
      s.httpHosts.push_back(name);
    } else {
      Bad("unknown option " + option + " (see 'dyxd --help')");
    }
  }
  // Tested after the loop because a later option can still mend it: "--queue-name lp=off
  // --queue-name a=2" is fine, and so is dropping the last name along with "--lpd off".
  if (s.lpd.enabled && s.lpdQueues.empty())
    Bad("--lpd-queue left no LPD queue name (--lpd off serves none)");
  return r;
}

}  // namespace dyxd
