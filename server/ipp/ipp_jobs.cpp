// The jobs as IPP sees them: the store's under their ids, and their
// attributes in a response.
#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/job_dictionaries.h"
#include "common/job_info.h"
#include "common/job_views.h"
#include "common/queue_walk.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "server/ipp/ipp_history.h"
#include "server/ipp/ipp_jobs.h"

namespace dyxd::ipp {
namespace {}  // namespace

// Uses the record, the pipeline and the pre-parse entries, but not the history: processing and
// ended stay 0 until ViewOf has the history fill in the times.
JobView ViewOfRecord(const PrintPipeline &pipeline, const dyxviews::JobInfo &info, int32_t id) {
  JobView v;
  v.id = id;
  v.number = info.job;
  v.queue = info.queue;
  // The pipeline's active job is compared by number, so PhaseOf learns whether this very job is
  // the one being worked on.
  const std::optional<ActiveJob> active = pipeline.Active();
  v.phase = dyxviews::PhaseOf(info.state, info.queue, info.attributes, info.printTime,
                              S_Time(nullptr), active && active->job == info.job);
  v.name = info.name;
  v.owner = info.submittedBy;
  const dyxviews::JobNames names = dyxviews::NamesOf(info);
  v.title = names.title;
  v.sentBy = names.owner;
  v.arrived = info.arrived;
  // An output is looked up for a completed job only. The arrival goes along with the number
  // because numbers are reused.
  if (v.phase.phase == dyxviews::Phase::Completed)
    v.output = pipeline.OutputOf(info.job, info.arrived, info.name);
  v.size = info.size;
  v.pages = info.pages;
  v.created = UnixTime(info.arrived);
  // Only the entries that AddJobAttributes can answer are picked out. A copy count that is not a
  // number becomes 0 through atoi, which reads as none.
  for (const auto &[key, value] : dyxviews::PreparseEntries(info.job))
    if (key == "numcopies")
      v.copies = std::atoi(value.c_str());
    else if (key == "job-priority" || key == "sides" || key == "print-color-mode")
      v.templates.emplace_back(key, value);
  return v;
}

namespace {

// The view of a live job as the request handlers use it: the record's view first, then the times
// that the history knows for it.
JobView ViewOf(Call &call, const dyxviews::JobInfo &info, int32_t id) {
  JobView v = ViewOfRecord(call.service.pipeline(), info, id);
  call.service.history().TimesOf(v);
  return v;
}

// "…/ipp/print/ID" or "…/ipp/print/NAME/ID": the id at the end.
std::optional<int32_t> IdInUri(const char *uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  // Values below HTTP_URI_STATUS_OK are errors; the ones above it are warnings, such as an unknown
  // scheme, and are let through.
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user, host,
                      sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
    return std::nullopt;
  // The last slash is the one before the id, so "/ipp/print/12" and "/ipp/print/lab/12" both give
  // 12. The queue's name in between is not checked.
  const char *slash = std::strrchr(resource, '/');
  if (slash == nullptr || std::strncmp(resource, "/ipp/print/", 11) != 0) return std::nullopt;
  char *end = nullptr;
  const long id = std::strtol(slash + 1, &end, 10);
  // Refuses an empty last part, anything after the digits, and numbers outside 1 to INT32_MAX, so
  // the cast below loses nothing.
  if (end == slash + 1 || *end != '\0' || id <= 0 || id > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(id);
}

}  // namespace

void KeepTemplate(Call &call, int32_t number) {
  // With nothing asked for, the job's pre-parse file is not touched at all.
  if (call.copies <= 0 && call.templates.empty()) return;
  const std::string path = "/scsi0/spool/jobconf/job" + std::to_string(number) + ".preparse.conf";
  // The dictionary's name carries the job number, so two jobs being received at once do not write
  // into each other's entries.
  const std::string name = "ippjob" + std::to_string(number);
  dictLoad(name.c_str(), path.c_str());  // a job the data named nothing of has none yet
  if (call.copies > 0) dictWriteEx(name.c_str(), "numcopies", std::to_string(call.copies).c_str());
  for (const auto &[key, value] : call.templates) {
    // The two paper keys must not contradict each other. A named paper removes a custom size that
    // the data left behind, while a custom size needs *PageSize set to "Custom" beside it.
    if (key == "*PageSize") dictDeleteKey(name.c_str(), "*CustomPageSize");
    if (key == "*CustomPageSize") dictWriteEx(name.c_str(), "*PageSize", "Custom");
    dictWriteEx(name.c_str(), key.c_str(), value.c_str());
  }
  dictSaveUnsynced(name.c_str(), path.c_str());
  // The dictionary was needed only to merge and save; left in place, one would pile up for each
  // job.
  dictDelete(name.c_str());
}

void BeforeQueue(Call &call, int32_t number) {
  // Both steps come before the job joins its queue, so the template is in the file by the time the
  // job can be taken up.
  KeepTemplate(call, number);
  DYXJobRecord record{};
  // The arrival time is half of the job's key, so no id can be given without the record. In that
  // case ReadWithId gives one at the first look-up that succeeds.
  if (DYXReadJobRecord(number, &record) == 0)
    call.service.ids().IdOfArriving({number, record.JobArrivedTime});
}

// The offset between the two clocks is taken anew at each call. With the runtime clock at 1000 and
// Unix time at 900, a stamp of 950 gives 950 - 100 = 850.
int64_t UnixTime(int32_t runtimeSeconds) {
  return static_cast<int64_t>(runtimeSeconds) - (S_Time(nullptr) - time(nullptr));
}

int32_t ReadWithId(JobIds &ids, int32_t number, dyxviews::JobInfo &info) {
  // The generation must be taken before the record is read. Taken afterwards, it would already
  // include a destruction that happened during the read, and IdOf would make a row for a job that
  // is gone.
  const uint32_t generation = ids.Generation(number);
  if (dyxviews::ReadJobInfo(number, info) != 0) return 0;
  const int32_t id = ids.IdOf({number, info.arrived}, generation);
  return id > 0 ? id : 0;
}

std::optional<JobView> LiveJob(Call &call, int32_t number) {
  dyxviews::JobInfo info;
  const int32_t id = ReadWithId(call.service.ids(), number, info);
  if (id <= 0) return std::nullopt;
  return ViewOf(call, info, id);
}

std::vector<JobView> LiveJobs(Call &call) {
  std::vector<JobView> jobs;
  // The list of numbers may be out of date by the time each job is read; one that has gone
  // meanwhile gives no view and is left out.
  for (const dyxviews::StoreEntry &e : dyxviews::CollectStore(std::nullopt))
    if (std::optional<JobView> v = LiveJob(call, e.job)) jobs.push_back(std::move(*v));
  // Ordered by id, which follows the order in which ids were given; the store's numbers are reused
  // and say nothing about age.
  std::sort(jobs.begin(), jobs.end(),
            [](const JobView &a, const JobView &b) { return a.id < b.id; });
  return jobs;
}

std::optional<JobView> JobById(Call &call, int32_t id) {
  const std::optional<JobKey> key = call.service.ids().JobOf(id);
  if (!key) {
    call.service.history().Settle();
    return call.service.history().Find(id);
  }
  dyxviews::JobInfo info;
  // The number may have passed to another job between the two reads, so the arrival has to match
  // as well; if it does not, the id is looked for in the history.
  if (dyxviews::ReadJobInfo(key->number, info) == 0 && info.arrived == key->arrived)
    return ViewOf(call, info, id);
  call.service.history().Settle();
  return call.service.history().Find(id);
}

std::optional<JobView> TargetJob(Call &call) {
  std::optional<int32_t> id;
  if (ipp_attribute_t *uri = call.Operation("job-uri", IPP_TAG_URI)) {
    // job-uri wins when both are given. One that holds no usable id leaves `id` empty and ends as
    // "no such job", while a request with neither attribute is a bad request.
    id = IdInUri(ippGetString(uri, 0, nullptr));
  } else if (ipp_attribute_t *number = call.Operation("job-id", IPP_TAG_INTEGER)) {
    id = ippGetInteger(number, 0);
  } else {
    call.Fail(IPP_STATUS_ERROR_BAD_REQUEST, "no job-id or job-uri");
    return std::nullopt;
  }
  std::optional<JobView> job = id ? JobById(call, *id) : std::nullopt;
  if (!job) call.Fail(IPP_STATUS_ERROR_NOT_FOUND, "no such job");
  return job;
}

void AddJobAttributes(Call &call, const JobView &job, const Requested &wanted) {
  ipp_t *r = call.response;
  const auto want = [&](const char *name) { return wanted.Wants(name); };
  // The helpers ask `wanted` themselves, so the calls below can name every attribute without a
  // test of their own.
  const auto text = [&](const char *name, ipp_tag_t type, const std::string &value) {
    if (want(name)) ippAddString(r, IPP_TAG_JOB, type, name, nullptr, value.c_str());
  };
  const auto integer = [&](const char *name, int64_t value, ipp_tag_t type = IPP_TAG_INTEGER) {
    // IPP integers are 32 bits wide, so larger sizes and times are held at the limit and do not
    // wrap round.
    if (want(name))
      ippAddInteger(r, IPP_TAG_JOB, type, name,
                    static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
  };
  // A time not known yet has no value.
  const auto when = [&](const char *name, int64_t t) {
    if (!want(name)) return;
    if (t > 0)
      integer(name, t);
    else
      ippAddOutOfBand(r, IPP_TAG_JOB, IPP_TAG_NOVALUE, name);
  };
  integer("job-id", job.id);
  text("job-uri", IPP_TAG_URI, call.JobUri(job.id));
  text("job-printer-uri", IPP_TAG_URI, call.PrinterUri());
  text("job-name", IPP_TAG_NAME, job.name.empty() ? "untitled" : job.name);
  text("job-originating-user-name", IPP_TAG_NAME, job.owner.empty() ? "anonymous" : job.owner);
  // The phase's numeric value goes out as it is, so the values of dyxviews::Phase have to stay
  // those of the job-state enum.
  integer("job-state", static_cast<int>(job.phase.phase), IPP_TAG_ENUM);
  text("job-state-reasons", IPP_TAG_KEYWORD, job.phase.reason);
  // Kilobytes rounded up: 1 byte gives 1, 1024 give 1 and 1025 give 2.
  integer("job-k-octets", (job.size + 1023) / 1024);
  if (job.pages > 0) integer("job-impressions", job.pages);
  integer("number-of-documents", 1);
  if (job.copies > 0) integer("copies", job.copies);
  for (const auto &[key, value] : job.templates) {
    // job-priority is an integer in IPP, while the other kept templates, sides and
    // print-color-mode, are keywords.
    if (key == "job-priority")
      integer("job-priority", std::atoi(value.c_str()));
    else
      text(key.c_str(), IPP_TAG_KEYWORD, value);
  }
  when("time-at-creation", job.created);
  when("time-at-processing", job.processing);
  when("time-at-completed", job.ended);
  // Given in Unix time like the time-at attributes, so a client can subtract one from the other to
  // get an age.
  integer("job-printer-up-time", time(nullptr));
}

}  // namespace dyxd::ipp
