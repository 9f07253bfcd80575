// One IPP request being answered: what every operation works with, the
// helpers they share, and the dispatch table that names one function per
// operation.
#pragma once

#include <cups/ipp.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/ipp/ipp_document.h"
#include "server/ipp/ipp_service.h"

namespace dyxd::ipp {

struct Call {
  Call(Service &s, Printer p) : service(s), printer(std::move(p)) {}
  ~Call();
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;
  Service &service;
  Printer printer;
  ipp_t *request = nullptr;
  ipp_t *response = nullptr;
  std::string host;  // "HOST:PORT" as the client reached us, for the URIs we answer
  std::string user;  // requesting-user-name, else the authenticated user, else "anonymous"
  bool isOperator = false;

  // The job an operation with a document builds (Print-Job's own, or a
  // created job taken for Send-Document), and its data on the way.
  std::unique_ptr<IncomingJob> job;
  std::unique_ptr<CreatedJob> created;  // given back to the service, or dropped
  int32_t createdId = 0;
  std::unique_ptr<Document> document;
  JobFields fields;
  bool hold = false;  // job-hold-until indefinite: the job waits in the hold queue

  // Sets the response's status (and status-message) and returns false, so
  // an operation can `return call.Fail(...)`.
  bool Fail(ipp_status_t status, const std::string &message);
  ipp_status_t Status() const { return ippGetStatusCode(response); }

  // Gives a created job back to the service (its timeout starts again).
  void KeepCreated();
  // Who may act on a job: its owner, or the operator.
  bool MayActOn(const std::string &owner) const { return isOperator || owner == user; }

  // An attribute of the request's operation group.
  ipp_attribute_t *Operation(const char *name, ipp_tag_t type = IPP_TAG_ZERO) const;
  std::string PrinterUri() const;
  std::string JobUri(int32_t id) const;
  // Answers an attribute the printer does not support: in the unsupported
  // group, with the status RFC 8011 asks for when no error came first.
  void Unsupported(ipp_attribute_t *attribute);
  // The response in the order of RFC 8011: the operation group with the
  // status message, the unsupported attributes, then the job or printer
  // groups the operation added.
  IppMessage Finished();

  int copies = 0;  // copies the client asked for; 0: none named
  // The other template attributes the client gave, as pre-parse keys and values.
  std::vector<std::pair<std::string, std::string>> templates;

 private:
  IppMessage unsupported_;
  std::string statusMessage_;
};

// The attributes the client asked for (requested-attributes), with the
// groups all, job-template, job-description and printer-description.
class Requested {
 public:
  enum class Of { Printer, Job };
  Requested(ipp_t *request, Of of, std::set<std::string> byDefault = {"all"});
  bool Wants(const std::string &name) const;

 private:
  Of of_;
  bool all_ = false, templates_ = false, description_ = false;
  std::set<std::string> names_;
};

// True when `name` is a job template attribute (the job's own), or one of
// the printer's attributes about one (NAME-default, NAME-supported).
bool IsTemplate(const std::string &name, Requested::Of of);

// Copies the attributes of `from` that `wanted` names into `to`.
void CopyRequested(ipp_t *to, ipp_t *from, const Requested &wanted);

// The operations, one function each (printer_ipp.cpp, job_ipp.cpp).
// Those that take a document are begun once the attribute section is in
// (false: refused, nothing more is written) and run once it has all come.
bool BeginPrintJob(Call &call);
void PrintJob(Call &call);
void CreateJob(Call &call);
bool BeginSendDocument(Call &call);
void SendDocument(Call &call);
void CloseJob(Call &call);
void CancelJob(Call &call);
void CancelMyJobs(Call &call);
void HoldJob(Call &call);
void ReleaseJob(Call &call);
void ValidateJob(Call &call);
void GetPrinterAttributes(Call &call);
void GetJobs(Call &call);
void GetJobAttributes(Call &call);

struct Operation {
  ipp_op_t id;
  bool (*begin)(Call &);  // for an operation that takes a document; else null
  void (*run)(Call &);
  bool targetsJob;  // the target is a job (printer-uri + job-id, or job-uri)
};
// The operation of an id, or null when it is not supported.
// (An int: a request may name any number, not only ipp_op_t's.)
const Operation *FindOperation(int id);
// Every supported operation, for operations-supported.
const Operation *Operations(size_t &count);

}  // namespace dyxd::ipp
