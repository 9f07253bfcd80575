// What the operations share: the status of an answer, the request's
// operation attributes, the URIs, requested-attributes, and the dispatch
// table.
#include "server/ipp/ipp_call.h"

#include <cups/cups.h>

#include <cstring>

namespace dyxd::ipp {
namespace {

// The job template attributes: the job's own, and the printer's NAME-default
// and NAME-supported about them.
constexpr const char *kTemplates[] = {"copies",
                                      "job-hold-until",
                                      "job-priority",
                                      "job-sheets",
                                      "media",
                                      "media-col",
                                      "multiple-document-handling",
                                      "number-up",
                                      "orientation-requested",
                                      "page-ranges",
                                      "print-color-mode",
                                      "print-quality",
                                      "printer-resolution",
                                      "sides",
                                      "finishings"};

// One row per operation served: its id, a begin step (null where there is none), the handler, and
// a flag that is true for the operations aimed at one existing job. FindOperation and Operations
// both read this table, so a new row is at once found and listed.
const Operation kOperations[] = {
    {IPP_OP_PRINT_JOB, &BeginPrintJob, &PrintJob, false},
    {IPP_OP_VALIDATE_JOB, nullptr, &ValidateJob, false},
    {IPP_OP_CREATE_JOB, nullptr, &CreateJob, false},
    {IPP_OP_SEND_DOCUMENT, &BeginSendDocument, &SendDocument, true},
    {IPP_OP_CANCEL_JOB, nullptr, &CancelJob, true},
    {IPP_OP_GET_JOB_ATTRIBUTES, nullptr, &GetJobAttributes, true},
    {IPP_OP_GET_JOBS, nullptr, &GetJobs, false},
    {IPP_OP_GET_PRINTER_ATTRIBUTES, nullptr, &GetPrinterAttributes, false},
    {IPP_OP_HOLD_JOB, nullptr, &HoldJob, true},
    {IPP_OP_RELEASE_JOB, nullptr, &ReleaseJob, true},
    {IPP_OP_CLOSE_JOB, nullptr, &CloseJob, true},
    {IPP_OP_CANCEL_MY_JOBS, nullptr, &CancelMyJobs, false},
};

}  // namespace

// The document goes before the job. A job still held here is destroyed first and then its id is
// given back with null, where KeepCreated passes the job itself.
Call::~Call() {
  // The data of a request that did not end well goes, and with it the job.
  document.reset();
  if (created) {
    created.reset();
    service.created().Return(createdId, nullptr);
  }
}

void Call::KeepCreated() {
  document.reset();
  if (created) service.created().Return(createdId, std::move(created));
}

// The result is false in every case, so a handler can set the status and leave in one return
// statement. An empty message keeps the one set earlier.
bool Call::Fail(ipp_status_t status, const std::string &message) {
  ippSetStatusCode(response, status);
  if (!message.empty()) statusMessage_ = message;
  return false;
}

// The first attribute of that name decides: one of the wrong type gives null, just like a missing
// one. IPP_TAG_ZERO accepts any type.
ipp_attribute_t *Call::Operation(const char *name, ipp_tag_t type) const {
  for (ipp_attribute_t *a = ippFirstAttribute(request); a != nullptr;
       a = ippNextAttribute(request)) {
    // The operation group leads a request, so the first attribute outside it ends the search; a
    // job attribute of the same name is never taken for it.
    if (ippGetGroupTag(a) != IPP_TAG_OPERATION) break;
    const char *n = ippGetName(a);
    if (n == nullptr || std::strcmp(n, name) != 0) continue;
    if (type == IPP_TAG_ZERO) return a;
    const ipp_tag_t t = ippGetValueTag(a);
    // name and text come with and without a language; both are the syntax.
    if (t == type || (type == IPP_TAG_NAME && t == IPP_TAG_NAMELANG) ||
        (type == IPP_TAG_TEXT && t == IPP_TAG_TEXTLANG))
      return a;
    return nullptr;
  }
  return nullptr;
}

std::string Call::PrinterUri() const {
  return "ipp://" + host + printer.path;
}

// With the path /p and id 12 the URI ends in /p/12.
std::string Call::JobUri(int32_t id) const {
  return PrinterUri() + "/" + std::to_string(id);
}

// Only a status that is still OK is changed, so an error set before stays. The attribute is copied
// with the group it had in the request; Finished moves it to the unsupported group.
void Call::Unsupported(ipp_attribute_t *attribute) {
  if (ippGetStatusCode(response) == IPP_STATUS_OK)
    ippSetStatusCode(response, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED);
  if (!unsupported_) unsupported_.reset(ippNew());
  ippCopyAttribute(unsupported_.get(), attribute, 0);
}

// Builds the answer anew because the order of groups matters: operation attributes, then
// unsupported ones, then the rest, whatever order the handler worked in. The status message
// follows the copied operation attributes, so charset and language stay in front.
IppMessage Call::Finished() {
  IppMessage out(ippNew());
  int minor = 0;
  const int major = ippGetVersion(response, &minor);
  ippSetVersion(out.get(), major, minor);
  ippSetRequestId(out.get(), ippGetRequestId(response));
  ippSetStatusCode(out.get(), ippGetStatusCode(response));
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response))
    if (ippGetGroupTag(a) == IPP_TAG_OPERATION) ippCopyAttribute(out.get(), a, 0);
  if (!statusMessage_.empty())
    ippAddString(out.get(), IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr,
                 statusMessage_.c_str());
  if (unsupported_) {
    for (ipp_attribute_t *a = ippFirstAttribute(unsupported_.get()); a;
         a = ippNextAttribute(unsupported_.get())) {
      ipp_attribute_t *copy = ippCopyAttribute(out.get(), a, 0);
      if (copy != nullptr) ippSetGroupTag(out.get(), &copy, IPP_TAG_UNSUPPORTED_GROUP);
    }
  }
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const ipp_tag_t group = ippGetGroupTag(a);
    if (group == IPP_TAG_OPERATION) continue;
    // A nameless attribute is a separator; without it the attributes of two neighbouring jobs
    // would run together into one group.
    if (group == IPP_TAG_ZERO || ippGetName(a) == nullptr)
      ippAddSeparator(out.get());  // between two jobs of Get-Jobs
    else
      ippCopyAttribute(out.get(), a, 0);
  }
  return out;
}

