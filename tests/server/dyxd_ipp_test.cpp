// dyxd as an IPP printer: requests over its HTTP listener (whole, chunked,
// with 100-continue, kept alive), Print-Job through the receivers' intake
// (compressed or not, byte for byte in the output), the printer's
// attributes as asked for, and bad input answered without a job left over.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dyxd_fixture.h"
#include "ipp_client.h"

#include <cups/cups.h>

namespace {

namespace fs = std::filesystem;

using dyxtest::IppAnswer;
using dyxtest::IppBytes;
using dyxtest::IppPost;
using dyxtest::IppPrinterUri;
using dyxtest::IppRequest;
using dyxtest::Json;
using dyxtest::ReadFile;
using dyxtest::SendIpp;
using dyxtest::ServerTest;
using dyxtest::WaitUntil;

const std::string kPostScript =
    "%!PS-Adobe-3.0\n%%Title: from-the-data\n%%Pages: 1\n%%EndComments\n"
    "/Helvetica findfont 12 scalefont setfont 72 720 moveto (hi) show\nshowpage\n%%EOF\n";

// `bytes` compressed as gzip (windowBits 16+15) or as a zlib stream (15).
std::string Compressed(const std::string &bytes, int windowBits) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, bytes.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef *>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class IppTest : public ServerTest {
 public:
  std::string Uri(const std::string &path = "/ipp/print") { return IppPrinterUri(httpPort_, path); }

  dyxtest::IppPtr PrintRequest(const std::string &name,
                               const char *format = "application/postscript",
                               const char *compression = nullptr) {
    dyxtest::IppPtr r = IppRequest(IPP_OP_PRINT_JOB, Uri());
    ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    if (format != nullptr)
      ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                   format);
    if (compression != nullptr)
      ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr,
                   compression);
    return r;
  }

  // Waits for exactly `count` printed files and gives their contents.
  std::vector<std::string> PrintedContents(size_t count) {
    EXPECT_TRUE(WaitUntil([&] { return Printed().size() >= count; }, 30)) << Log();
    std::vector<std::string> contents;
    for (const fs::path &p : Printed()) contents.push_back(ReadFile(p));
    return contents;
  }

  // Nothing of a refused job is left: no job in the store, no spool file.
  void ExpectNothingKept() {
    EXPECT_TRUE(StoreJobs().empty());
    EXPECT_TRUE(SpoolFiles().empty());
  }
};

struct CompressionCase {
  const char *compression;  // null: none named
  int windowBits;           // 0: sent as it is
};

class IppCompressionTest : public IppTest, public ::testing::WithParamInterface<CompressionCase> {};

TEST_P(IppCompressionTest, PrintJobPrintsTheDocumentByteForByte) {
  StartDyxd();
  const CompressionCase c = GetParam();
  const std::string sent = c.windowBits ? Compressed(kPostScript, c.windowBits) : kPostScript;
  const IppAnswer a = SendIpp(
      httpPort_, PrintRequest("report", "application/postscript", c.compression).get(), sent);
  ASSERT_EQ(a.Status(), IPP_STATUS_OK) << a.Value("status-message") << Log();
  const int id = a.Integer("job-id");
  EXPECT_GT(id, 0);
  EXPECT_EQ(a.Value("job-uri"), Uri() + "/" + std::to_string(id));
  // Queued, or taken by the pipeline already.
  EXPECT_TRUE(
      std::set<std::string>({"pending", "processing", "completed"}).count(a.Value("job-state")))
      << a.Value("job-state");
  EXPECT_EQ(PrintedContents(1), std::vector<std::string>{kPostScript});
  // The printed queue keeps it with the IPP title and owner.
  const std::vector<Json> jobs = StoreJobs();
  ASSERT_EQ(jobs.size(), 1u);
  const Json shown = ShowJob(jobs[0]["job"].number);
  EXPECT_EQ(shown["name"].text, "report");
  EXPECT_EQ(shown["submitted_by"].text, "alice");
  EXPECT_EQ(shown["source"].number, 3);
}

INSTANTIATE_TEST_SUITE_P(Compressions, IppCompressionTest,
                         ::testing::Values(CompressionCase{nullptr, 0}, CompressionCase{"none", 0},
                                           CompressionCase{"gzip", 16 + MAX_WBITS},
                                           CompressionCase{"deflate", -MAX_WBITS}),
                         [](const auto &info) {
                           return std::string(info.param.compression ? info.param.compression
                                                                     : "unnamed");
                         });

// Every HTTP answer in `raw`, split by their Content-Length.
std::vector<dyxtest::HttpAnswer> Answers(const std::string &raw) {
  std::vector<dyxtest::HttpAnswer> answers;
  size_t at = 0;
  while (at < raw.size()) {
    const size_t end = raw.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    dyxtest::HttpAnswer a = dyxtest::ParseHttpAnswer(raw.substr(at, end + 4 - at));
    const size_t length =
        std::stoul(a.Header("content-length").empty() ? "0" : a.Header("content-length"));
    a.body = raw.substr(end + 4, length);
    at = end + 4 + length;
    answers.push_back(std::move(a));
  }
  return answers;
}

