// The printer's switches on the status page: a pause stops the pipeline
// taking new jobs (the job in print finishes), a resume prints them; a reject
// has every receiver refuse new jobs (raw, LPD, dyxq's submit through dyxd),
// an accept takes them again. Each needs the token, is logged with who asked,
// and shows in the printer's state.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dyxd_fixture.h"
#include "http_client.h"
#include "ipp_client.h"
#include "json_reader.h"

namespace {

using dyxtest::Http;
using dyxtest::HttpAnswer;
using dyxtest::Json;
using dyxtest::ReadFile;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

class WebPrinter : public ServerTest {
 public:
  std::string Token() const {
    std::string t = ReadFile(root_ + "/scsi0/spool/dyxd.token");
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
  HttpAnswer Switch(const std::string &action, const std::string &token) {
    return Http(httpPort_, "POST", "/api/printer/" + action,
                token.empty() ? std::string() : "X-Dyx-Token: " + token + "\r\n");
  }
  Json Printer() {
    const std::optional<Json> doc =
        dyxtest::ParseJson(Http(httpPort_, "GET", "/api/pipeline").body);
    return doc ? (*doc)["printer"] : Json();
  }
  std::string State() { return Printer()["state"].text; }
  std::string Place(int job) {
    const dyxtest::Result r = Dyxq({"show", std::to_string(job), "--json"});
    if (r.status != 0) return "gone";
    const std::optional<Json> doc = dyxtest::ParseJson(r.out);
    return doc ? (*doc)["state"].text + " " + std::to_string((*doc)["queue"].number) : "?";
  }
  int SubmitToQueue1(const std::string &text) {
    return Submit({File("job.txt", text), "--queue", "1", "--no-parse"});
  }
};

TEST_F(WebPrinter, APauseStopsNewJobsAndAResumePrintsThem) {
  StartDyxd();
  EXPECT_EQ(State(), "idle");
  const HttpAnswer paused = Switch("pause", Token());
  ASSERT_EQ(paused.status, 200) << paused.raw;
  EXPECT_EQ(dyxtest::ParseJson(paused.body).value()["state"].text, "stopped");
  EXPECT_EQ(State(), "stopped");
  const int job = SubmitToQueue1("waits while paused\n");
  // A job the pipeline could take at once stays queued while it is paused.
  EXPECT_FALSE(WaitUntil([&] { return Place(job) != "Queued 1"; }, 1.5)) << Place(job);
  EXPECT_TRUE(Printed().empty());
  // A second pause changes nothing and says so.
  const HttpAnswer again = Switch("pause", Token());
  EXPECT_EQ(again.status, 200);
  EXPECT_NE(again.body.find("already"), std::string::npos) << again.body;
  ASSERT_EQ(Switch("resume", Token()).status, 200);
  EXPECT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 20)) << Log();
  EXPECT_TRUE(WaitUntil([&] { return State() == "idle"; }, 20));
  // Logged once each, with who asked.
  const std::string log = Log();
  EXPECT_TRUE(
      std::regex_search(log, std::regex("action: pause printer by web; printing -> stopped")))
      << log;
  EXPECT_TRUE(
      std::regex_search(log, std::regex("action: resume printer by web; stopped -> printing")));
  EXPECT_EQ(log.find("action: pause printer", log.find("action: pause printer") + 1),
            std::string::npos);
}

TEST_F(WebPrinter, TheJobInPrintFinishesWhenPausedAndShowsItsProgress) {
  // 2 s a page: long enough to see it printing.
  StartDyxd({"--pace", "0.5"});
  const int job = SubmitToQueue1("one page\n");
  ASSERT_TRUE(WaitUntil([&] { return State() == "printing"; }, 20)) << Log();
  const Json printing = Printer();
  EXPECT_EQ(printing["job"]["job"].number, job);
  EXPECT_TRUE(printing["job"]["stage"].text == "rip" || printing["job"]["stage"].text == "print");
  EXPECT_GE(printing["job"]["percent"].number, 0);
  EXPECT_LT(printing["job"]["percent"].number, 100);
  ASSERT_EQ(Switch("pause", Token()).status, 200);
  // Stopped, the job in print still shown, and then printed all the same.
  const Json stopped = Printer();
  EXPECT_EQ(stopped["state"].text, "stopped");
  EXPECT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 30)) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Printer()["job"].type == Json::Type::Null; }, 20));
  EXPECT_EQ(State(), "stopped");
  EXPECT_EQ(Place(job), "Queued 4");  // the printed queue
}

