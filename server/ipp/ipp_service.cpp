// The IPP exchange: the attribute section read, the request checked as
// RFC 8011 asks of every operation, the operation found in the dispatch
// table, a document streamed into its job, and the answer encoded.
#include "server/ipp/ipp_service.h"

#include <cups/cups.h>
#include <sqlite3.h>
#include <sys/random.h>

#include <cctype>
#include <cstring>
#include <exception>

#include "dyx/runtime.h"
#include "server/ipp/ipp_call.h"
#include "server/ipp/ipp_history.h"
#include "server/log.h"

namespace dyxd::ipp {
namespace {

constexpr const char *kIppType = "application/ipp";
constexpr const char *kPrefix = "/ipp/print";

HttpResponse Plain(unsigned status, const std::string &text) {
  return {status, "text/plain; charset=utf-8", text + "\n", {}};
}

// A request refused at the HTTP level: no IPP message to answer.
class HttpRefusal : public BodyReceiver {
 public:
  explicit HttpRefusal(HttpResponse answer) : answer_(std::move(answer)) {}
  // False at the first piece says that no more of the body is wanted; the answer was settled
  // before any of it came.
  bool Take(const char *, size_t) override { return false; }
  HttpResponse Finish() override { return answer_; }

 private:
  HttpResponse answer_;
};

// The host and port a client named in Host, when it is a plain name or
// address; anything else (and nothing) gives the address we are bound to.
std::string HostFor(const std::string &header, const Settings &settings) {
  // The name ends up in the URIs of the answer, so only letters, digits, dots, hyphens, colons and
  // brackets pass, up to 255 characters. "printer.local:631" is kept, while "a/b" falls back to
  // the bound address.
  bool plain = !header.empty() && header.size() <= 255;
  for (const char c : header)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                      c == ':' || c == '[' || c == ']');
  if (plain) return header;
  const std::string &a = settings.http.address;
  // An IPv6 address needs brackets before a port can follow it: "::1" with port 631 becomes
  // "[::1]:631".
  return (a.find(':') != std::string::npos ? "[" + a + "]" : a) + ":" +
         std::to_string(settings.http.port);
}

// An operator proves the page's token: the X-Dyx-Token header, or HTTP
// Basic with any user name and the token as the password.
struct Credentials {
  bool isOperator = false;
  // Set only when the password matched the token, so a name sent with a wrong password is not
  // used.
  std::string basicUser;
};

Credentials CredentialsOf(const HttpRequest &request, const WebToken &token) {
  Credentials c;
  // The header alone makes an operator but gives no name, so the Basic field is still read after
  // it.
  if (request.token && token.Matches(*request.token)) c.isOperator = true;
  if (!request.authorization) return c;
  const std::string &a = *request.authorization;
  // The shortest useful value is "Basic " and one character. The limit of 1024 keeps the decoded
  // text, three bytes for every four characters, well inside the buffer.
  if (a.size() < 7 || strncasecmp(a.c_str(), "Basic ", 6) != 0 || a.size() > 1024) return c;
  char decoded[1024];
  int length = sizeof decoded - 1;
  if (httpDecode64_2(decoded, &length, a.c_str() + 6) == nullptr || length <= 0) return c;
  const std::string pair(decoded, static_cast<size_t>(length));
  // The first colon is the divider, since a Basic user name cannot hold one but a password can:
  // "ann:x:y" is user "ann" with password "x:y".
  const size_t colon = pair.find(':');
  if (colon == std::string::npos) return c;
  if (token.Matches(pair.substr(colon + 1))) {
    c.isOperator = true;
    c.basicUser = pair.substr(0, colon);
  }
  return c;
}

// One IPP request from its first byte to its answer. Take feeds the reader until the attribute
// section is whole, Begin then checks the request and starts the operation once, and later bytes
// go straight to the job's document. Finish runs the operation and encodes the response, or builds
// a refusal when no request could be read.
class Exchange : public BodyReceiver {
 public:
  Exchange(Service &service, Printer printer, std::string host, Credentials who)
      : call_(service, std::move(printer)), who_(std::move(who)) {
    call_.host = std::move(host);
    // Read from who_, because the parameter has already been moved from by now.
    call_.isOperator = who_.isOperator;
  }

