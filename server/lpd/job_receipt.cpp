// LPD's receive-job command: its subcommands, each file spooled as it comes,
// the job committed once its control file and every data file it prints are in.
#include "server/lpd/job_receipt.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "server/log.h"
#include "server/lpd/lpd_control_file.h"

namespace dyxd {
namespace {

constexpr size_t kMaxLine = 1024;               // a subcommand line
constexpr int64_t kMaxControlFile = 64 * 1024;  // a control file is a few lines
constexpr int32_t kLpdSource = 5;
const std::string kAck(1, '\0');
const std::string kNak(1, '\1');

enum : char { kAbortJob = 1, kControlFile = 2, kDataFile = 3 };

// "count SP name": nothing when malformed.
std::optional<std::pair<int64_t, std::string>> CountAndName(const std::string &text) {
  const size_t space = text.find(' ');
  if (space == std::string::npos || space == 0 || space > 18) return std::nullopt;
  int64_t count = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + space, count, 10);
  if (ec != std::errc() || end != text.data() + space || count < 0) return std::nullopt;
  return std::make_pair(count, text.substr(space + 1));
}

// What a control file tells of its job, and where it came from.
JobFields FieldsOf(const ControlFile &control, const std::string &peerAddress) {
  JobFields fields;
  fields.name = control.jobName;
  fields.document = control.sourceName;
  fields.host = control.host;
  fields.user = control.user;
  fields.bannerUser = control.bannerUser;
  fields.peerAddress = peerAddress;
  return fields;
}

// One Receive job command: the job being built and what it has received.
class JobReceipt {
 public:
  JobReceipt(Connection &conn, const LpdContext &ctx, std::string who, std::string peerAddress,
             std::string queueName, int32_t queue)
      : conn_(conn),
        ctx_(ctx),
        who_(std::move(who)),
        peerAddress_(std::move(peerAddress)),
        queueName_(std::move(queueName)),
        queue_(queue) {}

  void Run();

 private:
  bool NextSubcommand(char &code, int64_t &count, std::string &name);
  bool Refuse(const std::string &why);  // logs, answers no; the job goes
  bool Drop(const std::string &why);    // logs; the job goes
  std::string JobLabel() const {
    return job_ ? "job " + std::to_string(job_->Job()) : std::string("job");
  }
  bool EnsureJob();
  bool ControlFileCommand(int64_t count, const std::string &name);
  bool DataFileCommand(int64_t count, const std::string &name);
  bool ReadTerminator();
  bool Acknowledge();  // the file is in; the job, when complete, is queued first
  bool CommitIfComplete();
  void Reset() {
    job_.reset();
    slots_.clear();
    control_.reset();
    nextSlot_ = 0;
  }

