// The jobs as IPP shows them: every job of the store (however it came in)
// and the ended jobs of the history, each under its IPP id, with the
// attributes copied into a response as requested-attributes asks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/job_info.h"
#include "common/job_phase.h"
#include "server/ipp/ipp_call.h"

namespace dyxd::ipp {

struct JobView {
  int32_t id = 0;
  int32_t number = -1;  // the store's job number; -1 for a job of the history
  int32_t queue = -1;
  dyxviews::JobPhase phase;
  // As IPP answers them (job-name, job-originating-user-name).
  std::string name, owner;
  // As every front end shows the job: its title and who sent it.
  std::string title, sentBy;
  // Where it was printed: the output file's name, or "command"; empty when
  // it was not printed.
  std::string output;
  int32_t arrived = 0;  // the record's arrival stamp: tells a number's jobs apart
  int64_t size = 0;
  int32_t pages = 0;
  int copies = 0;  // the pre-parse copy count; 0 when none
  std::vector<std::pair<std::string, std::string>> templates;  // job-priority, sides, ...
  int64_t created = 0;                                         // Unix time
  int64_t processing = 0, ended = 0;                           // Unix time; 0 when not known
};

// A job's view from its record, `id` its IPP id.
JobView ViewOfRecord(const PrintPipeline &pipeline, const dyxviews::JobInfo &info, int32_t id);
// The live job a number names, under its id (given one when it has none).
std::optional<JobView> LiveJob(Call &call, int32_t number);
// A live job's record and its id (0, and the record unusable, when it is not
// there or went while it was read).
int32_t ReadWithId(JobIds &ids, int32_t number, dyxviews::JobInfo &info);
// Every live job of the store, by id.
std::vector<JobView> LiveJobs(Call &call);
// The job an id names, live or in the history.
std::optional<JobView> JobById(Call &call, int32_t id);
// The job a request targets: job-uri, or printer-uri with job-id. Sets the
// status and gives nothing when there is none.
std::optional<JobView> TargetJob(Call &call);

// The job's attributes into the response's job group, as `wanted` asks.
void AddJobAttributes(Call &call, const JobView &job, const Requested &wanted);
// Checks what a request with a job or a document asks for (attributes,
// document-format, compression) and notes the job's fields; false with the
// status set when it cannot be honoured.
bool CheckJobRequest(Call &call, Compression *compression);
// The paper a media or media-col attribute names, as a pre-parse key and
// value ("*PageSize" and the printer's paper, or "*CustomPageSize" and the
// size in points); nothing for a size it does not name.
std::optional<std::pair<std::string, std::string>> PaperOf(ipp_attribute_t *a);
// Keeps the template attributes the client gave with the job in its
// pre-parse file, over what the data said: copies as the key the library
// reads for the copy count, the paper as the pre-parser names one, and
// job-priority, sides and print-color-mode under their own names.
void KeepTemplate(Call &call, int32_t number);
// What a job sent over IPP gets before it joins its queue, inside the group
// commit that its answer waits for: its template and its id.
void BeforeQueue(Call &call, int32_t number);
// The new job's status, as RFC 8011 answers a job-creating request.
void AddJobStatus(Call &call, int32_t number);

// Unix time from the runtime clock's seconds.
int64_t UnixTime(int32_t runtimeSeconds);

}  // namespace dyxd::ipp