  bool Take(const char *data, size_t size) override {
    if (data == nullptr) return true;
    if (reader_.Current() == RequestReader::State::NeedMore) {
      const RequestReader::State s = reader_.Feed(data, size);
      if (s == RequestReader::State::NeedMore) return true;
      // False only stops the body; Finish is still what answers, and it finds the reader's state
      // as it was left here.
      if (s != RequestReader::State::Ready) return false;  // refused: the rest is dropped
      Begin();
      // The piece that completed the attribute section may also hold the first document bytes.
      // They are passed on after Begin, since it is the operation's begin step that can open
      // call_.document.
      return Data(reader_.Rest(), reader_.RestSize());
    }
    return Data(data, size);
  }

  HttpResponse Finish() override {
    // An exception from running the operation ends this one request with a 500 and goes no further
    // up.
    try {
      return Answer();
    } catch (const std::exception &e) {
      Log(std::string("ipp: a request failed: ") + e.what());
      return Plain(500, "internal error");
    }
  }

 private:
  // Document bytes: written while the job takes them, else read and dropped.
  bool Data(const char *data, size_t size) {
    // No document is the ordinary case for operations that carry none, and also what Begin leaves
    // after a refusal, so stray bytes are read without being kept.
    if (size > 0 && call_.document) call_.document->Write(data, size);
    return true;
  }

  // The attribute section is in: check it and begin the operation.
  void Begin() {
    // The call only borrows both messages: reader_ owns the request and response_ the answer, so
    // neither may be replaced while the operation still has work to do.
    call_.request = reader_.Message();
    // Built from the request before any check, so that even a refusal carries the request's
    // version and id.
    response_.reset(ippNewResponse(call_.request));
    call_.response = response_.get();
    ippSetStatusCode(call_.response, IPP_STATUS_OK);
    if (!Check()) return;
    // The begin step is optional. When it refuses, letting go of the document and the job here
    // makes Data drop the rest of the body.
    if (operation_->begin != nullptr && !operation_->begin(call_)) {
      call_.document.reset();
      call_.job.reset();
    }
  }

