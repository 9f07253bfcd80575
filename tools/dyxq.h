// dyxq: the operator's command-line tool over the queue manager. It uses only
// the public C interface (dyx/dyx.h, dyx/runtime.h) and links libdyx.so.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/job_info.h"
#include "common/job_views.h"
#include "common/names.h"
#include "common/pipeline_state.h"
#include "common/queue_walk.h"

namespace dyxq {

// What dyxq shares with dyxd: the fields of a job, the pipeline's stage lists,
// the names it prints and the JSON objects (common/).
using dyxviews::FieldText;
using dyxviews::FormatTime;
using dyxviews::Hex32;
using dyxviews::JobInfo;
using dyxviews::Json;
using dyxviews::JsonText;
using dyxviews::kPrintingSlots;
using dyxviews::kWaitingPairs;
using dyxviews::kWalkLimit;
using dyxviews::ModeText;
using dyxviews::PipelineState;
using dyxviews::QueueTypeName;
using dyxviews::StagePair;
using dyxviews::StateName;
using dyxviews::StatusJobs;
using dyxviews::ValidQueues;

inline constexpr int kExitFailure = 1;  // the command could not do its work
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

// Ends the command: main prints "dyxq: <message>" on stderr and exits with `status`.
struct Failure {
  int status;
  std::string message;
};
[[noreturn]] void Fail(const std::string &message);
[[noreturn]] void UsageError(const std::string &message);

// ---- command line (dyxq_cli.cpp) -------------------------------------------

// What an option's value must be; checked when the command line is split,
// before the root is looked at.
enum class ValueKind {
  kNone,    // a flag
  kText,    // any text
  kNumber,  // a whole decimal number
  kQueue,   // a queue number, 0..7
  kTime,    // a print time: seconds of the clock or +SECONDS
};

struct OptionSpec {
  const char *name;              // with its dashes: "--queue"
  ValueKind value = ValueKind::kNone;
  const char *shortName = nullptr;  // "-q", the same option
  bool TakesValue() const { return value != ValueKind::kNone; }
};

// One command's arguments once the global options are taken out.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options that take a value, by long name
  std::set<std::string> flags;                // options that do not

  bool Has(const std::string &flag) const { return flags.count(flag) != 0; }
  std::optional<std::string> Value(const std::string &option) const;
};

// Splits the tokens after the command name by the command's options. An
// unknown option, an option without its value or a value of the wrong kind
// is a usage error naming the option; "--" ends the options. A short option
// takes its value as the next token or glued to it ("-q2").
Args ParseArgs(const std::vector<std::string> &tokens, const std::vector<OptionSpec> &options);

// The whole token as a decimal number, or a usage error naming what it was
// given for: bad number "x" for --wait.
int32_t ParseNumber(const std::string &text, const std::string &what);
// A queue number 0..7 by the same rule; another number is a usage error.
int32_t ParseQueue(const std::string &text, const std::string &what);
std::optional<int32_t> NumberOption(const Args &args, const std::string &option);

// What `dyxq help COMMAND` says below the command's synopsis (dyxq_help.cpp).
const char *CommandHelp(const std::string &name);

// ---- spool root (dyxq_root.cpp) --------------------------------------------

// --root, else $DYX_ROOT, else $XDG_DATA_HOME/dyxq, else ~/.local/share/dyxq;
// made absolute.
std::string ResolveRoot(const std::optional<std::string> &rootOption);
// Points the runtime at the root. Must come before the first library or
// runtime call: the runtime fixes its root at its first use.
void UseRoot(const std::string &root);
// How long a command waits for a root that another process is working on.
inline constexpr int32_t kDefaultRootWait = 10;
// Has the library's start-up wait up to `seconds` for the root, saying once
// on stderr that it waits and for which process; negative seconds are a
// usage error.
void WaitForRoot(int32_t seconds);
// The boot system dictionary's file on the host, under `root`.
std::string SystemDictHostFile(const std::string &root);
bool RootInitialised(const std::string &root);
void RequireInitialisedRoot(const std::string &root);

