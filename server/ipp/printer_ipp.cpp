// The operations whose target is the printer: Get-Printer-Attributes,
// Validate-Job and Print-Job.
#include <cups/cups.h>
#include <cups/pwg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "common/queue_walk.h"
#include "server/ipp/ipp_call.h"
#include "server/ipp/ipp_history.h"
#include "server/ipp/ipp_job_actions.h"
#include "server/ipp/ipp_jobs.h"
#include "server/log.h"

namespace dyxd::ipp {
namespace {

constexpr int32_t kIppSource = 3;  // a network receiver's jobs, as raw ones

// Passed on as they are; octet-stream leaves the language to the pre-parser.
constexpr const char *kFormats[] = {"application/octet-stream", "application/pdf",
                                    "application/postscript", "application/vnd.hp-pcl"};
// Both the advertised list and the check in CheckJobRequest read this table. A new name also needs
// its own case where that function sets the Compression, since a listed name that is neither gzip
// nor deflate becomes None.
constexpr const char *kCompressions[] = {"none", "deflate", "gzip"};
// What a job may carry when it is made, besides the operation attributes.
constexpr const char *kCreationAttributes[] = {"copies",           "job-name", "job-hold-until",
                                               "job-priority",     "media",    "media-col",
                                               "print-color-mode", "sides"};
constexpr const char *kSides[] = {"one-sided", "two-sided-long-edge", "two-sided-short-edge"};
constexpr const char *kColorModes[] = {"auto", "monochrome", "color"};
// The bound CheckJobRequest enforces and the upper end of the copies-supported range, so the two
// stay equal.
constexpr int kMaxCopies = 999;
constexpr const char *kHoldUntil[] = {"no-hold", "indefinite"};

// Compares whole strings without regard to case, so "GZIP" matches "gzip" but "gzip2" does not.
bool Listed(const char *const *list, size_t count, const char *value) {
  for (size_t i = 0; i < count; ++i)
    if (strcasecmp(list[i], value) == 0) return true;
  return false;
}

// Takes the count from the array's type, so a table can grow without a length to keep in step.
template <size_t N>
bool Listed(const char *const (&list)[N], const char *value) {
  return Listed(list, N, value);
}

// The operation attributes a job-creating request may carry: any other is
// answered as not supported.
constexpr const char *kJobOperationAttributes[] = {"attributes-charset",
                                                   "attributes-natural-language",
                                                   "printer-uri",
                                                   "requesting-user-name",
                                                   "job-name",
                                                   "document-name",
                                                   "document-format",
                                                   "compression",
                                                   "ipp-attribute-fidelity",
                                                   "job-k-octets",
                                                   "document-natural-language",
                                                   "job-id",
                                                   "job-uri",
                                                   "last-document",
                                                   "job-ids"};

// A media name (PWG, or a legacy one such as "a4") or a media-col's
// media-size: its size in points.
std::optional<std::pair<double, double>> MediaSize(ipp_attribute_t *a) {
  // A list of several media is refused, because a job takes one paper.
  if (ippGetCount(a) != 1) return std::nullopt;
  if (std::strcmp(ippGetName(a), "media") == 0) {
    const char *name = ippGetString(a, 0, nullptr);
    if (name == nullptr) return std::nullopt;
    const pwg_media_t *m = pwgMediaForPWG(name);
    if (m == nullptr) m = pwgMediaForLegacy(name);
    if (m == nullptr) return std::nullopt;
    // The PWG table holds hundredths of a millimetre and an inch is 2540 of them, so A4 at 21000
    // by 29700 becomes about 595.28 by 841.89 points.
    return std::make_pair(m->width * 72.0 / 2540, m->length * 72.0 / 2540);
  }
  // From here on the attribute is taken for a media-col. Each step is null when the level above it
  // was missing, so a collection without a usable media-size falls through to the check on x and
  // y.
  ipp_t *col = ippGetCollection(a, 0);
  ipp_attribute_t *size =
      col ? ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
  ipp_t *dims = size ? ippGetCollection(size, 0) : nullptr;
  ipp_attribute_t *x = dims ? ippFindAttribute(dims, "x-dimension", IPP_TAG_INTEGER) : nullptr;
  ipp_attribute_t *y = dims ? ippFindAttribute(dims, "y-dimension", IPP_TAG_INTEGER) : nullptr;
  // Both sides must be 1 to 1000000 hundredths of a millimetre, which is ten metres or about 28346
  // points. Zero, negative and larger values name no paper.
  if (x == nullptr || y == nullptr || ippGetInteger(x, 0) <= 0 || ippGetInteger(y, 0) <= 0 ||
      ippGetInteger(x, 0) > 1000000 || ippGetInteger(y, 0) > 1000000)
    return std::nullopt;
  return std::make_pair(ippGetInteger(x, 0) * 72.0 / 2540, ippGetInteger(y, 0) * 72.0 / 2540);
}

}  // namespace

// The paper a media or media-col names, as the pre-parser keeps one: the
// printer's paper of that size (the library's paper-size matching), else a
// custom size in points.
std::optional<std::pair<std::string, std::string>> PaperOf(ipp_attribute_t *a) {
  // An A4 request that matches no paper of the printer ends as *CustomPageSize with "595.275591
  // 841.889764". Nothing is returned only when MediaSize could read no size, and CheckJobRequest
  // then lists the attribute as unsupported.
  const std::optional<std::pair<double, double>> size = MediaSize(a);
  if (!size) return std::nullopt;
  constexpr double kTolerance = 5;  // points
  if (const char *name = DYXMatchPageSizeToName(size->first, size->second, kTolerance))
    return std::make_pair(std::string("*PageSize"), std::string(name));
  char custom[64];
  std::snprintf(custom, sizeof custom, "%f %f", size->first, size->second);
  return std::make_pair(std::string("*CustomPageSize"), std::string(custom));
}

// Checks what a request with a job or a document asks for, and notes the
// job's fields. False (with the status set) when it cannot be honoured.
bool CheckJobRequest(Call &call, Compression *compression) {
  // Without a true ipp-attribute-fidelity, attributes the printer cannot honour are reported but
  // the job goes on without them.
  ipp_attribute_t *fidelity = call.Operation("ipp-attribute-fidelity", IPP_TAG_BOOLEAN);
  const bool strict = fidelity != nullptr && ippGetBoolean(fidelity, 0);
  bool unsupported = false;
  // The walk keeps its position inside call.request, and a search by name in the same message
  // would move it. Lookups on the request therefore stand before or after this loop. PaperOf
  // searches only the nested collections, which are messages of their own.
  for (ipp_attribute_t *a = ippFirstAttribute(call.request); a != nullptr;
       a = ippNextAttribute(call.request)) {
    const char *name = ippGetName(a);
    // Group separators have no name.
    if (name == nullptr) continue;
    const ipp_tag_t group = ippGetGroupTag(a);
    // Clients send the job's own attributes in either group.
    const bool creation =
        (group == IPP_TAG_OPERATION || group == IPP_TAG_JOB) && Listed(kCreationAttributes, name);
    // This accepts by name and group only. The blocks below replace the result for attributes
    // whose value matters too, while job-name, which has no block, stays accepted. A job-id in the
    // job group is unknown, since that table counts for the operation group alone.
    bool known = creation || (group == IPP_TAG_OPERATION && Listed(kJobOperationAttributes, name));
    if (creation && std::strcmp(name, "job-hold-until") == 0) {
      const char *until = ippGetString(a, 0, nullptr);
      known = until != nullptr && Listed(kHoldUntil, until);
      // "no-hold" is accepted and leaves the job unheld, "indefinite" holds it, and a value such
      // as "night" is unsupported and does not hold. QueueFor reads this flag, so the check has to
      // run before a job is made.
      call.hold = known && strcasecmp(until, "indefinite") == 0;
    }
    if (creation && std::strcmp(name, "copies") == 0) {
      // A value of another type counts as 0 and so fails the range test below. With 1000 copies
      // the attribute is reported and call.copies keeps what it had.
      const int n = ippGetValueTag(a) == IPP_TAG_INTEGER ? ippGetInteger(a, 0) : 0;
      known = n >= 1 && n <= kMaxCopies && ippGetCount(a) == 1;
      if (known) call.copies = n;
    }
    if (creation && std::strcmp(name, "job-priority") == 0) {
      const int n = ippGetValueTag(a) == IPP_TAG_INTEGER ? ippGetInteger(a, 0) : 0;
      known = n >= 1 && n <= 100 && ippGetCount(a) == 1;
      // Priority travels as text with the other template values. It is added only when it lies in
      // 1 to 100, so what is in call.templates has passed its check.
      if (known) call.templates.emplace_back("job-priority", std::to_string(n));
    }
    if (creation &&
        (std::strcmp(name, "sides") == 0 || std::strcmp(name, "print-color-mode") == 0)) {
      const char *v = ippGetValueTag(a) == IPP_TAG_KEYWORD ? ippGetString(a, 0, nullptr) : nullptr;
      known = v != nullptr && ippGetCount(a) == 1 &&
              (name[0] == 's' ? Listed(kSides, v) : Listed(kColorModes, v));
      if (known) call.templates.emplace_back(name, v);
    }
    if (creation && (std::strcmp(name, "media") == 0 || std::strcmp(name, "media-col") == 0)) {
      const std::optional<std::pair<std::string, std::string>> paper = PaperOf(a);
      known = paper.has_value();
      // The pair is already in the pre-parser's form, a *PageSize or *CustomPageSize key with its
      // value, and not the IPP attribute's own name.
      if (known) call.templates.push_back(*paper);
    }
    // Attributes of other groups are passed over without a report. Those of the two groups read
    // here are gathered to the end of the loop, so the client gets the full list and not just the
    // first.
    if (!known && (group == IPP_TAG_OPERATION || group == IPP_TAG_JOB)) {
      call.Unsupported(a);
      unsupported = true;
    }
  }
  // A format outside the table refuses the request whatever the fidelity says, unlike the
  // attributes in the loop. The same holds for the compression below.
  if (ipp_attribute_t *f = call.Operation("document-format", IPP_TAG_MIMETYPE)) {
    const char *format = ippGetString(f, 0, nullptr);
    if (format == nullptr || !Listed(kFormats, format)) {
      call.Unsupported(f);
      return call.Fail(
          IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
          std::string("document-format ") + (format ? format : "") + " is not supported");
    }
  }
  if (ipp_attribute_t *c = call.Operation("compression", IPP_TAG_KEYWORD)) {
    const char *kind = ippGetString(c, 0, nullptr);
    if (kind == nullptr || !Listed(kCompressions, kind)) {
      call.Unsupported(c);
      return call.Fail(IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                       std::string("compression ") + (kind ? kind : "") + " is not supported");
    }
    // Validate-Job and Create-Job pass null, as no document comes with them: the value is checked
    // but not kept. The last case can only be "none", because the name was found in the table.
    if (compression != nullptr)
      *compression = strcasecmp(kind, "gzip") == 0      ? Compression::Gzip
                     : strcasecmp(kind, "deflate") == 0 ? Compression::Deflate
                                                        : Compression::None;
  }
  // Template values may already have been noted in the call when this refuses, so a caller that
  // gets false must not build a job from them.
  if (unsupported && strict)
    return call.Fail(IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES,
                     "unsupported attributes with ipp-attribute-fidelity");
  // The lookup takes any value type and yields the first attribute of that name. The group test
  // makes the two job-name calls below differ: a name in the operation group wins, and the one in
  // the job group is used when that is empty or absent.
  const auto text = [&](const char *name, ipp_tag_t group) -> std::string {
    ipp_attribute_t *a = ippFindAttribute(call.request, name, IPP_TAG_ZERO);
    if (a == nullptr || ippGetGroupTag(a) != group) return {};
    const char *v = ippGetString(a, 0, nullptr);
    return v ? v : "";
  };
  call.fields.name = text("job-name", IPP_TAG_OPERATION);
  if (call.fields.name.empty()) call.fields.name = text("job-name", IPP_TAG_JOB);
  call.fields.document = text("document-name", IPP_TAG_OPERATION);
  call.fields.user = call.user;
  return true;
}

namespace {

// The queue a new job goes to: the printer's, or the hold queue when the
// client asked for it to be held.
int32_t QueueFor(const Call &call) {
  // A negative number means the library has no hold queue, and the job then goes to the printer's
  // own queue even if a hold was asked for.
  const int32_t hold = DYXGetQueueNumFromType(DYX_QTYPE_HOLD);
  return call.hold && hold >= 0 ? hold : call.printer.queue;
}

}  // namespace

// The new job's status, as RFC 8011 answers a job-creating request.
void AddJobStatus(Call &call, int32_t job) {
  const std::optional<JobView> view = LiveJob(call, job);
  // When the job has no live view, the answer keeps its status and simply carries no job
  // attributes.
  if (!view) return;
  static const char *const kStatus[] = {"job-id", "job-uri", "job-state", "job-state-reasons"};
  // A throwaway message plays the part of a client's request, so the usual attribute filter picks
  // just these four. It is deleted only after AddJobAttributes returns, when the filter made from
  // it is gone as well.
  ipp_t *asked = ippNew();
  ippAddStrings(asked, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                kStatus);
  AddJobAttributes(call, *view, Requested(asked, Requested::Of::Job));
  ippDelete(asked);
}

void GetPrinterAttributes(Call &call) {
  // The helpers below test this filter before they add anything, so a client that asks for a few
  // attributes gets only those. Attributes added without a helper need their own want() test.
  const Requested wanted(call.request, Requested::Of::Printer);
  ipp_t *r = call.response;
  const auto want = [&](const char *name) { return wanted.Wants(name); };
  // libcups copies the string into the response, so callers may pass the text of a temporary, as
  // printer-info and printer-more-info do.
  const auto keyword = [&](const char *name, const char *value, ipp_tag_t type = IPP_TAG_KEYWORD) {
    if (want(name)) ippAddString(r, IPP_TAG_PRINTER, type, name, nullptr, value);
  };
  const auto keywords = [&](const char *name, const char *const *values, size_t count,
                            ipp_tag_t type = IPP_TAG_KEYWORD) {
    if (want(name))
      ippAddStrings(r, IPP_TAG_PRINTER, type, name, static_cast<int>(count), nullptr, values);
  };
  const auto integer = [&](const char *name, int value, ipp_tag_t type = IPP_TAG_INTEGER) {
    if (want(name)) ippAddInteger(r, IPP_TAG_PRINTER, type, name, value);
  };
  const auto boolean = [&](const char *name, bool value) {
    if (want(name)) ippAddBoolean(r, IPP_TAG_PRINTER, name, value ? 1 : 0);
  };
  const std::string uri = call.PrinterUri();
  keyword("printer-uri-supported", uri.c_str(), IPP_TAG_URI);
  keyword("uri-security-supported", "none");
  keyword("uri-authentication-supported", "requesting-user-name");
  keyword("printer-name", call.printer.name.c_str(), IPP_TAG_NAME);
  keyword("printer-info", ("dyxd queue " + std::to_string(call.printer.queue)).c_str(),
          IPP_TAG_TEXT);
  keyword("printer-location", "", IPP_TAG_TEXT);
  keyword("printer-make-and-model", "dyxd print server", IPP_TAG_TEXT);
  keyword("printer-more-info", ("http://" + call.host + "/").c_str(), IPP_TAG_URI);
  keyword("printer-uuid", call.service.uuid().c_str(), IPP_TAG_URI);

  // The pipeline is shared by all the printers, so this is asked of the service and not of this
  // printer's queue.
  const bool printing = call.service.pipeline().Active().has_value();
  // A paused pipeline stops every printer.
  const bool mayPrint =
      DYXOkayToPrint(call.printer.queue) == 1 && !call.service.pipeline().Paused();
  // Stopped comes first: a printer that may not print reports stopped even while a job is active.
  // The reasons below follow the same flag, so the two attributes agree.
  integer("printer-state",
          !mayPrint  ? IPP_PSTATE_STOPPED
          : printing ? IPP_PSTATE_PROCESSING
                     : IPP_PSTATE_IDLE,
          IPP_TAG_ENUM);
  keyword("printer-state-reasons", mayPrint ? "none" : "paused");
  boolean("printer-is-accepting-jobs", AcceptingJobs());
  integer("queued-job-count", static_cast<int>(dyxviews::QueueJobs(call.printer.queue).size()));

  static const char *const kVersions[] = {"1.1", "2.0"};
  keywords("ipp-versions-supported", kVersions, 2);
  // The list comes from the table Operations returns, so it need not be kept by hand here. Passing
  // null for the values reserves count places, which the loop then fills one by one.
  if (want("operations-supported")) {
    size_t count = 0;
    const Operation *ops = Operations(count);
    ipp_attribute_t *a = ippAddIntegers(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "operations-supported",
                                        static_cast<int>(count), nullptr);
    for (size_t i = 0; i < count; ++i) ippSetInteger(r, &a, static_cast<int>(i), ops[i].id);
  }
  keyword("charset-configured", "utf-8", IPP_TAG_CHARSET);
  static const char *const kCharsets[] = {"us-ascii", "utf-8"};
  keywords("charset-supported", kCharsets, 2, IPP_TAG_CHARSET);
  keyword("natural-language-configured", "en", IPP_TAG_LANGUAGE);
  keyword("generated-natural-language-supported", "en", IPP_TAG_LANGUAGE);
  keyword("document-format-default", "application/octet-stream", IPP_TAG_MIMETYPE);
  keywords("document-format-supported", kFormats, std::size(kFormats), IPP_TAG_MIMETYPE);
  keywords("compression-supported", kCompressions, std::size(kCompressions));
  keyword("pdl-override-supported", "attempted");
  keywords("job-creation-attributes-supported", kCreationAttributes,
           std::size(kCreationAttributes));
  // The papers of the printer's PPD; without one, A4 and Letter.
  static const char *const kMedia[] = {"iso_a4_210x297mm", "na_letter_8.5x11in"};
  if (const std::optional<dyxmedia::PrinterMedia> &media = call.service.media()) {
    keyword("media-default", media->defaultMedia.c_str());
    // These pointers lead into the strings of media->supported, which outlives the call, and
    // libcups copies them.
    std::vector<const char *> names;
    for (const std::string &name : media->supported) names.push_back(name.c_str());
    keywords("media-supported", names.data(), names.size());
  } else {
    keyword("media-default", kMedia[0]);
    keywords("media-supported", kMedia, std::size(kMedia));
  }
  // What the printer does to a document: nothing but pass it on, so each of
  // these names the one value that leaves the data as it is.
  keyword("sides-default", "one-sided");
  keywords("sides-supported", kSides, std::size(kSides));
  keyword("print-color-mode-default", "auto");
  keywords("print-color-mode-supported", kColorModes, std::size(kColorModes));
  integer("job-priority-default", 50);
  integer("job-priority-supported", 100);
  integer("finishings-default", IPP_FINISHINGS_NONE, IPP_TAG_ENUM);
  integer("finishings-supported", IPP_FINISHINGS_NONE, IPP_TAG_ENUM);
  // The out-of-band no-value says that there is no default orientation, which differs from leaving
  // the attribute out.
  if (want("orientation-requested-default"))
    ippAddOutOfBand(r, IPP_TAG_PRINTER, IPP_TAG_NOVALUE, "orientation-requested-default");
  integer("orientation-requested-supported", IPP_ORIENT_PORTRAIT, IPP_TAG_ENUM);
  keyword("output-bin-default", "auto");
  keyword("output-bin-supported", "auto");
  integer("print-quality-default", IPP_QUALITY_NORMAL, IPP_TAG_ENUM);
  integer("print-quality-supported", IPP_QUALITY_NORMAL, IPP_TAG_ENUM);
  if (want("printer-resolution-default"))
    ippAddResolution(r, IPP_TAG_PRINTER, "printer-resolution-default", IPP_RES_PER_INCH, 600, 600);
  if (want("printer-resolution-supported"))
    ippAddResolution(r, IPP_TAG_PRINTER, "printer-resolution-supported", IPP_RES_PER_INCH, 600,
                     600);
  boolean("color-supported", false);
  // The pace, when one is set; else the backend's own speed, named as a page a second.
  const double pace = call.service.settings().pace;
  // The pace is in pages a second, rounded to whole pages a minute: 0.5 gives 30. A very slow
  // 0.004 would round to 0, so it is raised to 1. With no pace set the answer is 60.
  integer("pages-per-minute", pace > 0 ? std::max(1, static_cast<int>(pace * 60 + 0.5)) : 60);
  integer("copies-default", 1);
  if (want("copies-supported")) ippAddRange(r, IPP_TAG_PRINTER, "copies-supported", 1, kMaxCopies);
  keyword("job-hold-until-default", "no-hold");
  keywords("job-hold-until-supported", kHoldUntil, std::size(kHoldUntil));
  boolean("multiple-document-jobs-supported", true);
  integer("multiple-operation-time-out", call.service.settings().ippJobTimeoutSeconds);
  const time_t now = time(nullptr);
  // Times are Unix seconds, as the jobs' time-at-* attributes are.
  integer("printer-up-time", static_cast<int>(now));
  if (want("printer-current-time")) {
    ippAddDate(r, IPP_TAG_PRINTER, "printer-current-time", ippTimeToDate(now));
  }
}

void ValidateJob(Call &call) {
  // The result can be dropped because a refusal has already set the status in the call. No job is
  // made.
  CheckJobRequest(call, nullptr);
}

bool BeginPrintJob(Call &call) {
  Compression compression = Compression::None;
  if (!CheckJobRequest(call, &compression)) return false;
  // QueueFor depends on call.hold, which the check above has just set. The job is opened before
  // the document's data arrives, and PrintJob finishes it afterwards.
  call.job = std::make_unique<IncomingJob>(QueueFor(call), kIppSource, call.service.space());
  // A Print-Job has a single document, so it is file 0, the same slot PrintJob commits. On failure
  // the status tells a server that has stopped accepting jobs from one that cannot take this job
  // now.
  if (!call.job->Ok() || !call.job->BeginFile(0))
    return call.Fail(AcceptingJobs() ? IPP_STATUS_ERROR_BUSY : IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS,
                     "cannot take the job: " + call.job->Error());
  // The document feeds the file just opened in the job, so BeginFile has to succeed first.
  call.document = std::make_unique<Document>(*call.job, compression);
  return true;
}

void PrintJob(Call &call) {
  if (!call.job || !call.document) return;  // refused when it began
  const std::string who = "ipp " + call.user;
  // The document is ended before the job's file, so that whatever it still holds is out before the
  // file closes. If End fails, EndFile is not called.
  const bool whole = call.document->End();
  if (!whole || !call.job->EndFile()) {
    // The document's own error is preferred, and the job's is used when the data was whole but the
    // file could not be finished. Only a fault in the client's data is answered as a compression
    // error.
    const std::string why = call.document->Failed() ? call.document->Error() : call.job->Error();
    Log(who + ": job " + std::to_string(call.job->Job()) + " refused: " + why + "; nothing kept");
    call.Fail(call.document->ClientFault() ? IPP_STATUS_ERROR_COMPRESSION_ERROR
                                           : IPP_STATUS_ERROR_INTERNAL,
              why);
    return;
  }
  // An empty document is refused before Commit, so it never joins a queue.
  if (call.job->Bytes() == 0) {
    call.Fail(IPP_STATUS_ERROR_BAD_REQUEST, "no document data");
    return;
  }
  // The client is told yes only once the job is in the store and its record
  // on the disk: a stop right after the answer loses nothing.
  if (!call.job->Commit({0}, call.fields, [&call](int32_t job) { BeforeQueue(call, job); })) {
    Log(who + ": job " + std::to_string(call.job->Job()) + " refused: " + call.job->Error());
    call.Fail(IPP_STATUS_ERROR_INTERNAL, call.job->Error());
    return;
  }
  Log(who + ": job " + std::to_string(call.job->Job()) + " queued in queue " +
      std::to_string(call.printer.queue) + ", " + std::to_string(call.job->Bytes()) + " bytes");
  AddJobStatus(call, call.job->Job());
}

void CreateJob(Call &call) {
  if (!CheckJobRequest(call, nullptr)) return;
  auto created = std::make_unique<CreatedJob>();
  // The queue is chosen now, from this request's job-hold-until. A hold asked for in a later
  // Send-Document does not move the job.
  created->job = std::make_unique<IncomingJob>(QueueFor(call), kIppSource, call.service.space());
  if (!created->job->Ok()) {
    call.Fail(AcceptingJobs() ? IPP_STATUS_ERROR_BUSY : IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS,
              "cannot take the job: " + created->job->Error());
    return;
  }
  created->number = created->job->Job();
  created->fields = call.fields;
  // The owner and title show while the documents come.
  DYXJobRecord record{};
  // The record is read first and written back so that its other fields keep their values. If it
  // cannot be read, the job goes on without owner and title for now. Text longer than a field is
  // cut to fit.
  if (DYXReadJobRecord(created->number, &record) == 0) {
    std::snprintf(record.UserDescriptor, sizeof record.UserDescriptor, "%s",
                  call.fields.name.c_str());
    std::snprintf(record.SubmittedBy, sizeof record.SubmittedBy, "%s", call.user.c_str());
    DYXWriteJobRecord(created->number, &record);
  }
  // CommitCreated copies these back into the call that ends the job, so the copies and template
  // values given here count, not those of a later Send-Document.
  created->copies = call.copies;
  created->templates = call.templates;
  // The table of created jobs is keyed by the IPP id, not the library's number, so the job cannot
  // be stored without a view. On failure it is destroyed with the local pointer.
  const std::optional<JobView> view = LiveJob(call, created->number);
  if (!view) {
    call.Fail(IPP_STATUS_ERROR_INTERNAL, "the job has no id");
    return;
  }
  Log("ipp " + call.user + ": job " + std::to_string(created->number) + " (id " +
      std::to_string(view->id) + ") created; its documents follow");
  // The move empties created, so the log line above must come before it, and the call after it
  // takes the number from the view.
  call.service.created().Add(view->id, std::move(created));
  AddJobStatus(call, view->number);
}

void CancelMyJobs(Call &call) {
  // An empty set means no job-ids were given, and then all of the requester's unended jobs are
  // meant.
  std::set<int32_t> only;
  if (ipp_attribute_t *ids = call.Operation("job-ids", IPP_TAG_INTEGER))
    for (int i = 0; i < ippGetCount(ids); ++i) only.insert(ippGetInteger(ids, i));
  for (const JobView &job : LiveJobs(call)) {
    if (job.owner != call.user || dyxviews::Ended(job.phase.phase)) continue;
    if (!only.empty() && only.count(job.id) == 0) continue;
    std::unique_ptr<CreatedJob> created;
    // A job still waiting for documents is destroyed while this request holds the claim on it, and
    // only then is its id handed back with no job. CancelJob does the same.
    if (call.service.created().Take(job.id, created) == CreatedJobs::Claim::Taken) {
      created.reset();
      call.service.created().Return(job.id, nullptr);
      continue;
    }
    // The result is not looked at, so a job that cannot be cancelled does not keep the loop from
    // the next one.
    CancelAction(call.service.actions(), "ipp " + call.user, job.number);
  }
}

void GetJobs(Call &call) {
  std::string which = "not-completed";
  if (ipp_attribute_t *w = call.Operation("which-jobs", IPP_TAG_KEYWORD))
    which = ippGetString(w, 0, nullptr);
  if (which != "not-completed" && which != "completed" && which != "all") {
    if (ipp_attribute_t *w = call.Operation("which-jobs")) call.Unsupported(w);
    call.Fail(IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "which-jobs " + which + " is not supported");
    return;
  }
  ipp_attribute_t *mine = call.Operation("my-jobs", IPP_TAG_BOOLEAN);
  const bool onlyMine = mine != nullptr && ippGetBoolean(mine, 0);
  ipp_attribute_t *limitAttribute = call.Operation("limit", IPP_TAG_INTEGER);
  // A limit of zero or less counts as 1, and no limit at all as the largest integer.
  const int limit = limitAttribute ? std::max(1, ippGetInteger(limitAttribute, 0)) : INT32_MAX;
  const Requested wanted(call.request, Requested::Of::Job, {"job-id", "job-uri"});
  // The live jobs are read before the history. A job that ends between the two readings is then in
  // both lists, and the loop below drops the second copy. Read the other way round, it could be
  // missing from both.
  std::vector<JobView> jobs = LiveJobs(call);
  if (which != "not-completed") {
    call.service.history().Settle();  // a job destroyed a moment ago is there
    for (JobView &ended : call.service.history().Ended()) {
      bool live = false;
      for (const JobView &j : jobs) live = live || j.id == ended.id;
      if (!live) jobs.push_back(std::move(ended));
    }
    // Ended jobs were appended after the live ones, so the merged list is put in id order before
    // the limit cuts it.
    std::sort(jobs.begin(), jobs.end(),
              [](const JobView &a, const JobView &b) { return a.id < b.id; });
  }
  int count = 0;
  for (const JobView &job : jobs) {
    // Only jobs that passed the filters are counted: with limit 2 and my-jobs, the answer holds
    // the requester's first two matching jobs, however many of others lie between.
    if (count >= limit) break;
    const bool ended = dyxviews::Ended(job.phase.phase);
    if ((which == "not-completed" && ended) || (which == "completed" && !ended)) continue;
    if (onlyMine && job.owner != call.user) continue;
    // The separator goes between two jobs, so none is written before the first.
    if (count++ > 0) ippAddSeparator(call.response);
    AddJobAttributes(call, job, wanted);
  }
}

}  // namespace dyxd::ipp
