// Jobs sent to dyxd by raw and by LPD are spooled, go through rip and print
// in the job monitor, and land in the output directory byte for byte.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dyxd_fixture.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::Json;
using dyxtest::LpdFile;
using dyxtest::ReadFile;
using dyxtest::Result;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

struct PrintData {
  const char *kind;
  std::string bytes;
};

// The three kinds of print data a receiver sees; the pre-parser reads their
// heads.
const std::vector<PrintData> &Samples() {
  static const std::vector<PrintData> samples = {
      {"PostScript",
       "%!PS-Adobe-3.0\n%%Title: quarterly\n%%Pages: 1\n%%EndComments\n"
       "/Helvetica findfont 12 scalefont setfont 72 720 moveto (hi) show\n"
       "showpage\n%%EOF\n"},
      {"PJL",
       "\x1b%-12345X@PJL JOB NAME=\"memo\"\r\n@PJL SET COPIES=2\r\n"
       "@PJL ENTER LANGUAGE=PCL\r\n\x1b"
       "E text\x0c\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X"},
      {"PDF",
       std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                   "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                   "trailer << /Root 1 0 R >>\n%%EOF\n") +
           std::string("\0\x01\xff binary tail", 15)},
  };
  return samples;
}

// The output file holding exactly these bytes, if any.
std::optional<fs::path> OutputHolding(ServerTest &t, const std::vector<fs::path> &files,
                                      const std::string &bytes) {
  (void)t;
  for (const fs::path &f : files)
    if (ReadFile(f) == bytes) return f;
  return std::nullopt;
}

bool HaveNc() {
  return system("command -v nc >/dev/null 2>&1") == 0;
}

TEST_F(ServerTest, RawJobsSentWithNcPrintByteForByte) {
  if (!HaveNc()) GTEST_SKIP() << "nc (netcat-openbsd) is not installed";
  StartDyxd();
  for (const PrintData &s : Samples()) {
    SCOPED_TRACE(s.kind);
    const std::string file = File(std::string(s.kind) + ".job", s.bytes);
    const Result r = Spawn(
        "/bin/sh", {"-c", "nc -N 127.0.0.1 " + std::to_string(rawPort_) + " < '" + file + "'"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == Samples().size(); }, 30)) << Log();
  for (const PrintData &s : Samples())
    EXPECT_TRUE(OutputHolding(*this, Printed(), s.bytes)) << s.kind << " not printed byte for byte";
  // The output lands first, then the job moves to the printed queue.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<Json> jobs = StoreJobs();
        return std::all_of(jobs.begin(), jobs.end(),
                           [](const Json &j) { return j["queue"].number == 4; });
      },
      10));
  // Each went through rip and print and ended in the printed queue.
  const std::vector<Json> jobs = StoreJobs();
  ASSERT_EQ(jobs.size(), Samples().size());
  for (const Json &j : jobs) {
    EXPECT_EQ(j["queue"].number, 4) << j["job"].number;
    EXPECT_EQ(j["state"].text, "Queued");
    const Json shown = ShowJob(j["job"].number);
    EXPECT_EQ(shown["source"].number, 3);  // the network
    EXPECT_EQ(shown["file_count"].number, 1);
  }
  // The receiver had each job pre-parsed (sent one after another, so the
  // jobs are in the samples' order): the fields come from the data.
  const Json ps = ShowJob(jobs[0]["job"].number);
  EXPECT_EQ(ps["document"].text, "quarterly");
  EXPECT_EQ(ps["pages"].number, 1);
  EXPECT_EQ(ps["preparse"]["*OrigPageCount"].text, "1");
  const Json pjl = ShowJob(jobs[1]["job"].number);
  EXPECT_EQ(pjl["preparse"]["numcopies"].text, "2");
  EXPECT_EQ(Stop(), 0);
}

// With a pace the pipeline's stages are seen: the monitor's ripping slot and
// printing table, and the job's states, as dyxq status shows them.
TEST_F(ServerTest, StatusShowsTheJobRipThenPrint) {
  StartDyxd({"--pace", "0.25"});  // a page in four seconds: two in each stage
  SendRaw(Samples()[0].bytes);
  std::set<std::string> seen;
  const bool printed = WaitUntil(
      [&] {
        const Result r = Dyxq({"status", "--json"});
        const std::optional<Json> doc = dyxtest::ParseJson(r.out);
        if (doc && (*doc)["ripping"].type == Json::Type::Object)
          seen.insert("ripping:" + (*doc)["ripping"]["state"].text);
        if (doc && !(*doc)["printing"].items.empty())
          seen.insert("printing:" + (*doc)["printing"][0]["state"].text);
        return !Printed().empty();
      },
      30);
  ASSERT_TRUE(printed) << Log();
  EXPECT_TRUE(seen.count("ripping:Ripping")) << Log();
  EXPECT_TRUE(seen.count("printing:Printing")) << Log();
  const std::string text = Dyxq({"status"}).out;
  EXPECT_NE(text.find("the pipeline of dyxd"), std::string::npos) << text;
  // The log line of the print follows the job's move to the printed queue.
  EXPECT_TRUE(WaitUntil([&] { return Log().find(" printed: ") != std::string::npos; }, 10))
      << Log();
  const std::string log = Log();
  EXPECT_NE(log.find(": rip (key 1)"), std::string::npos) << log;
  EXPECT_NE(log.find(": print"), std::string::npos) << log;
  EXPECT_NE(log.find(" printed: "), std::string::npos) << log;
}