// A client streaming a document of unknown length: chunked, after the
// server's 100 Continue; then a second request on the same connection.
TEST_F(IppTest, ChunkedBodyAfterContinueOnAKeptConnection) {
  StartDyxd();
  dyxtest::Client c(httpPort_);
  ASSERT_TRUE(c.Ok());
  const std::string head = IppBytes(PrintRequest("streamed").get());
  ASSERT_TRUE(c.Send("POST /ipp/print HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(httpPort_) +
                     "\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n"
                     "Expect: 100-continue\r\n\r\n"));
  std::string seen;
  while (seen.find("\r\n\r\n") == std::string::npos) {
    const std::optional<char> b = c.Byte(20000);
    ASSERT_TRUE(b.has_value()) << "no 100 Continue: " << seen;
    seen += *b;
  }
  EXPECT_EQ(seen.rfind("HTTP/1.1 100", 0), 0u) << seen;
  const auto chunk = [](const std::string &bytes) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + bytes + "\r\n";
  };
  // The attribute section split across chunks, the document in pieces.
  ASSERT_TRUE(c.Send(chunk(head.substr(0, 5)) + chunk(head.substr(5))));
  for (size_t at = 0; at < kPostScript.size(); at += 17)
    ASSERT_TRUE(c.Send(chunk(kPostScript.substr(at, 17))));
  ASSERT_TRUE(c.Send("0\r\n\r\n"));
  dyxtest::IppPtr get = IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Uri());
  ASSERT_TRUE(
      c.Send(IppPost(httpPort_, "/ipp/print", IppBytes(get.get()), "Connection: close\r\n")));
  const std::vector<dyxtest::HttpAnswer> answers = Answers(c.Rest());
  ASSERT_EQ(answers.size(), 2u);
  const IppAnswer printed = dyxtest::IppAnswerOf(answers[0]);
  EXPECT_EQ(printed.Status(), IPP_STATUS_OK) << printed.Value("status-message");
  EXPECT_GT(printed.Integer("job-id"), 0);
  const IppAnswer printer = dyxtest::IppAnswerOf(answers[1]);
  EXPECT_EQ(printer.Status(), IPP_STATUS_OK);
  EXPECT_EQ(printer.Value("printer-uri-supported"), Uri());
  EXPECT_EQ(PrintedContents(1), std::vector<std::string>{kPostScript});
}

// A request whose body stops coming is dropped after the read timeout, and
// its job with it.
TEST_F(IppTest, ABodyThatStopsComingIsDroppedWithItsJob) {
  StartDyxd({"--read-timeout", "2"});
  dyxtest::Client c(httpPort_);
  ASSERT_TRUE(c.Ok());
  const std::string body = IppBytes(PrintRequest("stalled").get()) + kPostScript;
  const std::string request = IppPost(httpPort_, "/ipp/print", body + std::string(4096, 'x'));
  ASSERT_TRUE(c.Send(request.substr(0, request.size() - 4096)));  // the rest never comes
  EXPECT_TRUE(c.Closed(20000));
  EXPECT_TRUE(WaitUntil([&] { return StoreJobs().empty() && SpoolFiles().empty(); }, 10));
  EXPECT_TRUE(Printed().empty());
}

TEST_F(IppTest, HttpLevelRefusals) {
  StartDyxd();
  dyxtest::IppPtr get = IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Uri());
  const std::string body = IppBytes(get.get());
  const auto post = [&](const std::string &path, const std::string &type) {
    return dyxtest::RawHttp(httpPort_, "POST " + path +
                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                           "Content-Type: " +
                                           type +
                                           "\r\nContent-Length: " + std::to_string(body.size()) +
                                           "\r\nConnection: close\r\n\r\n" + body);
  };
  EXPECT_EQ(post("/ipp/print", "text/plain").status, 415);
  EXPECT_EQ(post("/ipp/print/nosuchqueue", "application/ipp").status, 404);
  EXPECT_EQ(post("/ipp/print", "application/ipp; charset=x").status, 200);
  EXPECT_EQ(post("/ipp/print/lp", "application/ipp").status, 200);
  // A browser at the printer's address sees the status page.
  const dyxtest::HttpAnswer page = dyxtest::Http(httpPort_, "GET", "/ipp/print");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.Header("content-type").find("text/html"), std::string::npos);
}

// Bytes that are no IPP request answer client-error-bad-request (or, for an
// attribute section over 64 KiB, request-entity-too-large), make no job,
// and leave the server answering.
TEST_F(IppTest, MalformedRequestsAreRefusedAndLeaveNothing) {
  StartDyxd();
  const std::string good = IppBytes(PrintRequest("x").get());
  std::string longValue = good.substr(0, good.size() - 1);  // without the end tag
  for (int i = 0; i < 40; ++i) {
    longValue += '\x41';  // a text value of 2000 bytes, forty times
    longValue += '\x00';
    longValue += '\x00';
    longValue += static_cast<char>(2000 >> 8);
    longValue += static_cast<char>(2000 & 0xff);
    longValue += std::string(2000, 'a');
  }
  longValue += '\x03';
  struct Case {
    const char *what;
    std::string body;
    ipp_status_t status;
  };
  const std::vector<Case> cases = {
      {"nothing", "", IPP_STATUS_ERROR_BAD_REQUEST},
      {"three bytes", "\x02\x00\x00", IPP_STATUS_ERROR_BAD_REQUEST},
      {"a header only", std::string("\x02\x00\x00\x02\x00\x00\x00\x07", 8),
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"no end tag", good.substr(0, good.size() - 1), IPP_STATUS_ERROR_BAD_REQUEST},
      {"a name longer than the message",
       std::string("\x02\x00\x00\x02\x00\x00\x00\x07\x01\x47\x7f\xff", 12) + "ab",
       IPP_STATUS_ERROR_BAD_REQUEST},
      {"plain text", "GET / HTTP/1.1\r\n\r\n" + kPostScript, IPP_STATUS_ERROR_BAD_REQUEST},
      {"an attribute section over 64 KiB", longValue + kPostScript,
       IPP_STATUS_ERROR_REQUEST_ENTITY},
  };
  for (const Case &c : cases) {
    const IppAnswer a = dyxtest::IppAnswerOf(dyxtest::RawHttp(
        httpPort_, IppPost(httpPort_, "/ipp/print", c.body, "Connection: close\r\n")));
    EXPECT_EQ(a.http.status, 200) << c.what;
    EXPECT_EQ(a.Status(), c.status) << c.what << ": " << a.Value("status-message");
  }
  ExpectNothingKept();
  const IppAnswer after =
      SendIpp(httpPort_, IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Uri()).get());
  EXPECT_EQ(after.Status(), IPP_STATUS_OK);
  EXPECT_TRUE(Printed().empty());
}

