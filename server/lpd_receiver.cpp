// An LPD connection: its one command, and the receive-job subcommands.
#include "server/lpd_receiver.h"

#include <charconv>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "server/log.h"
#include "server/lpd_control_file.h"

namespace dyxd {
namespace {

// Serves one LPD connection: it reads a single command line, picks the action by its first byte
// and takes the words after it as queue name and operands. A receive-job command hands the
// connection to a JobReceipt, which reads subcommands in a loop, spools data files and parses the
// control file, in whichever order they come. Once the control file and the files it prints are
// in, the job is queued and the receipt is emptied for the next one. A refused or failed step
// discards the unfinished job and ends the connection.
constexpr size_t kMaxLine = 1024;               // a command or subcommand line
constexpr int64_t kMaxControlFile = 64 * 1024;  // a control file is a few lines
constexpr int32_t kLpdSource = 5;
// Built by count and character, because a string made from the literal "\0" would be empty and
// nothing would be sent.
const std::string kAck(1, '\0');
const std::string kNak(1, '\1');

// These are raw byte values, not digits. The two sets overlap, so a byte has meaning only by its
// place: 2 opens a receive job as a command, but announces a control file as a subcommand.
enum : char { kPrintWaiting = 1, kReceiveJob = 2, kShortState = 3, kLongState = 4, kRemove = 5 };
enum : char { kAbortJob = 1, kControlFile = 2, kDataFile = 3 };

// "count SP name": nothing when malformed.
std::optional<std::pair<int64_t, std::string>> CountAndName(const std::string &text) {
  const size_t space = text.find(' ');
  // The count may have 1 to 18 characters, which always fits 64 bits. All text after the first
  // space is the name: "2048 dfA001ws" gives 2048 and "dfA001ws". A further space stays in the
  // name, and ValidJobFileName then rejects it.
  if (space == std::string::npos || space == 0 || space > 18) return std::nullopt;
  int64_t count = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + space, count, 10);
  if (ec != std::errc() || end != text.data() + space || count < 0) return std::nullopt;
  return std::make_pair(count, text.substr(space + 1));
}

// One Receive job command: the job being built and what it has received.
class JobReceipt {
 public:
  // The connection and the context are held by reference, so both must outlive the receipt.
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
  // Slots restart at 0 with each job, so a second job on the same connection numbers its files
  // afresh.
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

// For failures the client should hear about. Like Drop it returns false every time, so a caller
// can refuse and leave in one statement, and Run then ends.
bool JobReceipt::Refuse(const std::string &why) {
  conn_.Send(kNak);
  return Drop(why);
}

// The log line comes before Reset because the label, and sometimes the reason, are read from job_.
bool JobReceipt::Drop(const std::string &why) {
  Log(who_ + ": " + JobLabel() + " for queue " + queueName_ + " dropped: " + why +
      (job_ ? "; nothing kept" : ""));
  Reset();
  return false;
}

// The job is made at the first file whose name passes the checks, so a connection that sends none
// never creates one.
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
  // The closing zero is not part of the announced count. If a client announces 100 bytes and sends
  // 120, the 101st is read here, and unless it is zero the job is refused.
  if (zero != '\0') return Refuse("a file did not end with its zero byte");
  return true;
}

// The answer to a file comes once the job it completes is queued, so a
// client that is told yes has its job, and one whose job is refused hears so.
bool JobReceipt::Acknowledge() {
  // False means the commit was already refused and logged, so no second answer may follow.
  if (!CommitIfComplete()) return false;
  // If this send fails just after a commit, the job stays queued: the receipt is already empty, so
  // Drop has nothing to discard.
  return conn_.Send(kAck) || Drop("cannot answer");
}

bool JobReceipt::ControlFileCommand(int64_t count, const std::string &name) {
  if (!ValidJobFileName(name, 'c')) return Refuse("bad control file name \"" + name + "\"");
  // The limit is checked before the text is allocated at the announced size: 65536 bytes are
  // accepted, 65537 refused.
  if (count > kMaxControlFile) return Refuse("control file of " + std::to_string(count) + " bytes");
  if (control_) return Refuse("a second control file");
  if (!EnsureJob()) return false;
  // This yes invites the client to send the bytes, so the checks on name, size and duplicates have
  // to come before it.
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
  // Names need to be unique within one job only, since Reset clears the map.
  if (slots_.count(name) != 0) return Refuse("data file " + name + " sent twice");
  if (!EnsureJob()) return false;
  if (!ctx_.space.Allows(count))
    return Refuse("the job is larger than the free space of the spool disk (" +
                  std::to_string(count) + " bytes announced)");
  // Slots follow the order of arrival. The order of printing is worked out later, from the control
  // file.
  const int32_t slot = nextSlot_++;
  if (!job_->BeginFile(slot)) return Refuse(job_->Error());
  if (!conn_.Send(kAck)) return Drop("cannot answer");
  std::vector<char> buffer(64 * 1024);
  int64_t left = count;
  while (left > 0) {
    size_t got = 0;
    // Never asks for more than is left, so the closing zero and the next subcommand stay unread.
    // For 70000 bytes the first read takes at most 65536, and if it is full the next asks for
    // 4464.
    const ReadResult r =
        conn_.Some(buffer.data(), static_cast<size_t>(std::min<int64_t>(left, buffer.size())), got);
    if (r != ReadResult::Ok)
      return Drop(std::string(ReadResultText(r)) + " in data file " + name + " after " +
                  std::to_string(count - left) + " of " + std::to_string(count) + " bytes");
    if (!job_->Write(buffer.data(), got)) return Drop(job_->Error());
    left -= static_cast<int64_t>(got);
  }
  if (!job_->EndFile()) return Drop(job_->Error());
  // The name is entered only after the file has been closed without error, as CommitIfComplete
  // takes a name found here for a whole file.
  slots_[name] = slot;
  if (!ReadTerminator()) return false;
  return Acknowledge();
}

// A job is complete once its control file and every data file it prints are in.
bool JobReceipt::CommitIfComplete() {
  // True means that nothing failed, not that the job was queued: a job still waiting for files
  // also returns true and gets its yes.
  if (!control_) return true;
  std::vector<int32_t> order;
  // The order comes from the print lines. If dfB arrived first (slot 0) and dfA second (slot 1),
  // the lines dfA, dfB, dfA give slots 1, 0.
  for (const std::string &file : control_->printed) {
    const auto it = slots_.find(file);
    if (it == slots_.end()) return true;
    // A file printed twice (copies) is spooled once.
    if (std::find(order.begin(), order.end(), it->second) == order.end())
      order.push_back(it->second);
  }
  JobFields fields;
  fields.name = control_->jobName;
  fields.document = control_->sourceName;
  fields.host = control_->host;
  fields.user = control_->user;
  fields.bannerUser = control_->bannerUser;
  fields.peerAddress = peerAddress_;
  if (!job_->Commit(order, fields)) return Refuse(job_->Error());
  Log(who_ + ": job " + std::to_string(job_->Job()) + " queued in queue " + std::to_string(queue_) +
      " (" + queueName_ + "), " + std::to_string(order.size()) +
      (order.size() == 1 ? " file, " : " files, ") + std::to_string(job_->Bytes()) +
      " bytes, user " + (fields.user.empty() ? "-" : fields.user));
  Reset();
  return true;
}

void JobReceipt::Run() {
  // This first yes accepts the receive-job command itself; the client's subcommands follow it.
  if (!conn_.Send(kAck)) return;
  for (;;) {
    std::string line;
    const ReadResult r = conn_.Line(line, kMaxLine);
    // Closing between jobs is the normal end and is not logged; closing with a job begun discards
    // that job.
    if (r == ReadResult::End) {
      if (job_) Drop("the connection ended before the job was complete");
      return;
    }
    if (r != ReadResult::Ok) {
      if (r == ReadResult::TooLong) conn_.Send(kNak);
      Drop(std::string(ReadResultText(r)) + " in a subcommand");
      return;
    }
    if (line.empty()) {
      Refuse("empty subcommand");
      return;
    }
    const char code = line[0];
    // An abort gets no answer and leaves the connection open, so the client may start another job.
    if (code == kAbortJob) {
      if (job_) Log(who_ + ": " + JobLabel() + " aborted by the client; nothing kept");
      Reset();
      continue;
    }
    if (code != kControlFile && code != kDataFile) {
      Refuse("unknown subcommand " + std::to_string(static_cast<unsigned char>(code)));
      return;
    }
    const auto operand = CountAndName(line.substr(1));
    if (!operand) {
      Refuse("malformed subcommand");
      return;
    }
    const bool ok = code == kControlFile ? ControlFileCommand(operand->first, operand->second)
                                         : DataFileCommand(operand->first, operand->second);
    // The handler has already logged the failure, and answered it where an answer was due.
    if (!ok) return;
  }
}

}  // namespace