// Writes the folders and the system dictionary of a new root (after UseRoot).
// `replace` drops every key the runtime loaded from an existing dictionary first.
void LayOutRoot(bool replace);

// The command's root must be an initialised one; checked when the command
// first opens the library (after its arguments are checked).
void RequireRootWhenOpened(const std::string &root);
// Fails unless the root that RequireRootWhenOpened named is initialised.
void CheckRequiredRoot();

// The library started for one command and shut down at its end, so that every
// changed record reaches the record file before the process exits.
class Library {
 public:
  Library();  // CheckRequiredRoot, then DYXInitialize; a failure ends the command
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
};

// "JobNotFound (Job Not Found)" for a result code.
std::string CodeText(int32_t code);

// ---- jobs and queues (dyxq_jobs.cpp) ---------------------------------------

// The jobs of a queue from head to tail.
std::vector<int32_t> QueueJobs(int32_t queue);
void RequireValidQueue(int32_t queue);
// The first valid normal queue, where a print time's alert moves a held job;
// -1 when there is none.
int32_t FirstNormalQueue();

// The job's record, or "no such job N" when it has none or it is unused.
JobInfo ReadJob(int32_t job);
// "Queued in queue 1 (normal), rank 2" or "Ripping, queue 1" (dyxq_commands.cpp).
std::string PlaceText(const JobInfo &info);

// Sets the job's name (what `list` shows) and its document name (dyxq_submit.cpp).
void NameJob(int32_t job, const std::string &name, const std::string &document);

// ---- print times (dyxq_actions.cpp) -----------------------------------------

// A print time as the operator writes it: seconds of the runtime clock, or
// "+SECONDS" from now; with allowNone also "none", which gives 0. Anything
// else is a usage error.
int32_t ParsePrintTime(const std::string &text, bool allowNone);
// "2025-06-01 12:00:00 (1748779200)"
std::string PrintTimeText(int32_t time);

// ---- output (dyxq_output.cpp) ----------------------------------------------

// "queue 2 (normal)"
std::string QueueLabel(int32_t queue);
// Text for the terminal: control characters shown as '?' (dyxviews::TerminalText).
std::string Printable(const std::string &text);
// Copies text into a record field of `size` bytes, cut before the terminator
// without splitting a UTF-8 sequence.
void SetField(char *field, size_t size, const std::string &text);

// A text table: columns padded to their widest cell, the last one left free.
class Table {
 public:
  explicit Table(std::vector<std::string> header, std::vector<bool> rightAligned);
  void Add(std::vector<std::string> row);
  std::string Render(const std::string &indent) const;

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<bool> right_;
};

// ---- listing (dyxq_listing.cpp) --------------------------------------------

// The listing of `list` and of the demo. With skipEmpty, empty queues are
// summed up in one line.
std::string ListingText(const std::vector<int32_t> &queues, bool skipEmpty);

// ---- the job monitor (dyxq_monitor.cpp) ------------------------------------

inline constexpr int32_t kRipAckCode = 18;  // start rip, then acknowledge

// The job monitor task, started in this process as the server's task launcher
// starts it and reset to its empty form. Its state lives in this process only
// and ends with the command. One per process; any failure ends the command.
class Monitor {
 public:
  Monitor();
  Monitor(const Monitor &) = delete;
  Monitor &operator=(const Monitor &) = delete;

  int32_t Task() const { return task_; }
  // Sends one update message and returns once the monitor has handled it.
  void Update(int32_t code, int32_t key, int32_t job);
  // Update code 18: true when the monitor's acknowledgement came.
  bool UpdateAcknowledged(int32_t key, int32_t job);
  PipelineState State() const;

 private:
  void Settle() const;  // returns when every message sent so far is handled
  int32_t task_ = 0;
};