  Connection &conn_;
  const LpdContext &ctx_;
  std::string who_, peerAddress_, queueName_;
  int32_t queue_;
  std::unique_ptr<IncomingJob> job_;
  std::map<std::string, int32_t> slots_;  // data file name -> its slot
  std::optional<ControlFile> control_;
  int32_t nextSlot_ = 0;
};

bool JobReceipt::Refuse(const std::string &why) {
  conn_.Send(kNak);
  return Drop(why);
}

bool JobReceipt::Drop(const std::string &why) {
  Log(who_ + ": " + JobLabel() + " for queue " + queueName_ + " dropped: " + why +
      (job_ ? "; nothing kept" : ""));
  Reset();
  return false;
}

bool JobReceipt::EnsureJob() {
  if (job_) return true;
  job_ = std::make_unique<IncomingJob>(queue_, kLpdSource, ctx_.space);
  if (!job_->Ok()) return Refuse(job_->Error());
  return true;
}

bool JobReceipt::ReadTerminator() {
  char zero = 1;
  const ReadResult r = conn_.Exact(&zero, 1);
  if (r != ReadResult::Ok) return Drop(ReadResultText(r));
  if (zero != '\0') return Refuse("a file did not end with its zero byte");
  return true;
}

// The answer to a file comes once the job it completes is queued, so a
// client that is told yes has its job, and one whose job is refused hears so.
bool JobReceipt::Acknowledge() {
  if (!CommitIfComplete()) return false;
  return conn_.Send(kAck) || Drop("cannot answer");
}

bool JobReceipt::ControlFileCommand(int64_t count, const std::string &name) {
  if (!ValidJobFileName(name, 'c')) return Refuse("bad control file name \"" + name + "\"");
  if (count > kMaxControlFile) return Refuse("control file of " + std::to_string(count) + " bytes");
  if (control_) return Refuse("a second control file");
  if (!EnsureJob()) return false;
  if (!conn_.Send(kAck)) return Drop("cannot answer");
  std::string text(static_cast<size_t>(count), '\0');
  if (const ReadResult r = conn_.Exact(text.data(), text.size()); r != ReadResult::Ok)
    return Drop(ReadResultText(r));
  if (!ReadTerminator()) return false;
  std::string error;
  control_ = ParseControlFile(text, error);
  if (!control_) return Refuse("malformed control file: " + error);
  return Acknowledge();
}

bool JobReceipt::DataFileCommand(int64_t count, const std::string &name) {
  if (!ValidJobFileName(name, 'd')) return Refuse("bad data file name \"" + name + "\"");
  if (slots_.count(name) != 0) return Refuse("data file " + name + " sent twice");
  if (!EnsureJob()) return false;
  if (!ctx_.space.Allows(count))
    return Refuse("the job is larger than the free space of the spool disk (" +
                  std::to_string(count) + " bytes announced)");
  const int32_t slot = nextSlot_++;
  if (!job_->BeginFile(slot)) return Refuse(job_->Error());
  if (!conn_.Send(kAck)) return Drop("cannot answer");
  std::vector<char> buffer(64 * 1024);
  int64_t left = count;
  while (left > 0) {
    size_t got = 0;
    const ReadResult r =
        conn_.Some(buffer.data(), static_cast<size_t>(std::min<int64_t>(left, buffer.size())), got);
    if (r != ReadResult::Ok)
      return Drop(std::string(ReadResultText(r)) + " in data file " + name + " after " +
                  std::to_string(count - left) + " of " + std::to_string(count) + " bytes");
    if (!job_->Write(buffer.data(), got)) return Drop(job_->Error());
    left -= static_cast<int64_t>(got);
  }
  if (!job_->EndFile()) return Drop(job_->Error());
  slots_[name] = slot;
  if (!ReadTerminator()) return false;
  return Acknowledge();
}

// A job is complete once its control file and every data file it prints are in.
bool JobReceipt::CommitIfComplete() {
  if (!control_) return true;
  std::vector<int32_t> order;
  for (const std::string &file : control_->printed) {
    const auto it = slots_.find(file);
    if (it == slots_.end()) return true;
    // A file printed twice (copies) is spooled once.
    if (std::find(order.begin(), order.end(), it->second) == order.end())
      order.push_back(it->second);
  }
  const JobFields fields = FieldsOf(*control_, peerAddress_);
  if (!job_->Commit(order, fields)) return Refuse(job_->Error());
  Log(who_ + ": job " + std::to_string(job_->Job()) + " queued in queue " + std::to_string(queue_) +
      " (" + queueName_ + "), " + std::to_string(order.size()) +
      (order.size() == 1 ? " file, " : " files, ") + std::to_string(job_->Bytes()) +
      " bytes, user " + (fields.user.empty() ? "-" : fields.user));
  Reset();
  return true;
}

// One subcommand line, read and checked: what it asks, or false once the
// receipt is over (the connection ended, or the line was refused).
bool JobReceipt::NextSubcommand(char &code, int64_t &count, std::string &name) {
  std::string line;
  const ReadResult r = conn_.Line(line, kMaxLine);
  if (r == ReadResult::End) {
    if (job_) Drop("the connection ended before the job was complete");
    return false;
  }
  if (r != ReadResult::Ok) {
    if (r == ReadResult::TooLong) conn_.Send(kNak);
    return Drop(std::string(ReadResultText(r)) + " in a subcommand");
  }
  if (line.empty()) return Refuse("empty subcommand");
  code = line[0];
  if (code == kAbortJob) return true;
  if (code != kControlFile && code != kDataFile)
    return Refuse("unknown subcommand " + std::to_string(static_cast<unsigned char>(code)));
  const auto operand = CountAndName(line.substr(1));
  if (!operand) return Refuse("malformed subcommand");
  count = operand->first;
  name = operand->second;
  return true;
}

// The receipt's steps: yes to the command, then each subcommand in turn until
// the client ends the connection or a step refuses.
void JobReceipt::Run() {
  if (!conn_.Send(kAck)) return;
  char code = 0;
  int64_t count = 0;
  std::string name;
  while (NextSubcommand(code, count, name)) {
    if (code == kAbortJob) {
      if (job_) Log(who_ + ": " + JobLabel() + " aborted by the client; nothing kept");
      Reset();
      continue;
    }
    const bool ok =
        code == kControlFile ? ControlFileCommand(count, name) : DataFileCommand(count, name);
    if (!ok) return;
  }
}
}  // namespace

void ReceiveJob(Connection &conn, const LpdContext &ctx, const std::string &who,
                const std::string &peerAddress, const std::string &queueName, int32_t queue) {
  JobReceipt(conn, ctx, who, peerAddress, queueName, queue).Run();
}

}  // namespace dyxd
