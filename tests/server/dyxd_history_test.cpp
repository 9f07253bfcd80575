// The history of finished jobs as the status page serves it and IPP answers
// it: each row with the job's title and owner as every front end shows them,
// where it was printed, and IPP's own names kept beside them; a database an
// older dyxd made gains the new columns.
#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dyxd_fixture.h"
#include "http_client.h"
#include "ipp_client.h"
#include "json_reader.h"

namespace {

namespace fs = std::filesystem;

using dyxtest::Http;
using dyxtest::IppAnswer;
using dyxtest::IppPrinterUri;
using dyxtest::IppRequest;
using dyxtest::Json;
using dyxtest::SendIpp;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

// The data names the job and its sender; IPP names them otherwise.
const std::string kPostScript =
    "%!PS-Adobe-3.0\n%%Title: Quarterly report\n%%For: carol\n%%Pages: 1\n%%EndComments\n"
    "/Helvetica findfont 12 scalefont setfont 72 720 moveto (hi) show\nshowpage\n%%EOF\n";

class History : public ServerTest {
 public:
  std::string Uri() { return IppPrinterUri(httpPort_); }
  std::string Database() const { return root_ + "/scsi0/spool/dyxd-ipp.db"; }

  int PrintOverIpp(const std::string &name, bool held = false) {
    dyxtest::IppPtr r = IppRequest(IPP_OP_PRINT_JOB, Uri(), "alice");
    ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "application/postscript");
    if (held)
      ippAddString(r.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    const IppAnswer a = SendIpp(httpPort_, r.get(), kPostScript);
    EXPECT_EQ(a.Status(), IPP_STATUS_OK) << a.Value("status-message");
    return a.Integer("job-id");
  }

  // The page's history rows by IPP id.
  std::map<int64_t, Json> Rows() {
    const dyxtest::HttpAnswer a = Http(httpPort_, "GET", "/api/history");
    std::map<int64_t, Json> rows;
    const std::optional<Json> doc = dyxtest::ParseJson(a.body);
    if (a.status != 200 || !doc || !doc->Has("jobs")) return rows;
    for (const Json &j : (*doc)["jobs"].items) rows[j["id"].number] = j;
    return rows;
  }

  // Waits until the history holds row `id` with `result`.
  Json RowOnceEnded(int id, const std::string &result) {
    Json row;
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::map<int64_t, Json> rows = Rows();
          const auto it = rows.find(id);
          if (it == rows.end() || it->second["result"].text != result) return false;
          row = it->second;
          return true;
        },
        30))
        << "job " << id << " never " << result << "\n"
        << Log();
    return row;
  }

  IppAnswer Attributes(int id) {
    dyxtest::IppPtr r = IppRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri());
    ippAddInteger(r.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    return SendIpp(httpPort_, r.get());
  }

  void Sql(const std::string &statements) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(Database().c_str(), &db), SQLITE_OK);
    char *message = nullptr;
    const int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  // Removes every job of the store through dyxd: the ended ones go to the
  // printer's history.
  void RemoveAll() {
    for (const Json &j : StoreJobs())
      EXPECT_EQ(Dyxq({"rm", std::to_string(j["job"].number)}).status, 0);
  }
};

// Printed to the output folder and put away, cancelled before it printed:
// the row names the job as the page does elsewhere and where it went (the
// output file's name, nothing for the cancelled one), before and after it
// leaves the store and across a restart; IPP still answers its own names.
TEST_F(History, RowsCarryTheSharedNamesAndTheOutput) {
  StartDyxd();
  const int printed = PrintOverIpp("from-ipp");
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 30)) << Log();
  const std::string file = Printed().at(0).filename().string();
  const int cancelled = PrintOverIpp("held-one", true);
  ASSERT_EQ(Dyxq({"rm", std::to_string(StoreJobs().back()["job"].number)}).status, 0);

  const auto expectRows = [&](const char *when) {
    SCOPED_TRACE(when);
    const Json done = RowOnceEnded(printed, "completed");
    EXPECT_EQ(done["title"].text, "Quarterly report");
    EXPECT_EQ(done["owner"].text, "alice");
    EXPECT_EQ(done["output"].text, file);
    EXPECT_FALSE(done["ended_text"].text.empty());
    const Json gone = RowOnceEnded(cancelled, "canceled");
    EXPECT_EQ(gone["title"].text, "Quarterly report");
    EXPECT_EQ(gone["output"].text, "");
  };
  expectRows("the printed job still in the store");
  RemoveAll();
  expectRows("both in the printer's history");
  EXPECT_EQ(Stop(), 0);
  StartDyxd();
  expectRows("after a restart");
  // IPP's attributes stay as the client named the job.
  const IppAnswer a = Attributes(printed);
  EXPECT_EQ(a.Status(), IPP_STATUS_OK);
  EXPECT_EQ(a.Value("job-name"), "from-ipp");
  EXPECT_EQ(a.Value("job-originating-user-name"), "alice");
  // The page shows the same row.
  const dyxtest::HttpAnswer page = Http(httpPort_, "GET", "/history");
  EXPECT_NE(page.body.find(file), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("Quarterly report"), std::string::npos);
}