std::optional<int32_t> LpdQueue(const Settings &settings, const std::string &name) {
  const auto it = settings.lpdQueues.find(name);
  if (it == settings.lpdQueues.end()) return std::nullopt;
  return it->second;
}

// A run of blanks counts as one separator, so no word is empty: " lp  root 12" gives "lp", "root",
// "12". Given the whole text after the command byte, the first word is the queue name.
std::vector<std::string> Operands(const std::string &text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    const size_t end = text.find_first_of(" \t", start);
    words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    at = end == std::string::npos ? text.size() : end;
  }
  return words;
}

void ServeLpdConnection(int fd, const std::string &peer, const std::string &peerAddress,
                        const LpdContext &ctx) {
  Connection conn(fd, ctx.settings.readTimeoutSeconds);
  const std::string who = "lpd " + peer;
  std::string line;
  const ReadResult r = conn.Line(line, kMaxLine);
  if (r != ReadResult::Ok) {
    if (r == ReadResult::TooLong) conn.Send(kNak);
    // A client that connects and leaves without a command is not logged.
    if (r != ReadResult::End) Log(who + ": no command: " + ReadResultText(r));
    return;
  }
  if (line.empty()) {
    Log(who + ": empty command");
    return;
  }
  const char command = line[0];
  const std::vector<std::string> words = Operands(line.substr(1));
  // Every command needs a queue name, which also makes words[0] valid below.
  if (words.empty()) {
    conn.Send(kNak);
    Log(who + ": command " + std::to_string(static_cast<unsigned char>(command)) +
        " without a queue name");
    return;
  }
  const std::string &queueName = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  switch (command) {
    case kPrintWaiting:
      // The name is not looked up and no answer is sent: waking the worker makes it look at all
      // queues.
      ctx.pipeline.Wake();
      return;
    case kReceiveJob: {
      const std::optional<int32_t> queue = LpdQueue(ctx.settings, queueName);
      if (!queue) {
        conn.Send(kNak);
        Log(who + ": receive job for unknown queue \"" + queueName + "\" refused");
        return;
      }
      JobReceipt(conn, ctx, who, peerAddress, queueName, *queue).Run();
      return;
    }
    case kShortState:
    case kLongState:
      SendQueueState(conn, ctx, queueName, rest, command == kLongState);
      return;
    case kRemove:
      if (rest.empty()) {
        Log(who + ": remove jobs without an agent refused");
        return;
      }
      // The first word after the queue is the agent and the rest is the list: "lp ann 12 13" asks,
      // as ann, to remove jobs 12 and 13 from lp.
      RemoveJobs(conn, ctx, peer, peerAddress, queueName, rest[0],
                 std::vector<std::string>(rest.begin() + 1, rest.end()));
      return;
    default:
      conn.Send(kNak);
      Log(who + ": unknown command " + std::to_string(static_cast<unsigned char>(command)));
  }
}

}  // namespace dyxd