// Print-Jobs refused for what they carry leave no job behind.
TEST_F(IppTest, RefusedPrintJobsLeaveNothing) {
  StartDyxd();
  struct Case {
    const char *what;
    const char *format;
    const char *compression;
    std::string data;
    ipp_status_t status;
  };
  const std::vector<Case> cases = {
      {"a format not passed on", "image/jpeg", nullptr, kPostScript,
       IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
      {"a compression not known", "application/postscript", "compress", kPostScript,
       IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES},
      {"a gzip stream that is not one", "application/postscript", "gzip", kPostScript,
       IPP_STATUS_ERROR_COMPRESSION_ERROR},
      {"a gzip stream cut short", "application/postscript", "gzip",
       Compressed(kPostScript + kPostScript, 16 + MAX_WBITS).substr(0, 40),
       IPP_STATUS_ERROR_COMPRESSION_ERROR},
      {"no document", "application/postscript", nullptr, "", IPP_STATUS_ERROR_BAD_REQUEST},
  };
  for (const Case &c : cases) {
    const IppAnswer a =
        SendIpp(httpPort_, PrintRequest("refused", c.format, c.compression).get(), c.data);
    EXPECT_EQ(a.Status(), c.status) << c.what << ": " << a.Value("status-message");
    EXPECT_EQ(a.Integer("job-id"), -1) << c.what;
  }
  ExpectNothingKept();
  EXPECT_TRUE(Printed().empty());
}

// The printer's attributes, as requested-attributes names them; the URIs
// name the host and port the client reached.
TEST_F(IppTest, GetPrinterAttributesHonoursRequestedAttributes) {
  StartDyxd({"--queue-name", "lp=1", "--queue-name", "held=3"});
  struct Case {
    std::vector<const char *> requested;  // empty: none named
    std::set<std::string> present, absent;
  };
  const std::vector<Case> cases = {
      {{}, {"printer-name", "operations-supported", "printer-uuid", "printer-state"}, {}},
      {{"all"}, {"printer-name", "compression-supported", "ipp-versions-supported"}, {}},
      {{"printer-name", "printer-state"},
       {"printer-name", "printer-state"},
       {"operations-supported", "printer-uri-supported"}},
      {{"printer-description"}, {"printer-name", "charset-supported"}, {}},
  };
  for (const Case &c : cases) {
    dyxtest::IppPtr r = IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Uri("/ipp/print/held"));
    if (!c.requested.empty())
      ippAddStrings(r.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                    static_cast<int>(c.requested.size()), nullptr, c.requested.data());
    const IppAnswer a = SendIpp(httpPort_, r.get(), "", "/ipp/print/held");
    ASSERT_EQ(a.Status(), IPP_STATUS_OK);
    std::set<std::string> names;
    for (ipp_attribute_t *at = ippFirstAttribute(a.ipp.get()); at;
         at = ippNextAttribute(a.ipp.get()))
      if (ippGetGroupTag(at) == IPP_TAG_PRINTER && ippGetName(at)) names.insert(ippGetName(at));
    for (const std::string &n : c.present) EXPECT_TRUE(names.count(n)) << n;
    for (const std::string &n : c.absent) EXPECT_FALSE(names.count(n)) << n;
    if (c.requested.size() == 2) {
      EXPECT_EQ(names.size(), 2u);
    }
  }
  const IppAnswer a =
      SendIpp(httpPort_, IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Uri("/ipp/print/held")).get(),
              "", "/ipp/print/held");
  EXPECT_EQ(a.Value("printer-uri-supported"), Uri("/ipp/print/held"));
  EXPECT_EQ(a.Value("printer-name"), "held");
  EXPECT_EQ(a.Value("printer-more-info"), "http://127.0.0.1:" + std::to_string(httpPort_) + "/");
  // The uuid stays with the root across starts.
  const std::string uuid = a.Value("printer-uuid");
  EXPECT_EQ(uuid.rfind("urn:uuid:", 0), 0u);
  EXPECT_EQ(Stop(), 0);
  StartDyxd({"--queue-name", "held=3"});
  EXPECT_EQ(SendIpp(httpPort_, IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Uri()).get())
                .Value("printer-uuid"),
            uuid);
}

// Fetching a URI that a client names is not done, and the operations not
// built answer the same.
TEST_F(IppTest, OperationsNotSupportedAreRefusedAndNotListed) {
  StartDyxd();
  const IppAnswer attrs =
      SendIpp(httpPort_, IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Uri()).get());
  ipp_attribute_t *ops = ippFindAttribute(attrs.ipp.get(), "operations-supported", IPP_TAG_ENUM);
  ASSERT_NE(ops, nullptr);
  for (const ipp_op_t op : {IPP_OP_PRINT_URI, IPP_OP_SEND_URI, IPP_OP_PAUSE_PRINTER,
                            IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, static_cast<ipp_op_t>(0x7777)}) {
    dyxtest::IppPtr r = IppRequest(op, Uri());
    ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "document-uri", nullptr,
                 "file:///etc/passwd");
    EXPECT_EQ(SendIpp(httpPort_, r.get()).Status(), IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED)
        << ippOpString(op);
    for (int i = 0; i < ippGetCount(ops); ++i) EXPECT_NE(ippGetInteger(ops, i), op);
  }
  ExpectNothingKept();
}

// The jobs Get-Jobs lists, by name, in the order given.
std::vector<std::string> JobNames(const IppAnswer &a) {
  std::vector<std::string> names;
  if (!a.ipp) return names;
  for (ipp_attribute_t *at = ippFirstAttribute(a.ipp.get()); at; at = ippNextAttribute(a.ipp.get()))
    if (ippGetName(at) && std::strcmp(ippGetName(at), "job-name") == 0)
      names.push_back(ippGetString(at, 0, nullptr));
  return names;
}