// For a job, sides matches; for a printer, sides alone does not, but sides-default,
// sides-supported and sides-ready do.
bool IsTemplate(const std::string &name, Requested::Of of) {
  for (const char *t : kTemplates) {
    const std::string base = t;
    if (of == Requested::Of::Job && name == base) return true;
    if (of == Requested::Of::Printer &&
        (name == base + "-default" || name == base + "-supported" || name == base + "-ready"))
      return true;
  }
  return false;
}

// The defaults count only when the request has no requested-attributes keywords. Group words
// become flags; a group word of the other kind, such as printer-status asked of a job, is kept as
// a plain name.
Requested::Requested(ipp_t *request, Of of, std::set<std::string> byDefault) : of_(of) {
  ipp_attribute_t *asked = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
  std::set<std::string> names;
  if (asked == nullptr) {
    names = std::move(byDefault);
  } else {
    for (int i = 0; i < ippGetCount(asked); ++i)
      if (const char *n = ippGetString(asked, i, nullptr)) names.insert(n);
  }
  for (const std::string &n : names) {
    if (n == "all")
      all_ = true;
    else if (n == "job-template")
      templates_ = true;
    else if ((of == Of::Job && (n == "job-description" || n == "job-status")) ||
             (of == Of::Printer && (n == "printer-description" || n == "printer-status")))
      description_ = true;
    else
      names_.insert(n);
  }
}

// A name that is no template attribute counts as description. If a job is asked for job-template
// and job-id, then sides and job-id are wanted but job-state is not.
bool Requested::Wants(const std::string &name) const {
  if (all_ || names_.count(name) != 0) return true;
  return IsTemplate(name, of_) ? templates_ : description_;
}

// The filter leaves out nameless attributes, so separators are not carried over; a caller listing
// several jobs has to add its own. The const_cast only fits the library's void pointer: the
// callback reads the object as const.
void CopyRequested(ipp_t *to, ipp_t *from, const Requested &wanted) {
  ippCopyAttributes(
      to, from, 0,
      [](void *context, ipp_t *, ipp_attribute_t *attribute) -> int {
        const char *name = ippGetName(attribute);
        return name != nullptr && static_cast<const Requested *>(context)->Wants(name);
      },
      const_cast<Requested *>(&wanted));
}

// Null means the operation is not served. Otherwise the pointer is into the static table and stays
// valid.
const Operation *FindOperation(int id) {
  for (const Operation &o : kOperations)
    if (static_cast<int>(o.id) == id) return &o;
  return nullptr;
}

const Operation *Operations(size_t &count) {
  count = sizeof kOperations / sizeof kOperations[0];
  return kOperations;
}

}  // namespace dyxd::ipp
