// dyxq: the operator's command-line tool over the queue manager. It uses only
// the public C interface (dyx/dyx.h, dyx/runtime.h) and links libdyx.so.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dyxq {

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

struct OptionSpec {
  const char *name;  // with its dashes: "--queue"
  bool takesValue;
};

// One command's arguments once the global options are taken out.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options that take a value
  std::set<std::string> flags;                // options that do not

  bool Has(const std::string &flag) const { return flags.count(flag) != 0; }
  std::optional<std::string> Value(const std::string &option) const;
};

// Splits the tokens after the command name by the command's options. An
// unknown option or an option without its value is a usage error; "--" ends
// the options.
Args ParseArgs(const std::vector<std::string> &tokens, const std::vector<OptionSpec> &options);

// The whole token as a decimal number, or a usage error: bad number "x".
int32_t ParseNumber(const std::string &text);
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

// The library started for one command and shut down at its end, so that every
// changed record reaches the record file before the process exits.
class Library {
 public:
  Library();  // DYXInitialize; a failure ends the command
  ~Library();
  Library(const Library &) = delete;
  Library &operator=(const Library &) = delete;
};

// "JobNotFound (Job Not Found)" for a result code.
std::string CodeText(int32_t code);

// ---- jobs and queues (dyxq_jobs.cpp) ---------------------------------------

inline constexpr int kWalkLimit = 10000;  // a list longer than this is taken as a cycle

// The jobs of a queue from head to tail.
std::vector<int32_t> QueueJobs(int32_t queue);
// The valid queues, in order.
std::vector<int32_t> ValidQueues();
void RequireValidQueue(int32_t queue);
// The first valid normal queue, where a print time's alert moves a held job;
// -1 when there is none.
int32_t FirstNormalQueue();

// What listing and show need of a job, read from its record.
struct JobInfo {
  int32_t job = -1;
  int32_t queue = -1;
  int32_t rank = 0;  // 1-based place in its queue; 0 when not queued
  int32_t state = 0;
  std::string name;
  std::string document;
  int32_t source = 0;
  int32_t fileCount = 0;
  int64_t size = 0;
  int32_t arrived = 0;
  uint32_t attributes = 0;
  int32_t realJob = -1;
  int32_t pointers = 0;
  std::string subFile0;
  int32_t printTime = 0;  // runtime clock seconds; 0 when none
  int32_t alertId = -1;   // the scheduler's alert for the print time; -1 when none
  // The other fields that `dyxq set` changes.
  std::string cust1, cust2, ticket, lpdhost, cust5, cust6, device, error;
  int32_t pages = 0;
  int32_t mode = 0;
};

// The job's record, or "no such job N" when it has none or it is unused.
JobInfo ReadJob(int32_t job);
// "Queued in queue 1 (normal), rank 2" or "Ripping, queue 1" (dyxq_commands.cpp).
std::string PlaceText(const JobInfo &info);

// Sets the job's name (what `list` shows) and its document name (dyxq_submit.cpp).
void NameJob(int32_t job, const std::string &name, const std::string &document);

// ---- print times (dyxq_set.cpp) ---------------------------------------------

// A print time as the operator writes it: seconds of the runtime clock, or
// "+SECONDS" from now; with allowNone also "none", which gives 0. Anything
// else is a usage error.
int32_t ParsePrintTime(const std::string &text, bool allowNone);
// Gives the job its print time and arms the scheduler's alert for it; 0 takes
// both away. A server without the scheduling feature ends the command.
void SchedulePrintTime(int32_t job, int32_t time);
// "2025-06-01 12:00:00 (1748779200)"
std::string PrintTimeText(int32_t time);
// An output mode with its name when it has one: "1 (fax)", "6".
std::string ModeText(int32_t mode);

// ---- output (dyxq_output.cpp) ----------------------------------------------