// Jobs however they came in are listed with the state their queue gives
// them; which-jobs, my-jobs and limit narrow the list.
TEST_F(IppTest, GetJobsListsEveryJobOfTheStoreByStateAndOwner) {
  StartDyxd({"--queue-name", "lp=1", "--queue-name", "held=3"});
  // bob's LPD job waits in the hold queue; alice's IPP job and a raw one print.
  ASSERT_EQ(
      SendLpdJob("held", {"cfA001h", "Hh\nPbob\nJwaits\nldfA001h\n"}, {{"dfA001h", "data"}}, true),
      "");
  ASSERT_EQ(SendIpp(httpPort_, IppRequest(IPP_OP_GET_JOBS, Uri()).get()).Status(), IPP_STATUS_OK);
  ASSERT_EQ(SendIpp(httpPort_, PrintRequest("printed").get(), kPostScript).Status(), IPP_STATUS_OK);
  // Printed: in the printed queue.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const Json &j : StoreJobs())
          if (j["queue"].number == 4) return true;
        return false;
      },
      30));
  struct Case {
    const char *which;  // null: not named
    const char *user;
    bool mine;
    int limit;  // 0: none
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {nullptr, "alice", false, 0, {"waits"}},
      {"not-completed", "alice", false, 0, {"waits"}},
      {"completed", "alice", false, 0, {"printed"}},
      {"all", "alice", false, 0, {"waits", "printed"}},  // by id, given as IPP first saw them
      {"all", "alice", true, 0, {"printed"}},
      {"all", "bob", true, 0, {"waits"}},
      {"all", "carol", true, 0, {}},
      {"all", "alice", false, 1, {"waits"}},
  };
  for (const Case &c : cases) {
    dyxtest::IppPtr r = IppRequest(IPP_OP_GET_JOBS, Uri(), c.user);
    if (c.which)
      ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, c.which);
    if (c.mine) ippAddBoolean(r.get(), IPP_TAG_OPERATION, "my-jobs", 1);
    if (c.limit) ippAddInteger(r.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", c.limit);
    static const char *const kAsked[] = {"job-name", "job-state"};
    ippAddStrings(r.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kAsked);
    const IppAnswer a = SendIpp(httpPort_, r.get());
    EXPECT_EQ(a.Status(), IPP_STATUS_OK);
    EXPECT_EQ(JobNames(a), c.names)
        << (c.which ? c.which : "-") << " " << c.user << " " << c.mine << " " << c.limit;
  }
  // Each job's state and why, and only what was asked for by default.
  const IppAnswer plain = SendIpp(httpPort_, IppRequest(IPP_OP_GET_JOBS, Uri()).get());
  EXPECT_FALSE(plain.Value("job-id").empty());
  EXPECT_FALSE(plain.Value("job-uri").empty());
  EXPECT_TRUE(plain.Value("job-name").empty());
  const int held = plain.Integer("job-id");
  dyxtest::IppPtr g = IppRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri());
  ippAddInteger(g.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", held);
  const IppAnswer job = SendIpp(httpPort_, g.get());
  ASSERT_EQ(job.Status(), IPP_STATUS_OK);
  EXPECT_EQ(job.Value("job-state"), "pending-held");
  EXPECT_EQ(job.Value("job-state-reasons"), "job-hold-until-specified");
  EXPECT_EQ(job.Value("job-originating-user-name"), "bob");
  EXPECT_EQ(job.Value("job-uri"), Uri() + "/" + std::to_string(held));
  EXPECT_EQ(job.Value("job-printer-uri"), Uri());
  EXPECT_EQ(job.Value("time-at-processing"), "no-value");  // not yet
  EXPECT_GT(job.Integer("time-at-creation"), 1700000000);
  // dyxq shows the same phase.
  const Json shown = ShowJob(StoreJobs()[0]["job"].number);
  EXPECT_EQ(shown["phase"].text, "pending-held");
}

// Ids name one job each, across restarts, even when the store gives a job
// number again; a job-uri names its job the way job-id does.
TEST_F(IppTest, JobIdsAreNeverReused) {
  StartDyxd();
  const IppAnswer first = SendIpp(httpPort_, PrintRequest("first").get(), kPostScript);
  ASSERT_EQ(first.Status(), IPP_STATUS_OK);
  const int firstId = first.Integer("job-id");
  ASSERT_TRUE(WaitUntil([&] { return Printed().size() == 1; }, 30));
  const int64_t number = StoreJobs().at(0)["job"].number;
  dyxtest::IppPtr byUri = IppRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri());
  ippAddString(byUri.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
               first.Value("job-uri").c_str());
  const IppAnswer viaUri = SendIpp(httpPort_, byUri.get());
  EXPECT_EQ(viaUri.Status(), IPP_STATUS_OK);
  EXPECT_EQ(viaUri.Value("job-name"), "first");
  EXPECT_EQ(viaUri.Value("job-state"), "completed");
  // The job goes; after a restart its number is free again.
  EXPECT_EQ(Dyxq({"rm", std::to_string(number)}).status, 0);
  EXPECT_EQ(Stop(), 0);
  StartDyxd();
  std::vector<int> ids = {firstId};
  for (int i = 0; i < 3; ++i) {
    const IppAnswer next = SendIpp(httpPort_, PrintRequest("next").get(), kPostScript);
    ASSERT_EQ(next.Status(), IPP_STATUS_OK);
    ids.push_back(next.Integer("job-id"));
  }
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
  // The first id still names the first job (in the history), even when its
  // number went to another.
  dyxtest::IppPtr old = IppRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri());
  ippAddInteger(old.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", firstId);
  const IppAnswer gone = SendIpp(httpPort_, old.get());
  EXPECT_EQ(gone.Status(), IPP_STATUS_OK);
  EXPECT_EQ(gone.Value("job-name"), "first");
  EXPECT_EQ(gone.Value("job-state"), "completed");
  bool numberReused = false;
  for (const Json &j : StoreJobs()) numberReused = numberReused || j["job"].number == number;
  RecordProperty("number_reused", numberReused ? "yes" : "no");
}

