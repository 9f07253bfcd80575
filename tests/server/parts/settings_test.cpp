// dyxd's command line and the names of its output files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "server/printer_backend.h"
#include "server/settings.h"

namespace {

using dyxd::ParseEndpoint;

// The address has to be numeric, so localhost is refused, and an IPv6 address loses its brackets.
// Port 0 is accepted, while 65536 is one past the largest port and "8x" fails as a whole instead
// of being read as 8.
TEST(ServerSettings, EndpointsAreAddressAndPort) {
  struct Case {
    const char *text;
    bool ok;
    const char *address;
    int port;
  };
  for (const Case &c :
       {Case{"127.0.0.1:9100", true, "127.0.0.1", 9100}, Case{"127.0.0.1:0", true, "127.0.0.1", 0},
        Case{"[::1]:515", true, "::1", 515}, Case{"127.0.0.1", false, "", 0},
        Case{"127.0.0.1:65536", false, "", 0}, Case{"localhost:80", false, "", 0},
        Case{":80", false, "", 0}, Case{"127.0.0.1:-1", false, "", 0},
        Case{"127.0.0.1:8x", false, "", 0}}) {
    SCOPED_TRACE(c.text);
    const auto e = ParseEndpoint(c.text);
    // This has to be an ASSERT: the lines below dereference e, which holds nothing if a good text
    // was refused.
    ASSERT_EQ(e.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(e->address, c.address);
    EXPECT_EQ(e->port, c.port);
  }
  // "off" is a successful parse: the optional holds an endpoint with enabled false, whereas a bad
  // text leaves the optional empty. Callers have to tell the two apart.
  const auto off = ParseEndpoint("off");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->enabled);
}

// Runs ParseSettings on args as a command line, with "dyxd" put in front as the program name. The
// insert comes before the pointers are collected, since it may move the strings and leave argv
// dangling. args is a copy that lives until the call returns.
dyxd::ParseResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "dyxd");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  return dyxd::ParseSettings(static_cast<int>(argv.size()), argv.data());
}

// Options are given both as "--raw=off" and as two words, so both spellings are covered. What
// isn't given is checked too, which pins the defaults: a changed default port has to be changed
// here as well.
TEST(ServerSettings, OptionsSetTheirValues) {
  const dyxd::Settings s =
      Parse({"--root", "/r", "--raw=off", "--pace", "2.5", "--read-timeout", "3", "--lpd-queue",
             "a=2", "--lpd-queue", "b=3", "--reserve", "0"})
          .settings;
  EXPECT_EQ(*s.rootOption, "/r");
  EXPECT_FALSE(s.raw.enabled);
  EXPECT_EQ(s.lpd.port, 5515);  // the default
  EXPECT_DOUBLE_EQ(s.pace, 2.5);
  EXPECT_EQ(s.readTimeoutSeconds, 3);
  EXPECT_EQ(s.lpdQueues, (std::map<std::string, int32_t>{{"a", 2}, {"b", 3}, {"lp", 1}}));
  // An explicit 0 is kept as a value, distinct from the option not being given.
  EXPECT_EQ(*s.reserveKb, 0);
  EXPECT_TRUE(s.http.enabled);  // the status page by default, on loopback
  EXPECT_EQ(s.http.address, "127.0.0.1");
  EXPECT_EQ(s.http.port, 8631);
  EXPECT_FALSE(s.readonly);
  EXPECT_FALSE(s.webDir.has_value());
  const dyxd::Settings web =
      Parse({"--http", "[::1]:0", "--readonly", "--web-dir", "/srv/web"}).settings;
  EXPECT_EQ(web.http.address, "::1");
  EXPECT_EQ(web.http.port, 0);
  EXPECT_TRUE(web.readonly);
  EXPECT_EQ(*web.webDir, "/srv/web");
  EXPECT_FALSE(Parse({"--http", "off"}).settings.http.enabled);
  // One queue map for LPD and IPP, under either name.
  EXPECT_EQ(Parse({"--queue-name", "a=2", "--lpd-queue", "b=3"}).settings.lpdQueues,
            (std::map<std::string, int32_t>{{"a", 2}, {"b", 3}, {"lp", 1}}));
}