TEST_F(WebPrinter, ARejectRefusesEveryReceiverAndAnAcceptTakesThemAgain) {
  StartDyxd();
  ASSERT_EQ(Switch("pause", Token()).status, 200);  // what is taken stays to be counted
  ASSERT_EQ(Switch("reject", Token()).status, 200);
  EXPECT_FALSE(Printer()["accepting"].boolean);
  // raw: the connection is reset, nothing kept (the send itself may fail:
  // dyxd may reset it before the data is out)
  {
    dyxtest::Client c(rawPort_);
    ASSERT_TRUE(c.Ok());
    c.Send("refused raw data\n");
    c.EndSending();
    EXPECT_FALSE(c.EndedInOrder(20000));
  }
  // LPD: the job's first file is refused
  const std::string lpd = SendLpdJob("lp", {"cfA001host", "Hhost\nPuser\nldfA001host\n"},
                                     {{"dfA001host", "refused lpd data\n"}});
  EXPECT_NE(lpd, "");
  // dyxq submit through dyxd
  const dyxtest::Result r = Dyxq({"submit", File("job.txt", "refused\n"), "--no-parse"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rejecting new jobs"), std::string::npos) << r.err;
  EXPECT_TRUE(StoreJobs().empty());
  EXPECT_TRUE(SpoolFiles().empty());
  EXPECT_NE(Log().find("refused: the printer is rejecting new jobs"), std::string::npos) << Log();
  ASSERT_EQ(Switch("accept", Token()).status, 200);
  EXPECT_TRUE(Printer()["accepting"].boolean);
  SendRaw("taken raw data\n");
  EXPECT_EQ(SendLpdJob("lp", {"cfA002host", "Hhost\nPuser\nldfA002host\n"},
                       {{"dfA002host", "taken lpd data\n"}}),
            "");
  EXPECT_EQ(Dyxq({"submit", File("job.txt", "taken\n"), "--no-parse"}).status, 0);
  EXPECT_TRUE(WaitUntil([&] { return StoreJobs().size() == 3; }, 20)) << Log();
  EXPECT_NE(Log().find("action: reject printer by web; accepting -> rejecting"), std::string::npos);
}

// The IPP printer says what the switches say, and refuses a job while rejecting.
TEST_F(WebPrinter, TheIppPrinterFollowsTheSwitches) {
  StartDyxd();
  const auto attributes = [&] {
    dyxtest::IppPtr r = dyxtest::IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES,
                                            dyxtest::IppPrinterUri(httpPort_));
    return dyxtest::SendIpp(httpPort_, r.get());
  };
  const auto print = [&] {
    dyxtest::IppPtr r = dyxtest::IppRequest(IPP_OP_PRINT_JOB, dyxtest::IppPrinterUri(httpPort_));
    ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "application/postscript");
    return dyxtest::SendIpp(httpPort_, r.get(), "%!PS\nshowpage\n");
  };
  EXPECT_EQ(attributes().Value("printer-is-accepting-jobs"), "true");
  ASSERT_EQ(Switch("pause", Token()).status, 200);
  ASSERT_EQ(Switch("reject", Token()).status, 200);
  const dyxtest::IppAnswer stopped = attributes();
  EXPECT_EQ(stopped.Integer("printer-state"), IPP_PSTATE_STOPPED);
  EXPECT_EQ(stopped.Value("printer-is-accepting-jobs"), "false");
  const dyxtest::IppAnswer refused = print();
  EXPECT_EQ(refused.Status(), IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
      << refused.Value("status-message");
  EXPECT_TRUE(StoreJobs().empty());
  ASSERT_EQ(Switch("accept", Token()).status, 200);
  ASSERT_EQ(Switch("resume", Token()).status, 200);
  EXPECT_EQ(print().Status(), IPP_STATUS_OK);
  EXPECT_EQ(attributes().Value("printer-is-accepting-jobs"), "true");
}

TEST_F(WebPrinter, TheSwitchesNeedTheTokenAndAreRefusedReadOnly) {
  StartDyxd();
  for (const char *action : {"pause", "reject"}) {
    for (const std::string &t : {std::string(), std::string(64, '0')}) {
      const HttpAnswer a = Switch(action, t);
      EXPECT_EQ(a.status, 403) << a.raw;
    }
    // Only a POST changes anything.
    EXPECT_EQ(Http(httpPort_, "GET", std::string("/api/printer/") + action).status, 405);
  }
  EXPECT_EQ(Switch("explode", Token()).status, 404);
  EXPECT_EQ(
      Http(httpPort_, "POST", "/api/printer/pause?x=1", "X-Dyx-Token: " + Token() + "\r\n").status,
      400);
  EXPECT_EQ(State(), "idle");
  EXPECT_TRUE(Printer()["accepting"].boolean);
  ASSERT_EQ(Stop(), 0);
  StartDyxd({"--readonly"});
  EXPECT_EQ(Switch("pause", std::string(64, '0')).status, 403);
  EXPECT_EQ(State(), "idle");
  // The page shows the state and no switch.
  const std::string page = Http(httpPort_, "GET", "/").body;
  EXPECT_NE(page.find("id=\"printer-state\""), std::string::npos);
  EXPECT_EQ(page.find("data-printer"), std::string::npos);
}

}  // namespace