// A job answered successful-ok is kept: a SIGKILL right after the answer
// loses nothing, and the job prints once after the restart.
TEST_F(IppTest, AnAnsweredPrintJobSurvivesAKillAndPrintsOnce) {
  StartDyxd({"--pace", "0.2"});  // five seconds in the pipeline: the kill comes first
  const IppAnswer a = SendIpp(httpPort_, PrintRequest("kept").get(), kPostScript);
  ASSERT_EQ(a.Status(), IPP_STATUS_OK);
  Kill();
  StartDyxd();
  EXPECT_EQ(PrintedContents(1), std::vector<std::string>{kPostScript});
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<Json> jobs = StoreJobs();
        return jobs.size() == 1 && jobs[0]["queue"].number == 4;
      },
      30))
      << AllLogs();
  EXPECT_EQ(Stop(), 0);
  const std::string logs = AllLogs();
  size_t prints = 0;
  for (size_t at = logs.find(") printed: "); at != std::string::npos;
       at = logs.find(") printed: ", at + 1))
    ++prints;
  EXPECT_EQ(prints, 1u) << logs;
}

dyxtest::IppPtr JobRequest(ipp_op_t op, const std::string &uri, int id,
                           const std::string &user = "alice") {
  dyxtest::IppPtr r = IppRequest(op, uri, user);
  ippAddInteger(r.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  return r;
}

// Create-Job, then documents one request each: the job prints them in order
// once the last has come (last-document, or Close-Job).
TEST_F(IppTest, CreatedJobsPrintTheirDocumentsInOrder) {
  StartDyxd();
  const std::string second = "%!PS\n(second document) show showpage\n";
  for (const bool closeJob : {false, true}) {
    dyxtest::IppPtr create = IppRequest(IPP_OP_CREATE_JOB, Uri());
    ippAddString(create.get(), IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, "created");
    const IppAnswer made = SendIpp(httpPort_, create.get());
    ASSERT_EQ(made.Status(), IPP_STATUS_OK) << made.Value("status-message");
    const int id = made.Integer("job-id");
    dyxtest::IppPtr first = JobRequest(IPP_OP_SEND_DOCUMENT, Uri(), id);
    ippAddBoolean(first.get(), IPP_TAG_OPERATION, "last-document", 0);
    ASSERT_EQ(SendIpp(httpPort_, first.get(), kPostScript).Status(), IPP_STATUS_OK);
    EXPECT_LE(Printed().size(), closeJob ? 1u : 0u);  // nothing prints before the last
    dyxtest::IppPtr next = JobRequest(IPP_OP_SEND_DOCUMENT, Uri(), id);
    ippAddString(next.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "compression", nullptr, "gzip");
    ippAddBoolean(next.get(), IPP_TAG_OPERATION, "last-document", closeJob ? 0 : 1);
    ASSERT_EQ(SendIpp(httpPort_, next.get(), Compressed(second, 16 + MAX_WBITS)).Status(),
              IPP_STATUS_OK);
    if (closeJob) {
      ASSERT_EQ(SendIpp(httpPort_, JobRequest(IPP_OP_CLOSE_JOB, Uri(), id).get()).Status(),
                IPP_STATUS_OK);
    }
    // No more documents once it is queued; none without last-document.
    dyxtest::IppPtr late = JobRequest(IPP_OP_SEND_DOCUMENT, Uri(), id);
    EXPECT_EQ(SendIpp(httpPort_, late.get(), kPostScript).Status(), IPP_STATUS_ERROR_BAD_REQUEST);
    ippAddBoolean(late.get(), IPP_TAG_OPERATION, "last-document", 1);
    EXPECT_EQ(SendIpp(httpPort_, late.get(), kPostScript).Status(), IPP_STATUS_ERROR_NOT_POSSIBLE);
  }
  EXPECT_EQ(PrintedContents(2),
            (std::vector<std::string>{kPostScript + second, kPostScript + second}));
}

// A created job that gets no last document in time is aborted, its data gone.
TEST_F(IppTest, ACreatedJobWithoutItsLastDocumentIsAbortedInTime) {
  StartDyxd({"--ipp-job-timeout", "1"});
  const IppAnswer made = SendIpp(httpPort_, IppRequest(IPP_OP_CREATE_JOB, Uri()).get());
  ASSERT_EQ(made.Status(), IPP_STATUS_OK);
  const int id = made.Integer("job-id");
  dyxtest::IppPtr send = JobRequest(IPP_OP_SEND_DOCUMENT, Uri(), id);
  ippAddBoolean(send.get(), IPP_TAG_OPERATION, "last-document", 0);
  ASSERT_EQ(SendIpp(httpPort_, send.get(), kPostScript).Status(), IPP_STATUS_OK);
  EXPECT_FALSE(StoreJobs().empty());
  EXPECT_TRUE(WaitUntil([&] { return StoreJobs().empty() && SpoolFiles().empty(); }, 20)) << Log();
  EXPECT_NE(Log().find("no last document in time"), std::string::npos) << Log();
  EXPECT_TRUE(Printed().empty());
}

// Who may act on a job: its owner, and the operator with the page's token
// (its header, or HTTP Basic with the token as the password).
TEST_F(IppTest, OnlyTheOwnerOrTheOperatorActsOnAJob) {
  StartDyxd();
  std::string token = ReadFile(fs::path(root_) / "scsi0/spool/dyxd.token");
  while (!token.empty() && token.back() == '\n') token.pop_back();
  ASSERT_EQ(token.size(), 64u);
  const auto basic = [](const std::string &pair) {
    char out[512];
    httpEncode64_2(out, sizeof out, pair.data(), static_cast<int>(pair.size()));
    return "Authorization: Basic " + std::string(out) + "\r\n";
  };
  const auto held = [&] {
    dyxtest::IppPtr r = PrintRequest("held");
    ippAddString(r.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    const IppAnswer a = SendIpp(httpPort_, r.get(), kPostScript);
    EXPECT_EQ(a.Status(), IPP_STATUS_OK);
    return a.Integer("job-id");
  };
  struct Case {
    const char *who;
    std::string user, headers;
    ipp_status_t status;
  };
  const std::vector<Case> cases = {
      {"another user", "bob", "", IPP_STATUS_ERROR_NOT_AUTHORIZED},
      {"a wrong token", "bob", "X-Dyx-Token: " + std::string(64, '0') + "\r\n",
       IPP_STATUS_ERROR_NOT_AUTHORIZED},
      {"Basic with a wrong password", "bob", basic("op:" + std::string(64, '0')),
       IPP_STATUS_ERROR_NOT_AUTHORIZED},
      {"the token header", "bob", "X-Dyx-Token: " + token + "\r\n", IPP_STATUS_OK},
      {"Basic with the token", "bob", basic("operator:" + token), IPP_STATUS_OK},
      {"the owner", "alice", "", IPP_STATUS_OK},
  };
  for (const Case &c : cases) {
    const int id = held();
    const IppAnswer a = SendIpp(httpPort_, JobRequest(IPP_OP_CANCEL_JOB, Uri(), id, c.user).get(),
                                "", "/ipp/print", c.headers + "Connection: close\r\n");
    EXPECT_EQ(a.Status(), c.status) << c.who << ": " << a.Value("status-message");
    const std::string state =
        SendIpp(httpPort_, JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri(), id).get())
            .Value("job-state");
    EXPECT_EQ(state, c.status == IPP_STATUS_OK ? "canceled" : "pending-held") << c.who;
  }
  EXPECT_EQ(Log().find(token), std::string::npos);  // never logged
}

// Hold and release follow the job's state; an ended job cannot be
// cancelled; Cancel-My-Jobs takes only the asker's jobs.
TEST_F(IppTest, HoldReleaseAndCancelFollowTheJobsState) {
  StartDyxd({"--pace", "0.01"});  // a page in a hundred seconds: the first job stays in print
  const auto print = [&](const std::string &user) {
    dyxtest::IppPtr r = IppRequest(IPP_OP_PRINT_JOB, Uri(), user);
    const IppAnswer a = SendIpp(httpPort_, r.get(), kPostScript);
    EXPECT_EQ(a.Status(), IPP_STATUS_OK);
    return a.Integer("job-id");
  };
  const auto state = [&](int id) {
    return SendIpp(httpPort_, JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri(), id).get())
        .Value("job-state");
  };
  const auto ask = [&](ipp_op_t op, int id, const std::string &user = "alice") {
    return SendIpp(httpPort_, JobRequest(op, Uri(), id, user).get()).Status();
  };
  const int printing = print("alice");
  ASSERT_TRUE(WaitUntil([&] { return state(printing) == "processing"; }, 20));
  const int waiting = print("alice");
  EXPECT_EQ(state(waiting), "pending");
  EXPECT_EQ(ask(IPP_OP_RELEASE_JOB, waiting), IPP_STATUS_ERROR_NOT_POSSIBLE);  // not held
  EXPECT_EQ(ask(IPP_OP_HOLD_JOB, waiting), IPP_STATUS_OK);
  EXPECT_EQ(state(waiting), "pending-held");
  EXPECT_EQ(ask(IPP_OP_HOLD_JOB, waiting), IPP_STATUS_ERROR_NOT_POSSIBLE);  // held already
  EXPECT_EQ(ask(IPP_OP_HOLD_JOB, printing), IPP_STATUS_ERROR_NOT_POSSIBLE);
  EXPECT_EQ(ask(IPP_OP_RELEASE_JOB, waiting), IPP_STATUS_OK);
  EXPECT_EQ(state(waiting), "pending");
  EXPECT_EQ(ask(IPP_OP_HOLD_JOB, 999999), IPP_STATUS_ERROR_NOT_FOUND);
  const int bobs = print("bob");
  // Cancel-My-Jobs: alice's two go (the one in print stopped), bob's stays.
  EXPECT_EQ(SendIpp(httpPort_, IppRequest(IPP_OP_CANCEL_MY_JOBS, Uri(), "alice").get()).Status(),
            IPP_STATUS_OK);
  EXPECT_TRUE(WaitUntil([&] { return StoreJobs().size() == 1; }, 20)) << Log();
  EXPECT_EQ(state(waiting), "canceled");
  // The job in print is stopped, then destroyed.
  EXPECT_TRUE(WaitUntil([&] { return state(printing) == "canceled"; }, 20)) << state(printing);
  EXPECT_EQ(ask(IPP_OP_CANCEL_JOB, waiting), IPP_STATUS_ERROR_NOT_POSSIBLE);  // ended
  EXPECT_NE(state(bobs), "canceled");  // waiting, or in print now
  EXPECT_EQ(Stop(), 0);
  // A printed job has ended: it is not cancelled.
  StartDyxd();
  ASSERT_TRUE(WaitUntil([&] { return state(bobs) == "completed"; }, 30));
  EXPECT_EQ(ask(IPP_OP_CANCEL_JOB, bobs, "bob"), IPP_STATUS_ERROR_NOT_POSSIBLE);
}

