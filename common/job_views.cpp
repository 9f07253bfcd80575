// The JSON objects of show, list, list --all and status.
#include "common/job_views.h"

#include <utility>

#include "common/job_dictionaries.h"
#include "common/job_phase.h"
#include "common/names.h"
#include "common/queue_walk.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"

namespace dyxviews {
namespace {

// Builds the JSON documents out of job records, queue walks and the pipeline state handed in, and
// keeps no state between calls. Record text passes through Text before it enters a document, and a
// value that does not exist becomes null through OrNull, so the member is still there for the
// reader. NamesOf is the one rule for title and owner, shared by the job object and the stage
// lists. Members appear in the order they are assigned, because Json is the ordered variant.
constexpr int32_t kMaxSubFiles = 1000;  // a job holds at most this many

Json Text(const std::string &text) {
  return Utf8Text(text);
}

// The value is evaluated before the call even when present is false, so an argument must be
// harmless to compute for an absent value. Both arms are wrapped in Json to give the conditional
// one type.
template <typename T>
Json OrNull(bool present, T value) {
  return present ? Json(std::move(value)) : Json(nullptr);
}

// What a job's record says of it, for the stage lists.
struct JobLook {
  bool known = false;  // a record in use
  int32_t state = 0;
  std::string name;
  JobNames names;
};

// An out-of-range number (the -1 of a non-spool pair included), a failed read and an unused record
// all end the same way: known stays false and the other fields keep their defaults.
JobLook LookUp(int32_t job) {
  JobLook look;
  if (job < 0 || job >= DYX_MAX_JOBS) return look;
  DYXJobRecord record{};
  if (DYXReadJobRecord(job, &record) != 0 || record.JobState == DYX_STATE_UNUSED) return look;
  look.known = true;
  look.state = record.JobState;
  look.name = FieldText(record.UserDescriptor, sizeof record.UserDescriptor);
  look.names = NamesOf(look.name, FieldText(record.JobDescriptor, sizeof record.JobDescriptor),
                       FieldText(record.LPDMachineName, sizeof record.LPDMachineName),
                       FieldText(record.SubmittedBy, sizeof record.SubmittedBy));
  return look;
}

// Adds to the caller's object, so a rank or slot set beforehand stays in front. Job -1 gives a
// null job and non_spool true; a number whose record is no longer in use keeps its number but has
// null state, title, owner and name.
void AddPair(Json &entry, const StagePair &p) {
  const JobLook look = LookUp(p.job);
  entry["key"] = p.key;
  entry["job"] = OrNull(p.job != -1, p.job);
  entry["non_spool"] = p.job == -1;
  entry["state"] = OrNull(look.known, std::string(StateName(look.state)));
  entry["title"] = look.known ? Text(look.names.title) : Json(nullptr);
  entry["owner"] = look.known ? Text(look.names.owner) : Json(nullptr);
  entry["name"] = look.known ? Text(look.name) : Json(nullptr);
}

// Each sub-file's spool name and size, read through a sub-file handle (a
// pointer job's are its real job's); a file that does not open has no size.
Json SubFiles(const JobInfo &info) {
  Json files = Json::array();
  for (int32_t i = 0; i < info.fileCount && i < kMaxSubFiles; ++i) {
    Json f = Json::object();
    f["index"] = i;
    char path[DYX_PATH_MAX];
    f["name"] = DYXGetSubFileName(info.job, i, path) != nullptr ? Text(path) : Json(nullptr);
    // -1 marks a file that did not open; an empty file has size 0 and is shown as 0, not null.
    int32_t size = -1;
    if (DYXFileHandle *h = DYXSubFileOpen(info.job, i, S_FILE_READ); h != nullptr) {
      size = DYXSubFileSize(h);
      DYXSubFileClose(h);
    }
    f["size"] = OrNull(size >= 0, size);
    files.push_back(std::move(f));
  }
  return files;
}

}  // namespace

// With LPD host "h", user descriptor "Report" and job descriptor "a.ps" the title is "Report";
// without the host the title is "a.ps" and "Report" becomes the owner.
JobNames NamesOf(const std::string &userDescriptor, const std::string &jobDescriptor,
                 const std::string &lpdHost, const std::string &submittedBy) {
  JobNames names;
  const bool lpd = !lpdHost.empty();
  // An LPD job's J line is its title, its N line (the source file) the title
  // when it has no J.
  names.title = lpd && !userDescriptor.empty() ? userDescriptor : jobDescriptor;
  // An LPD job without a submitter keeps an empty owner, since its user descriptor is already the
  // title.
  if (!submittedBy.empty())
    names.owner = submittedBy;
  else if (!lpd)
    names.owner = userDescriptor;
  return names;
}

JobNames NamesOf(const JobInfo &info) {
  return NamesOf(info.name, info.document, info.lpdhost, info.submittedBy);
}

std::optional<JobNames> NamesOfJob(int32_t job) {
  JobInfo info;
  // A job not in use and a library failure both give nothing; the code is dropped.
  if (ReadJobInfo(job, info) != 0) return std::nullopt;
  return NamesOf(info);
}

std::string MemberText(const Json &j, const char *key) {
  // The order matters: contains must succeed before the const operator[], which may not be used
  // with a missing key.
  if (!j.is_object() || !j.contains(key) || j[key].is_null()) return "";
  if (j[key].is_string()) return j[key].get<std::string>();
  return j[key].dump();
}

std::string JsonText(const Json &doc) {
  // The replace handler substitutes invalid UTF-8, where the default handler would throw. The
  // false leaves non-ASCII characters unescaped.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json JobObject(const JobInfo &info) {
  Json j = Json::object();
  j["job"] = info.job;
  j["state"] = StateName(info.state);
  j["state_code"] = info.state;
  // inPrint is false because only the record is consulted here, so "processing" comes from the
  // state alone.
  const JobPhase phase =
      PhaseOf(info.state, info.queue, info.attributes, info.printTime, S_Time(nullptr), false);
  j["phase"] = PhaseName(phase.phase);
  j["phase_reason"] = phase.reason;
  j["queue"] = info.queue;
  j["queue_type"] = QueueTypeName(DYXGetQueueType(info.queue));
  j["rank"] = OrNull(info.rank > 0, info.rank);
  const JobNames names = NamesOf(info);
  j["title"] = Text(names.title);
  j["owner"] = Text(names.owner);
  j["name"] = Text(info.name);
  j["document"] = Text(info.document);
  j["source"] = info.source;
  j["file_count"] = info.fileCount;
  j["size"] = info.size;
  j["arrived"] = info.arrived;
  j["arrived_text"] = FormatTime(info.arrived);
  j["attributes"] = Hex32(info.attributes);
  j["real_job"] = OrNull(info.realJob != -1, info.realJob);
  j["pointers"] = info.pointers;
  j["sub_file_0"] = info.subFile0.empty() ? Json(nullptr) : Text(info.subFile0);
  // Holds pointers into info, so no string is copied to build the table.
  const std::pair<const char *, const std::string *> texts[] = {
      {"cust1", &info.cust1},     {"cust2", &info.cust2}, {"ticket", &info.ticket},
      {"lpdhost", &info.lpdhost}, {"cust5", &info.cust5}, {"cust6", &info.cust6},
      {"device", &info.device},   {"error", &info.error}};
  for (const auto &[key, value] : texts) j[key] = Text(*value);
  j["pages"] = info.pages;
  j["mode"] = info.mode;
  j["mode_text"] = ModeText(info.mode);
  j["print_time"] = OrNull(info.printTime > 0, info.printTime);
  j["print_time_text"] = OrNull(info.printTime > 0, FormatTime(info.printTime));
  j["alert_id"] = OrNull(info.alertId != -1, info.alertId);
  j["submitted_by"] = Text(info.submittedBy);
  // What pre-parsing stored, and the job's configuration.
  const DictEntries preparse = PreparseEntries(info.job);
  const std::string paper = PaperOf(preparse);
  j["paper"] = paper.empty() ? Json(nullptr) : Text(paper);
  auto members = [](const DictEntries &entries) {
    Json o = Json::object();
    // A key that occurs twice keeps its first place and takes the last value.
    for (const auto &[key, value] : entries) o[Utf8Text(key)] = Text(value);
    return o;
  };
  j["preparse"] = members(preparse);
  j["jobconf"] = members(JobConfEntries(info.job));
  j["sub_files"] = SubFiles(info);
  return j;
}

Json ListingObject(const std::string &root, const std::vector<int32_t> &queues) {
  Json doc = Json::object();
  doc["root"] = Text(root);
  Json list = Json::array();
  for (const QueueListing &l : CollectQueues(queues)) {
    Json q = Json::object();
    q["queue"] = l.queue;
    q["type"] = QueueTypeName(DYXGetQueueType(l.queue));
    Json jobs = Json::array();
    for (const QueueEntry &e : l.entries) {
      Json job = Json::object();
      job["queue"] = l.queue;
      job["position"] = e.rank;
      job["job"] = e.job;
      // A negative state is no real state code, so it is shown as "?" and not looked up.
      job["state"] = e.state < 0 ? "?" : StateName(e.state);
      job["title"] = Text(e.title);
      job["owner"] = Text(e.owner);
      job["name"] = Text(e.name);
      job["size"] = e.size;
      job["pages"] = e.pages;
      job["arrived"] = e.arrived;
      job["arrived_text"] = FormatTime(e.arrived);
      jobs.push_back(std::move(job));
    }
    q["jobs"] = std::move(jobs);
    list.push_back(std::move(q));
  }
  doc["queues"] = std::move(list);
  return doc;
}

Json StoreObject(const std::string &root, const std::optional<int32_t> &queue) {
  Json doc = Json::object();
  doc["root"] = Text(root);
  // value_or is needed because the argument is evaluated even without a queue, when value() would
  // throw.
  doc["queue"] = OrNull(queue.has_value(), queue.value_or(-1));
  Json jobs = Json::array();
  for (const StoreEntry &e : CollectStore(queue)) {
    Json job = Json::object();
    job["job"] = e.job;
    job["state"] = StateName(e.state);
    job["state_code"] = e.state;
    job["queue"] = e.queue;
    job["title"] = Text(e.title);
    job["owner"] = Text(e.owner);
    job["name"] = Text(e.name);
    job["size"] = e.size;
    job["print_time"] = OrNull(e.printTime > 0, e.printTime);
    jobs.push_back(std::move(job));
  }
  doc["jobs"] = std::move(jobs);
  return doc;
}

Json QueuesObject(const std::string &root) {
  Json doc = Json::object();
  doc["root"] = Text(root);
  Json list = Json::array();
  for (const int32_t q : ValidQueues()) {
    Json entry = Json::object();
    entry["queue"] = q;
    entry["type"] = QueueTypeName(DYXGetQueueType(q));
    char name[64] = {};
    entry["name"] = DYXGetLPDQueueName(q, name) != nullptr ? Text(FieldText(name, sizeof name))
                                                           : Json(nullptr);
    // Only an answer of exactly 1 counts as yes, the same test PhaseOf makes.
    entry["may_print"] = DYXOkayToPrint(q) == 1;
    // A count here, while "jobs" in the listing and store documents is an array of objects.
    entry["jobs"] = QueueJobs(q).size();
    list.push_back(std::move(entry));
  }
  doc["queues"] = std::move(list);
  return doc;
}

// Writes into the caller's document, replacing members of the same names and leaving others alone.
void AddStatusMembers(Json &doc, const PipelineState &state, const std::vector<int32_t> &jobs) {
  if (state.ripping.Empty()) {
    doc["ripping"] = nullptr;
  } else {
    Json r = Json::object();
    AddPair(r, state.ripping);
    doc["ripping"] = std::move(r);
  }
  Json waiting = Json::array();
  int32_t rank = 0;
  for (const StagePair &p : state.waiting) {
    Json w = Json::object();
    // Ranks start at 1 and follow the order of state.waiting.
    w["rank"] = ++rank;
    AddPair(w, p);
    waiting.push_back(std::move(w));
  }
  doc["waiting"] = std::move(waiting);
  doc["waiting_truncated"] = state.waitingFull;
  Json printing = Json::array();
  for (const auto &[slot, p] : state.printing) {
    Json s = Json::object();
    s["slot"] = slot;
    AddPair(s, p);
    printing.push_back(std::move(s));
  }
  doc["printing"] = std::move(printing);
  // Plain job numbers, not objects.
  doc["jobs"] = jobs;
}

}  // namespace dyxviews