// The ripping slot, the waiting list, the printing table and the "jobs:" line.
std::string StatusText(const PipelineState &state, const std::vector<int32_t> &jobs);
// One line for the demo: "ripping (1, 0); waiting none; printing none".
std::string SlotsLine(const PipelineState &state);

// ---- commands --------------------------------------------------------------

class ServerChannel;

struct Context {
  std::string root;
  // dyxd's control socket when dyxd serves the root: the command's actions
  // and views go there. Decided once, before the command runs.
  std::shared_ptr<ServerChannel> server;
};

int RunInit(const Context &ctx, const Args &args);    // dyxq_init.cpp
int RunSubmit(const Context &ctx, const Args &args);
int RunList(const Context &ctx, const Args &args);    // dyxq_listing.cpp
int RunQueues(const Context &ctx, const Args &args);
int RunShow(const Context &ctx, const Args &args);    // dyxq_commands.cpp
int RunMove(const Context &ctx, const Args &args);
int RunRm(const Context &ctx, const Args &args);
int RunClear(const Context &ctx, const Args &args);
// submit, set, hold, release, reprint, move and rm: dyxq_actions.cpp
int RunSet(const Context &ctx, const Args &args);
int RunHold(const Context &ctx, const Args &args);
int RunRelease(const Context &ctx, const Args &args);
int RunReprint(const Context &ctx, const Args &args);
// The printer's switches, through dyxd only: dyxq_actions.cpp
int RunPause(const Context &ctx, const Args &args);
int RunResume(const Context &ctx, const Args &args);
int RunReject(const Context &ctx, const Args &args);
int RunAccept(const Context &ctx, const Args &args);
int RunExport(const Context &ctx, const Args &args);  // dyxq_transfer.cpp
int RunImport(const Context &ctx, const Args &args);
int RunStatus(const Context &ctx, const Args &args);    // dyxq_monitor.cpp
int RunPipeline(const Context &ctx, const Args &args);  // dyxq_pipeline.cpp
int RunDemo(const Context &ctx, const Args &args);  // dyxq_demo.cpp
int RunDup(const Context &ctx, const Args &args);   // dyxq_dup.cpp
int RunCat(const Context &ctx, const Args &args);

// ---- pre-parse (dyxq_parse.cpp) --------------------------------------------

// Pre-parses sub-file 0 as a receiver does (PostScript, PJL or PDF by its
// first bytes); an operator's name is set again afterwards. DYXParsePDLFile's result.
int32_t PreparseSubFile0(int32_t job, const std::optional<std::string> &name);
int RunParse(const Context &ctx, const Args &args);
// The demo's three jobs of three languages.
void DemoPreparse(void (*step)(const std::string &), void (*detail)(const std::string &));

// An update code by number (1..18) or name, or a usage error (dyxq_pipeline.cpp).
int32_t ParseUpdateCode(const std::string &text);

// ---- dyxd (dyxq_remote.cpp) -------------------------------------------------

// One connection to the dyxd that serves a root: a request object out, its
// answer object back; any failure of the connection ends the command.
class ServerChannel {
 public:
  explicit ServerChannel(int fd) : fd_(fd) {}
  ~ServerChannel();
  ServerChannel(const ServerChannel &) = delete;
  ServerChannel &operator=(const ServerChannel &) = delete;
  Json Ask(const Json &request) const;

 private:
  int fd_;
};

// The channel to the dyxd that serves the root, for a command that dyxd
// answers; nothing when no dyxd serves it or the command is not one of
// them. A command that needs the root itself fails while dyxd serves it.
std::shared_ptr<ServerChannel> ConnectServer(const std::string &root, const std::string &command);
// The views (list, queues, show, status, pipeline) asked of dyxd: the
// command's exit status; nothing for any other command.
std::optional<int> RunViewOnServer(const Context &ctx, const std::string &command,
                                   const Args &args);
// `status --watch`: the status anew every second until interrupted.
inline constexpr int kWatchSeconds = 1;
// Clears the terminal before a frame (a blank line between frames otherwise).
void BeginWatchFrame(bool first);

}  // namespace dyxq