  // What RFC 8011 asks of every request before its operation runs.
  bool Check() {
    // The order matters: the version decides whether the rest can be understood, and the operation
    // is looked up only once all values are known to be well formed. Each failure returns at once,
    // so the first problem found is the one reported.
    const int major = ippGetVersion(call_.request, nullptr);
    if (major != 1 && major != 2)
      return call_.Fail(IPP_STATUS_ERROR_VERSION_NOT_SUPPORTED, "IPP 1.1 or 2.0 only");
    if (ippGetRequestId(call_.request) <= 0)
      return call_.Fail(IPP_STATUS_ERROR_BAD_REQUEST, "bad request-id");
    // These calls walk the message's own cursor, so they yield its first two attributes in the
    // order sent. That position is itself what is being checked.
    ipp_attribute_t *charset = ippFirstAttribute(call_.request);
    ipp_attribute_t *language = ippNextAttribute(call_.request);
    // A name can be null for a group separator, hence the empty text given to strcmp in its place.
    if (charset == nullptr || ippGetGroupTag(charset) != IPP_TAG_OPERATION ||
        std::strcmp(ippGetName(charset) ? ippGetName(charset) : "", "attributes-charset") != 0 ||
        ippGetValueTag(charset) != IPP_TAG_CHARSET || ippGetCount(charset) != 1 ||
        language == nullptr || ippGetGroupTag(language) != IPP_TAG_OPERATION ||
        std::strcmp(ippGetName(language) ? ippGetName(language) : "",
                    "attributes-natural-language") != 0 ||
        ippGetValueTag(language) != IPP_TAG_LANGUAGE || ippGetCount(language) != 1)
      return call_.Fail(IPP_STATUS_ERROR_BAD_REQUEST,
                        "attributes-charset and attributes-natural-language come first");
    const char *set = ippGetString(charset, 0, nullptr);
    // US-ASCII is accepted because any such text is already valid UTF-8.
    if (set == nullptr || (strcasecmp(set, "utf-8") != 0 && strcasecmp(set, "us-ascii") != 0))
      return call_.Fail(IPP_STATUS_ERROR_CHARSET, "utf-8 only");
    // Every value must be of its syntax's form (lengths, ranges, characters).
    if (!ValidAttributes(call_.request))
      return call_.Fail(IPP_STATUS_ERROR_BAD_REQUEST, cupsLastErrorString());
    // operation_ stays null when an earlier check fails, and Answer relies on that to run nothing.
    operation_ = FindOperation(static_cast<int>(ippGetOperation(call_.request)));
    if (operation_ == nullptr)
      return call_.Fail(IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED, "operation not supported");
    ipp_attribute_t *printerUri = call_.Operation("printer-uri", IPP_TAG_URI);
    ipp_attribute_t *jobUri = call_.Operation("job-uri", IPP_TAG_URI);
    // An operation on a job may name it by job-uri alone; any other needs printer-uri.
    if (printerUri == nullptr && !(operation_->targetsJob && jobUri != nullptr))
      return call_.Fail(IPP_STATUS_ERROR_BAD_REQUEST, "no printer-uri");
    // The name in the request comes first, then the one proved with Basic, then "anonymous", so
    // call_.user is never empty once the check has passed.
    if (ipp_attribute_t *u = call_.Operation("requesting-user-name", IPP_TAG_NAME);
        u != nullptr && ippGetString(u, 0, nullptr) != nullptr && *ippGetString(u, 0, nullptr))
      call_.user = ippGetString(u, 0, nullptr);
    else if (!who_.basicUser.empty())
      call_.user = who_.basicUser;
    else
      call_.user = "anonymous";
    return true;
  }

  HttpResponse Answer() {
    if (reader_.Current() == RequestReader::State::NeedMore) {
      if (reader_.End() == RequestReader::State::Ready) Begin();
    }
    // These two own the message that `response` points to, and so they must live until Encode has
    // run at the end.
    IppMessage refusal, finished;
    ipp_t *response = nullptr;
    switch (reader_.Current()) {
      case RequestReader::State::Ready:
        // IPP's success codes lie below 0x0400, where client errors begin. This test skips the run
        // step when Check or the begin step has already set an error.
        if (call_.Status() < IPP_STATUS_ERROR_BAD_REQUEST && operation_ != nullptr)
          operation_->run(call_);
        finished = call_.Finished();
        response = finished.get();
        break;
      case RequestReader::State::TooLarge:
      case RequestReader::State::Malformed:
      case RequestReader::State::NeedMore: {
        // No message to answer: the header's id and version, when they came.
        refusal.reset(ippNew());
        const int version = reader_.Version();
        // Version() gives 11 for 1.1 and 20 for 2.0, which split back into major and minor.
        // Anything outside 10 to 29, such as the 0 for a header cut short, is answered as 2.0.
        ippSetVersion(refusal.get(), version >= 10 && version < 30 ? version / 10 : 2,
                      version >= 10 && version < 30 ? version % 10 : 0);
        ippSetRequestId(refusal.get(), reader_.RequestId());
        ippSetStatusCode(refusal.get(), reader_.Current() == RequestReader::State::TooLarge
                                            ? IPP_STATUS_ERROR_REQUEST_ENTITY
                                            : IPP_STATUS_ERROR_BAD_REQUEST);
        ippAddString(refusal.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset",
                     nullptr, "utf-8");
        ippAddString(refusal.get(), IPP_TAG_OPERATION, IPP_TAG_LANGUAGE,
                     "attributes-natural-language", nullptr, "en");
        ippAddString(refusal.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr,
                     reader_.Current() == RequestReader::State::TooLarge
                         ? "the attribute section is larger than 64 KiB"
                         : "malformed IPP message");
        response = refusal.get();
        break;
      }
    }
    // HTTP says 200 even when IPP refused the request; the client finds the real outcome in the
    // status code inside the message.
    return {200, kIppType, Encode(response), {}};
  }