TEST_F(ServerTest, LpdJobCarriesItsControlFileAndPrintsItsFilesInOrder) {
  StartDyxd();
  const std::string first = Samples()[0].bytes, second = Samples()[2].bytes;
  const LpdFile control{"cfA042client",
                        "Hclient.example\nPalice\nJquarterly report\n"
                        "Lalice banner\nNreport.ps\nfdfB042client\n"
                        "Nappendix.pdf\nodfA042client\nUdfA042client\n"};
  // The data files arrive in the other order than they print.
  EXPECT_EQ(SendLpdJob("lp", control, {{"dfA042client", second}, {"dfB042client", first}}), "");
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 30)) << Log();
  EXPECT_EQ(ReadFile(Printed()[0]), first + second);
  const std::vector<Json> jobs = StoreJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const Json job = ShowJob(jobs[0]["job"].number);
  EXPECT_EQ(job["name"].text, "quarterly report");
  EXPECT_EQ(job["document"].text, "report.ps");
  EXPECT_EQ(job["lpdhost"].text, "client.example");
  EXPECT_EQ(job["submitted_by"].text, "alice");
  EXPECT_EQ(job["cust5"].text, "alice banner");
  EXPECT_EQ(job["source"].number, 5);  // LPD
  EXPECT_EQ(job["file_count"].number, 2);
  EXPECT_EQ(Printed()[0].filename().string(),
            std::to_string(jobs[0]["job"].number) + "-quarterly_report.prn");
}

TEST_F(ServerTest, LpdQueueNamesMapToQueues) {
  StartDyxd({"--lpd-queue", "lp=1", "--lpd-queue", "held=3"});
  const LpdFile control{"cfA001h", "Hh\nPbob\nJwaits\nldfA001h\n"};
  EXPECT_EQ(SendLpdJob("held", control, {{"dfA001h", "data"}}, true), "");
  ASSERT_TRUE(WaitUntil([&] { return StoreJobs().size() == 1; }, 10));
  EXPECT_EQ(StoreJobs()[0]["queue"].number, 3);
  // An unknown queue name is refused at once.
  dyxtest::Client c(lpdPort_);
  c.Send("\x02nosuch\n");
  const std::optional<char> answer = c.Byte();
  ASSERT_TRUE(answer);
  EXPECT_NE(*answer, '\0');
  EXPECT_TRUE(
      WaitUntil([&] { return Log().find("unknown queue \"nosuch\"") != std::string::npos; }, 5))
      << Log();
}

TEST_F(ServerTest, LpdQueueStateAndRemovalFollowTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send removals from a reserved port";
  StartDyxd({"--lpd-queue", "held=3"});
  for (const char *user : {"alice", "bob"}) {
    const std::string u = user;
    EXPECT_EQ(SendLpdJob("held",
                         {"cfA00" + u.substr(0, 1) + "h",
                          "Hh\nP" + u + "\nN" + u + ".ps\nfdfA00" + u.substr(0, 1) + "h\n"},
                         {{"dfA00" + u.substr(0, 1) + "h", u + " data"}}),
              "");
  }
  ASSERT_TRUE(WaitUntil([&] { return StoreJobs().size() == 2; }, 10));
  const int64_t alice = StoreJobs()[0]["job"].number, bob = StoreJobs()[1]["job"].number;

  const std::string shortState = LpdAsk("\x03held\n");
  EXPECT_NE(shortState.find("Rank   Owner      Job  Files"), std::string::npos) << shortState;
  EXPECT_TRUE(dyxtest::HasLine(shortState,
                               {"1st", "alice", std::to_string(alice), "alice.ps", "10", "bytes"}))
      << shortState;
  EXPECT_TRUE(
      dyxtest::HasLine(shortState, {"2nd", "bob", std::to_string(bob), "bob.ps", "8", "bytes"}))
      << shortState;
  // A list of users or job numbers narrows it.
  const std::string onlyBob = LpdAsk("\x03held bob\n");
  EXPECT_EQ(onlyBob.find("alice"), std::string::npos) << onlyBob;
  const std::string longState = LpdAsk("\x04held " + std::to_string(alice) + "\n");
  EXPECT_NE(longState.find("alice: 1st"), std::string::npos) << longState;
  EXPECT_NE(longState.find("alice.ps"), std::string::npos) << longState;

  struct Removal {
    const char *agent;
    int64_t job;
    bool removed;
  };
  for (const Removal &r : {Removal{"bob", alice, false}, Removal{"mallory", bob, false},
                           Removal{"bob", bob, true}, Removal{"root", alice, true}}) {
    SCOPED_TRACE(std::string(r.agent) + " removes " + std::to_string(r.job));
    const std::string answer = LpdAskFromReservedPort("\x05held " + std::string(r.agent) + " " +
                                                      std::to_string(r.job) + "\n");
    EXPECT_EQ(answer.find("dequeued") != std::string::npos, r.removed) << answer;
    EXPECT_EQ(answer.find("Permission denied") != std::string::npos, !r.removed) << answer;
    dyxtest::Json j;
    const Result shown = Dyxq({"show", std::to_string(r.job), "--json"});
    EXPECT_EQ(shown.status != 0, r.removed) << shown.out << shown.err;
  }
  EXPECT_NE(LpdAsk("\x03held\n").find("no entries"), std::string::npos);
}