const char *StateName(int32_t state);
const char *QueueTypeName(int32_t type);
// "queue 2 (normal)"
std::string QueueLabel(int32_t queue);
// A NUL-terminated text field of the record, bounded by its size.
std::string FieldText(const char *field, size_t size);
// Text for the terminal: control characters shown as '?'.
std::string Printable(const std::string &text);
// Copies text into a record field of `size` bytes, cut before the terminator
// without splitting a UTF-8 sequence.
void SetField(char *field, size_t size, const std::string &text);
std::string FormatTime(int32_t t);
std::string Hex32(uint32_t value);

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

// A JSON document written as it is built, indented two spaces per level.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(const std::string &key);
  void String(const std::string &value);
  void Number(int64_t value);
  void Bool(bool value);
  void Null();
  // A key and its value; with OrNull, null unless `present`.
  void Member(const std::string &key, int64_t value);
  void Member(const std::string &key, const std::string &value);
  void MemberOrNull(const std::string &key, bool present, int64_t value);
  void MemberOrNull(const std::string &key, bool present, const std::string &value);
  // The document, ending in a line feed.
  std::string Text() const { return out_ + "\n"; }

 private:
  void BeforeValue();
  void Close(char bracket);
  std::string out_;
  std::vector<bool> hasItems_;  // per open level: has it an item yet
  bool afterKey_ = false;
};
std::string JsonQuote(const std::string &text);

// ---- listing (dyxq_listing.cpp) --------------------------------------------

// The listing of `list` and of the demo. With skipEmpty, empty queues are
// summed up in one line.
std::string ListingText(const std::vector<int32_t> &queues, bool skipEmpty);

// ---- the job monitor (dyxq_monitor.cpp) ------------------------------------

// A (tracking key, job) pair of the monitor's stage lists; -1 means none.
struct StagePair {
  int32_t key = -1;
  int32_t job = -1;
  bool Empty() const { return key == -1 && job == -1; }
};

// What the monitor's stage lists hold, as the status queries read them.
struct PipelineState {
  StagePair ripping;
  std::vector<StagePair> waiting;                      // the used entries of the first 32
  bool waitingFull = false;                            // all 32 given: there may be more
  std::vector<std::pair<int32_t, StagePair>> printing;  // (slot, pair) of the slots in use
};

inline constexpr int32_t kPrintingSlots = 16;
inline constexpr int32_t kWaitingPairs = 32;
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

// The job numbers of a status walk (DYXGetNextValidJobId from -1), in order.
std::vector<int32_t> StatusJobs();
// The ripping slot, the waiting list, the printing table and the "jobs:" line.
std::string StatusText(const PipelineState &state, const std::vector<int32_t> &jobs);
// The same as members of the JSON object being written.
void StatusJsonMembers(JsonWriter &json, const PipelineState &state,
                       const std::vector<int32_t> &jobs);
// One line for the demo: "ripping (1, 0); waiting none; printing none".
std::string SlotsLine(const PipelineState &state);

// ---- commands --------------------------------------------------------------

struct Context {
  std::string root;
};

int RunInit(const Context &ctx, const Args &args);    // dyxq_init.cpp
int RunSubmit(const Context &ctx, const Args &args);  // dyxq_submit.cpp
int RunList(const Context &ctx, const Args &args);    // dyxq_listing.cpp
int RunShow(const Context &ctx, const Args &args);    // dyxq_commands.cpp
int RunMove(const Context &ctx, const Args &args);
int RunRm(const Context &ctx, const Args &args);
int RunClear(const Context &ctx, const Args &args);
int RunSet(const Context &ctx, const Args &args);     // dyxq_set.cpp
int RunHold(const Context &ctx, const Args &args);    // dyxq_hold.cpp
int RunRelease(const Context &ctx, const Args &args);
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
// The page count and the pre-parse dictionary, for show.
std::string PreparseShowText(int32_t job);
void PreparseShowMembers(JsonWriter &json, int32_t job);
// The demo's three jobs of three languages.
void DemoPreparse(void (*step)(const std::string &), void (*detail)(const std::string &));

}  // namespace dyxq