  Call call_;
  Credentials who_;
  RequestReader reader_;
  IppMessage response_;
  const Operation *operation_ = nullptr;
};

// The service the library's event listener tells; the listener cannot be
// taken back, so it outlives any service.
struct Slot {
  // Held for the whole of an event's handling as well, so clearing `service` under it also waits
  // for an event in progress.
  std::mutex mutex;
  Service *service = nullptr;
};
Slot &ListenerSlot() {
  // Never freed, so a library task that raises an event while the process exits still finds the
  // mutex.
  static Slot *slot = new Slot;
  return *slot;
}

std::string NewUuid() {
  unsigned char b[16] = {};
  size_t got = 0;
  // getrandom may return fewer bytes than asked for, so each round goes on from where the last one
  // stopped.
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // The upper half of the byte becomes the version and the lower half stays random: 0xa7 turns
  // into 0x47.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4: random
  // The top two bits become 10, the variant that RFC 4122 defines: 0xff turns into 0xbf.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char text[40];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return std::string("urn:uuid:") + text;
}

}  // namespace

// Only sets things up; nothing touches the disk until Open. The history shares ids_ and the
// pipeline with the service.
Service::Service(const Settings &settings, const SpaceRule &space, PrintPipeline &pipeline,
                 dyxactions::ActionHost &actions, const WebToken &token, std::string root)
    : settings_(settings),
      space_(space),
      pipeline_(pipeline),
      actions_(actions),
      token_(token),
      root_(std::move(root)),
      started_(time(nullptr)),
      history_(std::make_unique<History>(ids_, pipeline, settings.jobHistorySeconds)),
      created_(std::chrono::seconds(settings.ippJobTimeoutSeconds),
               [this](int32_t id, const CreatedJob &job) {
                 // Called for a created job whose time ran out: the history records it as aborted
                 // under its id, with the name and user it was created with.
                 history_->Aborted(job.number, id, job.fields.name, job.fields.user);
               }) {}

Service::~Service() {
  {
    // The library's tasks may still raise events after the service is gone.
    std::lock_guard lock(ListenerSlot().mutex);
    // Cleared only if it is still this service, so that one opened later keeps its place. It comes
    // before Stop so that no event reaches the parts being stopped.
    if (ListenerSlot().service == this) ListenerSlot().service = nullptr;
  }
  Stop();
}

void Service::JobEvent(void *, int32_t eventClass, int32_t job, int32_t kind, int32_t) {
  constexpr int32_t kJobEvent = 6, kDestroyed = 1;
  if (eventClass != kJobEvent) return;
  // Kept until the handlers return, which stops the destructor from passing its own lock while the
  // service is in use here.
  std::lock_guard lock(ListenerSlot().mutex);
  Service *service = ListenerSlot().service;
  if (service == nullptr) return;
  // Noted before the history hears of it, so a look-up made from then on no longer treats the id
  // as live.
  if (kind == kDestroyed) service->ids_.Destroyed(job);
  service->history_->Event(kind, job);
}

void Service::Stop() {
  // First, because its timeout callback calls into history_.
  created_.Stop();
  history_->Stop();
}