// Ended jobs stay visible for --job-history seconds, across restarts: a
// printed job put away, a cancelled one, a created job the timeout aborted.
TEST_F(IppTest, EndedJobsStayInTheHistoryForItsTime) {
  StartDyxd({"--ipp-job-timeout", "1"});
  const int printed =
      SendIpp(httpPort_, PrintRequest("printed").get(), kPostScript).Integer("job-id");
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const Json &j : StoreJobs())
          if (j["queue"].number == 4) return true;
        return false;
      },
      30));
  dyxtest::IppPtr held = PrintRequest("cancelled");
  ippAddString(held.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
  const int cancelled = SendIpp(httpPort_, held.get(), kPostScript).Integer("job-id");
  ASSERT_EQ(SendIpp(httpPort_, JobRequest(IPP_OP_CANCEL_JOB, Uri(), cancelled).get()).Status(),
            IPP_STATUS_OK);
  dyxtest::IppPtr create = IppRequest(IPP_OP_CREATE_JOB, Uri());
  ippAddString(create.get(), IPP_TAG_JOB, IPP_TAG_NAME, "abandoned", nullptr, "abandoned");
  const int abandoned = SendIpp(httpPort_, create.get()).Integer("job-id");
  ASSERT_TRUE(WaitUntil([&] { return StoreJobs().size() == 1; }, 20));  // the printed one
  EXPECT_EQ(Dyxq({"rm", std::to_string(StoreJobs()[0]["job"].number)}).status, 0);
  const auto states = [&] {
    dyxtest::IppPtr r = IppRequest(IPP_OP_GET_JOBS, Uri());
    ippAddString(r.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
    static const char *const kAsked[] = {"job-id", "job-state", "time-at-completed"};
    ippAddStrings(r.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  kAsked);
    const IppAnswer a = SendIpp(httpPort_, r.get());
    std::map<int, std::string> seen;
    int id = 0;
    for (ipp_attribute_t *at = ippFirstAttribute(a.ipp.get()); at;
         at = ippNextAttribute(a.ipp.get())) {
      if (!ippGetName(at)) continue;
      if (std::strcmp(ippGetName(at), "job-id") == 0) id = ippGetInteger(at, 0);
      if (std::strcmp(ippGetName(at), "job-state") == 0)
        seen[id] = ippEnumString("job-state", ippGetInteger(at, 0));
      if (std::strcmp(ippGetName(at), "time-at-completed") == 0 && ippGetInteger(at, 0) <= 0)
        seen[id] += " without a time";
    }
    return seen;
  };
  const std::map<int, std::string> expected = {
      {printed, "completed"}, {cancelled, "canceled"}, {abandoned, "aborted"}};
  EXPECT_TRUE(WaitUntil([&] { return states() == expected; }, 20));
  EXPECT_EQ(states(), expected);
  EXPECT_EQ(Stop(), 0);
  // Across a restart, within the history's time (long enough for a slow machine).
  StartDyxd({"--job-history", "600"});
  EXPECT_EQ(states(), expected);
  const IppAnswer one =
      SendIpp(httpPort_, JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri(), cancelled).get());
  EXPECT_EQ(one.Value("job-name"), "cancelled");
  EXPECT_EQ(one.Value("job-originating-user-name"), "alice");
  EXPECT_EQ(one.Value("job-state-reasons"), "job-canceled-by-user");
  EXPECT_EQ(Stop(), 0);
  // Past the history's time they are gone.
  StartDyxd({"--job-history", "1"});
  EXPECT_TRUE(WaitUntil([&] { return states().empty(); }, 20));
  EXPECT_EQ(
      SendIpp(httpPort_, JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri(), printed).get()).Status(),
      IPP_STATUS_ERROR_NOT_FOUND);
}