// Printed by a command: the history says so.
TEST_F(History, ACommandsJobsArePrintedToTheCommand) {
  const std::string sink = (dir_ / "sink").string();
  StartDyxd({"--printer-command", "cat >> " + sink});
  const int id = PrintOverIpp("piped");
  EXPECT_EQ(RowOnceEnded(id, "completed")["output"].text, "command");
  RemoveAll();
  EXPECT_EQ(RowOnceEnded(id, "completed")["output"].text, "command");
}

// A root without a printed queue: a printed job is destroyed at once, and
// its row still says it completed and where it went.
TEST_F(History, AJobDestroyedAsItPrintsCompleted) {
  Init();
  const std::string dict = root_ + "/scsi0/dev0/dicts/KW9_SYSTEM.dict";
  std::string text = dyxtest::ReadFile(dict);
  const size_t at = text.find("4QUEUETYPE\tprinted");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, std::string("4QUEUETYPE\tprinted").size(), "4QUEUETYPE\tarchive");
  dyxtest::WriteFile(dict, text);
  StartDyxd();
  const int id = PrintOverIpp("at-once");
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1 && StoreJobs().empty(); }, 30)) << Log();
  const Json row = RowOnceEnded(id, "completed");
  EXPECT_EQ(row["output"].text, Printed().at(0).filename().string());
  EXPECT_EQ(row["reason"].text, "job-completed-successfully");
}

// Jobs removed all at once right before a stop: each one is in the history
// after the restart. The test holds the database's write lock while the jobs
// go and the stop begins, so their rows are still to be written when the
// history is told to stop.
TEST_F(History, JobsRemovedJustBeforeAStopAreKept) {
  StartDyxd();
  std::vector<int> ids;
  for (int i = 0; i < 40; ++i) ids.push_back(PrintOverIpp("held " + std::to_string(i), true));
  std::vector<std::string> rm = {"rm"};
  for (const Json &j : StoreJobs()) rm.push_back(std::to_string(j["job"].number));
  ASSERT_EQ(rm.size(), ids.size() + 1);
  Rows();
  dyxtest::IppPtr settle = IppRequest(IPP_OP_GET_JOBS, Uri());
  ippAddString(settle.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ASSERT_EQ(SendIpp(httpPort_, settle.get()).Status(), IPP_STATUS_OK);  // every job seen
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(Database().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const bool removed = Dyxq(rm).status == 0;
  kill(pid_, SIGTERM);
  // The stop begins while the rows wait for the lock; held for a short,
  // fixed time only, well inside the database's busy timeout (5 s), so a
  // slow machine cannot make the history's own writes time out.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_TRUE(removed);
  EXPECT_EQ(Reap(20), 0);
  StartDyxd();
  const std::map<int64_t, Json> rows = Rows();
  for (const int id : ids) {
    const auto it = rows.find(id);
    ASSERT_NE(it, rows.end()) << "job " << id << " is not in the history\n" << AllLogs();
    EXPECT_EQ(it->second["result"].text, "canceled");
  }
}

// The history table as an older dyxd made it (no title, sender or output):
// the first start adds the columns, its rows show with the names IPP kept,
// and the new jobs' rows have everything.
TEST_F(History, AnOlderDatabaseGainsTheNewColumns) {
  StartDyxd();
  EXPECT_EQ(Stop(), 0);
  const std::string now = std::to_string(time(nullptr));
  Sql("DROP TABLE history; CREATE TABLE history (id INTEGER PRIMARY KEY, number INTEGER, "
      "queue INTEGER, phase INTEGER, reason TEXT, name TEXT, owner TEXT, size INTEGER, "
      "pages INTEGER, copies INTEGER, created INTEGER, processing INTEGER, ended INTEGER);"
      "INSERT INTO history VALUES (900, 5, 4, 6, 'job-completed-successfully', 'old-name', "
      "'old-owner', 10, 1, 0, " +
      now + ", " + now + ", " + now + ");");
  StartDyxd();
  const Json old = RowOnceEnded(900, "completed");
  EXPECT_EQ(old["title"].text, "old-name");
  EXPECT_EQ(old["owner"].text, "old-owner");
  EXPECT_EQ(old["output"].text, "");
  const int id = PrintOverIpp("after-upgrade");
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 30)) << Log();
  RemoveAll();
  const Json fresh = RowOnceEnded(id, "completed");
  EXPECT_EQ(fresh["title"].text, "Quarterly report");
  EXPECT_EQ(fresh["output"].text, Printed().at(0).filename().string());
  EXPECT_EQ(Stop(), 0);
  // A second start finds the columns there and changes nothing.
  StartDyxd();
  EXPECT_EQ(RowOnceEnded(id, "completed")["output"].text, Printed().at(0).filename().string());
  EXPECT_EQ(RowOnceEnded(900, "completed")["title"].text, "old-name");
}

}  // namespace