// Queue names given add to the default lp=1 or change it; NAME=off drops one.
TEST(ServerSettings, LpdQueueNamesAddToTheDefaultAndOffDropsOne) {
  using Queues = std::map<std::string, int32_t>;
  // One command line and the whole queue map it must leave; comparing whole maps also catches a
  // name that should have gone.
  struct Case {
    std::vector<std::string> args;
    Queues queues;
  };
  // Options take effect from left to right: lp=off followed by lp=5 leaves lp on queue 5. In
  // "--lpd-queue=lp=off" only the first equals sign ends the option's name. Dropping a name that
  // isn't there changes nothing. The last case may end with no names because LPD is off too; with
  // LPD on, the same lp=off is a usage error, as the next test shows.
  for (const Case &c : {
           Case{{}, Queues{{"lp", 1}}},
           Case{{"--lpd-queue", "held=3"}, Queues{{"held", 3}, {"lp", 1}}},
           Case{{"--lpd-queue", "lp=2"}, Queues{{"lp", 2}}},
           Case{{"--lpd-queue", "held=3", "--lpd-queue", "lp=off"}, Queues{{"held", 3}}},
           Case{{"--lpd-queue=lp=off", "--lpd-queue", "lp=5"}, Queues{{"lp", 5}}},
           Case{{"--lpd-queue", "none=off"}, Queues{{"lp", 1}}},
           Case{{"--lpd", "off", "--lpd-queue", "lp=off"}, Queues{}},
       }) {
    std::string trace;
    for (const std::string &a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(Parse(c.args).settings.lpdQueues, c.queues);
  }
}

TEST(ServerSettings, BadOptionsAreUsageErrors) {
  // The first list spells out its type because the compiler can't deduce one from bare braces; the
  // others are converted to it. Among the rows, lp=12 is refused although its first digit alone
  // would be a good queue, and lp=of is not taken for off. A flag given a value, as in
  // --readonly=yes, fails just like an option left without one.
  for (const std::vector<std::string> &args : {std::vector<std::string>{"--pace", "-1"},
                                               {"--pace", "fast"},
                                               {"--raw", "1.2.3:4"},
                                               {"--lpd-queue", "lp"},
                                               {"--lpd-queue", "lp=9"},
                                               {"--lpd-queue", "=1"},
                                               {"--lpd-queue", "lp=of"},
                                               {"--lpd-queue", "lp=12"},
                                               {"--lpd-queue", "lp=off"},  // no name left
                                               {"--queue-name", "a/b=1"},
                                               {"--queue-name", "a?b=1"},
                                               {"--queue-name", "a%2f=1"},
                                               {"--read-timeout", "0"},
                                               {"--unknown"},
                                               {"--http", "localhost:80"},
                                               {"--http"},
                                               {"--readonly=yes"},
                                               {"--web-dir", ""},
                                               {"--root"}}) {
    EXPECT_THROW(Parse(args), dyxd::UsageError) << args[0];
  }
}

// The file name is the job number, a dash, the job's name and ".prn". Slashes, spaces and newlines
// each become an underscore while dots stay, so "../../etc/passwd" for job 4 gives
// "4-.._.._etc_passwd.prn", a single name in one folder. An empty name becomes "job". The leading
// number also keeps ".hidden" from starting with a dot.
TEST(ServerOutputNames, AreSafeFileNamesLedByTheJobNumber) {
  struct Case {
    int job;
    const char *name;
    const char *file;
  };
  for (const Case &c :
       {Case{3, "report.ps", "3-report.ps.prn"},
        Case{4, "../../etc/passwd", "4-.._.._etc_passwd.prn"}, Case{5, "", "5-job.prn"},
        Case{6, "a b/c\n", "6-a_b_c_.prn"}, Case{7, ".hidden", "7-.hidden.prn"}}) {
    EXPECT_EQ(dyxd::OutputFileName(c.job, c.name), c.file) << c.name;
  }
  // The job's name is cut to 100 characters, and the number, dash and suffix come on top: 6 + 100
  // = 106 here.
  EXPECT_EQ(dyxd::OutputFileName(1, std::string(300, 'x')).size(),
            std::string("1-.prn").size() + 100);
}

// By default the share is a quarter, rounded down but at least 1: 256 gives 64, 8 gives 2, and 3
// would give 0 and is raised to 1, or no peer could connect. A share that is given replaces the
// quarter, up to maxConnections, so 9 of 4 becomes 4.
TEST(SharingSettings, EachPeerHasAQuarterOfAReceiverUnlessTold) {
  struct Case {
    std::vector<std::string> args;
    int connections, share;
  };
  for (const Case &c : {Case{{}, 256, 64}, Case{{"--max-connections", "8"}, 8, 2},
                        Case{{"--max-connections", "3"}, 3, 1},
                        Case{{"--max-connections", "8", "--max-peer-connections", "5"}, 8, 5},
                        // Never more than the receiver's whole budget.
                        Case{{"--max-connections", "4", "--max-peer-connections", "9"}, 4, 4}}) {
    const dyxd::Settings s = Parse(c.args).settings;
    EXPECT_EQ(s.maxConnections, c.connections);
    EXPECT_EQ(dyxd::PeerShare(s), c.share);
  }
}

TEST(SharingSettings, RemovalsFromAnyPortAndHostNamesAreOptIn) {
  const dyxd::Settings plain = Parse({}).settings;
  EXPECT_FALSE(plain.lpdRemoveAnyPort);
  EXPECT_TRUE(plain.httpHosts.empty());
  // --http-host may be repeated, and the names are kept in the order given.
  const dyxd::Settings s =
      Parse({"--lpd-remove-any-port", "--http-host", "printer.lan", "--http-host=print-1"})
          .settings;
  EXPECT_TRUE(s.lpdRemoveAnyPort);
  EXPECT_EQ(s.httpHosts, (std::vector<std::string>{"printer.lan", "print-1"}));
  // A host name is given without a port, so "x:80" is refused. A peer share of 0 is an error, not
  // a way to ask for the default quarter.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--http-host", ""}, {"--http-host", "a b"},
        {"--http-host", "evil/x"}, {"--http-host", "x:80"}, {"--lpd-remove-any-port=yes"},
        {"--max-peer-connections", "0"}}) {
    // The flag with "=yes" is a list of one, so the second item is read only where there is one.
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_THROW(Parse(args), dyxd::UsageError);
  }
}

}  // namespace