// Template attributes are kept with the job (its pre-parse keys, so dyxq
// and the page show them) and answered back; values not supported are
// ignored and named, or refused under ipp-attribute-fidelity.
TEST_F(IppTest, TemplateAttributesAreKeptWithTheJob) {
  StartDyxd({"--pace", "0.01"});  // the jobs stay while they are looked at
  dyxtest::IppPtr r = PrintRequest("templated");
  ippAddInteger(r.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 3);
  ippAddInteger(r.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "job-priority", 70);
  ippAddString(r.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr, "two-sided-long-edge");
  ippAddString(r.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-color-mode", nullptr, "monochrome");
  ippAddString(r.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, "iso_a5_148x210mm");
  const IppAnswer a = SendIpp(httpPort_, r.get(), kPostScript);
  ASSERT_EQ(a.Status(), IPP_STATUS_OK) << a.Value("status-message");
  const Json shown = ShowJob(StoreJobs().at(0)["job"].number);
  const Json &keys = shown["preparse"];
  EXPECT_EQ(keys["numcopies"].text, "3");
  EXPECT_EQ(keys["job-priority"].text, "70");
  EXPECT_EQ(keys["sides"].text, "two-sided-long-edge");
  EXPECT_EQ(keys["print-color-mode"].text, "monochrome");
  // No PPD here: the paper is a custom size of A5's points.
  EXPECT_EQ(keys["*PageSize"].text, "Custom");
  EXPECT_EQ(keys["*CustomPageSize"].text.substr(0, 10), "419.527559") << shown["preparse"].text;
  const IppAnswer job =
      SendIpp(httpPort_, JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, Uri(), a.Integer("job-id")).get());
  EXPECT_EQ(job.Integer("copies"), 3);
  EXPECT_EQ(job.Integer("job-priority"), 70);
  EXPECT_EQ(job.Value("sides"), "two-sided-long-edge");
  EXPECT_EQ(job.Value("print-color-mode"), "monochrome");
  for (const bool fidelity : {false, true}) {
    dyxtest::IppPtr odd = PrintRequest("odd");
    if (fidelity) ippAddBoolean(odd.get(), IPP_TAG_OPERATION, "ipp-attribute-fidelity", 1);
    ippAddString(odd.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr, "three-sided");
    ippAddInteger(odd.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 5000);
    ippAddInteger(odd.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "number-up", 4);
    const size_t before = StoreJobs().size();
    const IppAnswer o = SendIpp(httpPort_, odd.get(), kPostScript);
    EXPECT_EQ(o.Status(), fidelity ? IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES
                                   : IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
    std::set<std::string> unsupported;
    for (ipp_attribute_t *at = ippFirstAttribute(o.ipp.get()); at;
         at = ippNextAttribute(o.ipp.get()))
      if (ippGetGroupTag(at) == IPP_TAG_UNSUPPORTED_GROUP) unsupported.insert(ippGetName(at));
    EXPECT_EQ(unsupported, (std::set<std::string>{"sides", "copies", "number-up"}));
    EXPECT_EQ(StoreJobs().size(), before + (fidelity ? 0 : 1));
  }
}

// A printer whose root names a PPD where the library's paper matching looks
// for it: the default device's PPD folder and engine.
class IppPpdTest : public IppTest {
 protected:
  static constexpr const char *kHead =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
      "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEST.PPD\"\n"
      "*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n*ModelName: \"Test\"\n"
      "*NickName: \"Test\"\n*ShortNickName: \"Test\"\n*PSVersion: \"(3010.000) 0\"\n";

  // A4, Letter, A5 and a vendor's 110 x 170 mm slip; A5 the default.
  static std::string FourPapers() {
    const std::vector<std::pair<std::string, std::string>> papers = {
        {"A4", "595 842"}, {"Letter", "612 792"}, {"A5", "420 595"}, {"Slip", "311.81 481.89"}};
    std::string text =
        std::string(kHead) + "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A5\n";
    for (const auto &[name, size] : papers)
      text += "*PageSize " + name + ": \"<</PageSize[" + size + "]>>setpagedevice\"\n";
    text += "*CloseUI: *PageSize\n";
    for (const auto &[name, size] : papers)
      text += "*PaperDimension " + name + ": \"" + size + "\"\n";
    return text;
  }

  void ConfigurePpd(const std::string &ppd) {
    Init();
    const fs::path dicts = fs::path(root_) / "scsi0/dev0/dicts";
    std::ofstream(dicts / "KW9_SYSTEM.dict", std::ios::app) << "DEFAULTDEVICE\tprinter\n";
    dyxtest::WriteFile(dicts / "KW9_videoDict.dict", "printer\t/scsi0/dev0/ppd\n");
    dyxtest::WriteFile(dicts / "printer.dict", "DEFAULTENGINE\tengine\n");
    WritePpd(ppd);
  }
  void WritePpd(const std::string &ppd) {
    dyxtest::WriteFile(fs::path(root_) / "scsi0/dev0/ppd/engine.ppd", ppd);
  }

  // Every value of media-supported, and media-default.
  std::pair<std::vector<std::string>, std::string> Media() {
    dyxtest::IppPtr r = IppRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, Uri());
    static const char *const kAsked[] = {"media-supported", "media-default"};
    ippAddStrings(r.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kAsked);
    const IppAnswer a = SendIpp(httpPort_, r.get());
    EXPECT_EQ(a.Status(), IPP_STATUS_OK) << Log();
    std::vector<std::string> supported;
    if (ipp_attribute_t *m =
            a.ipp ? ippFindAttribute(a.ipp.get(), "media-supported", IPP_TAG_KEYWORD) : nullptr)
      for (int i = 0; i < ippGetCount(m); ++i) supported.push_back(ippGetString(m, i, nullptr));
    return {supported, a.Value("media-default")};
  }
};