// Debian's BSD lpr, lpq and lprm, in network and mount namespaces of the
// test's own (the clients' printcap and port, and the local lpd that lpr
// hands its jobs to, exist only there).
TEST_F(ServerTest, BsdLprLpqAndLprmAgainstDyxd) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for its namespaces and the local lpd";
  for (const char *tool : {"lpr", "lpq", "lprm", "unshare", "ip"})
    if (system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " is not installed (Debian: lpr, util-linux, iproute2)";
  if (!fs::exists("/usr/sbin/lpd")) GTEST_SKIP() << "/usr/sbin/lpd is not installed (Debian: lpr)";
  // A pid namespace too: whatever the script leaves ends with it, and the
  // script checks that it left nothing.
  const std::vector<std::string> unshare = {"unshare", "-m", "-n", "-p", "-f", "--kill-child",
                                            "--mount-proc"};
  std::string probe;
  for (const std::string &w : unshare) probe += w + " ";
  if (system((probe + "true 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no namespaces here";
  // The host's printcap is mounted over inside, never written.
  struct stat before {};
  const bool printcap = stat("/etc/printcap", &before) == 0;
  std::vector<std::string> args = {"timeout", "90"};
  args.insert(args.end(), unshare.begin(), unshare.end());
  args.insert(args.end(), {"bash", DYXD_LPR_SCRIPT, DYXD_PATH, DYXQ_PATH, dir_.string()});
  const Result r = Spawn("/usr/bin/env", args);
  if (r.status == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char *step : {"ok printed a.ps", "ok printed b.pjl", "ok printed c.pdf", "ok lpq\n",
                           "ok lpq -l", "ok lprm refused", "ok lprm\n", "ok lprm -",
                           "ok no process left"})
    EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out << r.err;
  struct stat after {};
  ASSERT_TRUE(printcap);
  ASSERT_EQ(stat("/etc/printcap", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

// A printer command gets the job's data on its standard input, and the job's
// number and name only in its environment: a name from the network never
// becomes part of what the shell runs. A command that fails puts the job in
// the error queue with the reason.
TEST_F(ServerTest, PrinterCommandGetsTheDataAndTheNameOnlyAsData) {
  const fs::path got = dir_ / "got";
  fs::create_directories(got);
  StartDyxd({"--printer-command",
             "cat > '" + got.string() + "'/\"$DYXD_JOB\"; printf %s \"$DYXD_JOB_NAME\" > '" +
                 got.string() + "'/\"$DYXD_JOB\".name; [ \"$DYXD_JOB_NAME\" != fail ]"});
  const std::string hostile = "$(touch " + (dir_ / "pwned").string() + ")`touch x`;rm -rf /";
  EXPECT_EQ(SendLpdJob("lp", {"cfA001h", "Hh\nPeve\nJ" + hostile + "\nfdfA001h\n"},
                       {{"dfA001h", Samples()[0].bytes}}),
            "");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(got / "0.name"); }, 20)) << Log();
  ASSERT_TRUE(WaitUntil([&] { return ShowJob(0)["queue"].number == 4; }, 20)) << Log();
  EXPECT_EQ(ReadFile(got / "0"), Samples()[0].bytes);
  EXPECT_EQ(ReadFile(got / "0.name"), hostile.substr(0, 31));  // the name as the record keeps it
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));

  EXPECT_EQ(SendLpdJob("lp", {"cfA002h", "Hh\nPeve\nJfail\nfdfA002h\n"}, {{"dfA002h", "x"}}), "");
  ASSERT_TRUE(WaitUntil([&] { return ShowJob(1)["queue"].number == 6; }, 20)) << Log();
  EXPECT_EQ(ShowJob(1)["error"].text, "the printer command exited with 1");
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Log().find("failed to print: the printer command exited with 1; now in queue 6") !=
               std::string::npos;
      },
      10))
      << Log();
}

}  // namespace