bool Service::Open(std::string &error) {
  std::string problem;
  media_ = dyxmedia::ConfiguredMedia(problem);
  // Missing paper data is logged and the start goes on; only the database and the history can make
  // Open fail.
  if (!problem.empty())
    Log("ipp: the printer's PPD gives no papers (" + problem + "); A4 and Letter are listed");
  // Beside the control socket and the token: host files of dyxd's own.
  if (!ids_.Open(root_ + "/scsi0/spool/dyxd-ipp.db", error)) return false;
  // Jobs removed while dyxd was not running have ended; from now on the
  // library's events say when one goes.
  ids_.RetireGone([](const JobKey &k) {
    DYXJobRecord record{};
    return DYXReadJobRecord(k.number, &record) == 0 && record.JobState != 0 &&
           record.JobArrivedTime == k.arrived;
  });
  // The listener is given no pointer to the service; it looks in the slot each time, and drops
  // events while the slot is empty.
  S_AddEventListener(&JobEvent, nullptr);
  {
    std::lock_guard lock(ListenerSlot().mutex);
    ListenerSlot().service = this;
  }
  if (!history_->Start(error)) return false;
  // From here on the ids' connection is used directly, so their lock is held to keep look-ups and
  // the history from using it in between.
  std::lock_guard lock(ids_.Lock());
  sqlite3 *db = ids_.Database();
  if (sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS printer (key TEXT PRIMARY KEY, value TEXT)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    error = std::string("cannot prepare the IPP database: ") + sqlite3_errmsg(db);
    return false;
  }
  sqlite3_stmt *find = nullptr;
  sqlite3_prepare_v2(db, "SELECT value FROM printer WHERE key = 'uuid'", -1, &find, nullptr);
  // No row means a first start, and uuid_ stays empty for the step below to fill.
  if (find != nullptr && sqlite3_step(find) == SQLITE_ROW)
    uuid_ = reinterpret_cast<const char *>(sqlite3_column_text(find, 0));
  // The column's text lives only as long as the statement, so uuid_ had to take its copy before
  // this line.
  sqlite3_finalize(find);
  // Made once and stored, so that clients see the same printer after a restart.
  if (uuid_.empty()) {
    uuid_ = NewUuid();
    // The value holds nothing but the urn prefix, hex digits and hyphens, so it needs no quoting
    // inside the SQL text.
    const std::string sql = "INSERT INTO printer (key, value) VALUES ('uuid', '" + uuid_ + "')";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = std::string("cannot keep the printer's uuid: ") + sqlite3_errmsg(db);
      return false;
    }
  }
  return true;
}

std::optional<Printer> Service::PrinterAt(const std::string &path) const {
  const std::string prefix = kPrefix;
  if (path.rfind(prefix, 0) != 0) return std::nullopt;
  // What follows the prefix decides the printer: "/ipp/print/lab/12" leaves "/lab/12", which loses
  // its id and becomes "/lab".
  std::string rest = path.substr(prefix.size());
  // A job's URI names its printer's path and the job's id.
  if (const size_t slash = rest.rfind('/');
      slash != std::string::npos && slash + 1 < rest.size() &&
      rest.find_first_not_of("0123456789", slash + 1) == std::string::npos)
    rest.resize(slash);
  // Both "/ipp/print" and "/ipp/print/12" end up empty here and mean the raw queue.
  if (rest.empty()) return Printer{"print", prefix, settings_.rawQueue};
  // Turns away paths that merely begin with the same letters, such as "/ipp/printer".
  if (rest[0] != '/') return std::nullopt;
  const std::string name = rest.substr(1);
  // The other printers are the configured LPD queues, matched by exact name.
  const auto it = settings_.lpdQueues.find(name);
  if (it == settings_.lpdQueues.end()) return std::nullopt;
  return Printer{name, prefix + rest, it->second};
}

std::unique_ptr<BodyReceiver> Service::Route(const HttpRequest &request) {
  // Null tells the caller that the request is not for IPP. Once the path fits, every problem gets
  // a receiver that carries its own HTTP error.
  if (request.method != "POST" || request.path.rfind(kPrefix, 0) != 0) return nullptr;
  const std::optional<Printer> printer = PrinterAt(request.path);
  if (!printer) return std::make_unique<HttpRefusal>(Plain(404, "no such printer"));
  // Parameters are cut off before comparing, so "application/ipp; charset=utf-8" passes. Without a
  // semicolon, find gives npos and the whole text is kept.
  std::string type = request.contentType.substr(0, request.contentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (strcasecmp(type.c_str(), kIppType) != 0)
    return std::make_unique<HttpRefusal>(Plain(415, "application/ipp only"));
  return std::make_unique<Exchange>(*this, *printer, HostFor(request.host, settings_),
                                    CredentialsOf(request, token_));
}

}  // namespace dyxd::ipp