const std::vector<std::string> kStandardMedia = {"iso_a4_210x297mm", "na_letter_8.5x11in"};
// What IppPpdTest::FourPapers() offers, as IPP names it.
const std::vector<std::string> kFourPapersMedia = {
    "iso_a4_210x297mm", "na_letter_8.5x11in", "iso_a5_148x210mm", "custom_110x170mm_110x170mm"};

// The printer offers the papers of its PPD, in the PPD's order, and names
// the PPD's default; each is a paper a job may ask for, and the job gets
// the PPD's name for it.
TEST_F(IppPpdTest, MediaSupportedListsThePpdsPapers) {
  ConfigurePpd(FourPapers());
  StartDyxd({"--pace", "0.01"});  // the job stays while it is looked at
  const auto [supported, defaultMedia] = Media();
  EXPECT_EQ(supported, kFourPapersMedia);
  EXPECT_EQ(defaultMedia, "iso_a5_148x210mm");
  dyxtest::IppPtr r = PrintRequest("slip");
  ippAddString(r.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr,
               "custom_110x170mm_110x170mm");
  const IppAnswer a = SendIpp(httpPort_, r.get(), kPostScript);
  ASSERT_EQ(a.Status(), IPP_STATUS_OK) << a.Value("status-message");
  EXPECT_EQ(ShowJob(StoreJobs().at(0)["job"].number)["preparse"]["*PageSize"].text, "Slip");
}

// Without a PPD, or with one libcups refuses, the printer offers A4 and
// Letter. The PPD is read when dyxd starts: a new one counts from the next
// start (here compressed, as Debian installs many).
TEST_F(IppPpdTest, WithoutAUsablePpdTheStandardPapersStay) {
  StartDyxd();
  EXPECT_EQ(Media(), std::make_pair(kStandardMedia, std::string("iso_a4_210x297mm")));
  EXPECT_EQ(Stop(), 0);
  ConfigurePpd("just some text\nwith two lines\n");
  StartDyxd();
  EXPECT_EQ(Media(), std::make_pair(kStandardMedia, std::string("iso_a4_210x297mm")));
  EXPECT_NE(Log().find("engine.ppd"), std::string::npos) << Log();
  EXPECT_EQ(Stop(), 0);
  // Larger than any PPD: not read to its end, whatever it holds.
  std::string padded = FourPapers();
  while (padded.size() <= (16u << 20)) padded += "*% a comment line of the PPD, again and again\n";
  WritePpd(padded);
  StartDyxd();
  EXPECT_EQ(Media(), std::make_pair(kStandardMedia, std::string("iso_a4_210x297mm")));
  EXPECT_NE(Log().find("larger than any PPD"), std::string::npos) << Log();
  WritePpd(Compressed(FourPapers(), 16 + MAX_WBITS));
  EXPECT_EQ(Media(), std::make_pair(kStandardMedia, std::string("iso_a4_210x297mm")));
  EXPECT_EQ(Stop(), 0);
  StartDyxd();
  EXPECT_EQ(Media(), std::make_pair(kFourPapersMedia, std::string("iso_a5_148x210mm")));
}

}  // namespace
