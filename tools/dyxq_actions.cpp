// dyxq's job actions: submit, set, hold, release, move, rm and reprint, and
// the printer's switches: pause, resume, reject and accept. The
// command line becomes one typed request; the shared action code runs it,
// here on the root itself or in the dyxd that serves the root; the result is
// printed the same either way.
#include <unistd.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/action_requests.h"
#include "dyx/dyx.h"
#include "tools/dyxq.h"

namespace fs = std::filesystem;

namespace dyxq {
namespace {

using dyxactions::ActionRequest;
using dyxactions::Result;

constexpr int32_t kLastPosition = 9999;
constexpr size_t kMaxSubFiles = 1000;

// Where the actions of one command run: dyxd when it serves the root, else
// this process with the library started once for the command.
class Actions {
 public:
  explicit Actions(const Context &ctx) : ctx_(ctx) {
    if (!ctx.server) library_.emplace();
  }
  Result Do(const ActionRequest &request) {
    if (ctx_.server) return dyxactions::ResultOf(ctx_.server->Ask(dyxactions::RequestObject(request)));
    return dyxactions::Perform(host_, dyxactions::Asker{"uid " + std::to_string(getuid())}, request);
  }

 private:
  const Context &ctx_;
  std::optional<Library> library_;
  dyxactions::LocalHost host_;
};

// Text for the terminal, its line feeds kept.
std::string PrintableLines(const std::string &text) {
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t end = text.find('\n', at);
    out += Printable(text.substr(at, end - at));
    if (end == std::string::npos) return out;
    out += '\n';
    at = end + 1;
  }
}

// Prints the result as the command's own: 0 when it was done, else 1.
int Report(const Result &r) {
  if (r.Ok()) {
    if (!r.message.empty()) std::printf("%s\n", PrintableLines(r.message).c_str());
    if (!r.warning.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "dyxq: %s\n", r.warning.c_str());
    }
    return 0;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "dyxq: %s\n", r.message.c_str());
  return kExitFailure;
}

ActionRequest OnJob(const char *action, const Args &args) {
  ActionRequest r;
  r.action = action;
  r.job = ParseNumber(args.positional[0], "JOB");
  return r;
}

// An action that takes the job alone.
int RunOnJob(const Context &ctx, const char *action, const Args &args) {
  const ActionRequest r = OnJob(action, args);
  Actions actions(ctx);
  return Report(actions.Do(r));
}

// Fails unless the operator's file can be read. Pipes and devices are fine
// ("dyxq submit /dev/stdin"); directories are not.
void RequireReadable(const std::string &file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec) Fail("cannot read " + file + ": " + ec.message());
  if (fs::is_directory(status)) Fail("cannot read " + file + ": a directory");
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail("cannot read " + file + ": " + std::strerror(errno));
}

// Standard input kept in a file of its own for the time of the command, as
// the submit action reads files: under the root's temporary folder, where
// the dyxd that serves the root reads it too, else under $TMPDIR. The file
// and its folder are removed when the command ends, however it ends.
class StandardInputFile {
 public:
  explicit StandardInputFile(const std::string &root) {
    std::error_code ec;
    fs::path base = fs::path(root) / "scsi0" / "tmp";
    if (!fs::is_directory(base, ec)) base = fs::temp_directory_path(ec);
    if (ec) Fail("no folder for standard input's data: " + ec.message());
    std::string folder = (base / "dyxq-stdin.XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
      Fail("cannot make a folder for standard input's data in " + base.string() + ": " +
           std::strerror(errno));
    folder_ = folder;
    // Its name is what the job is called when its data names nothing.
    path_ = folder_ + "/stdin";
    Copy();
  }
  ~StandardInputFile() {
    std::error_code ec;
    fs::remove(path_, ec);
    fs::remove(folder_, ec);
  }
  StandardInputFile(const StandardInputFile &) = delete;
  StandardInputFile &operator=(const StandardInputFile &) = delete;
  const std::string &Path() const { return path_; }

 private:
  void Copy() const {
    std::FILE *out = std::fopen(path_.c_str(), "wbx");
    if (out == nullptr) Fail("cannot write " + path_ + ": " + std::strerror(errno));
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0)
      if (std::fwrite(buffer.data(), 1, n, out) != n) {
        ok = false;
        break;
      }
    const bool readFailed = std::ferror(stdin) != 0;
    if (std::fclose(out) != 0) ok = false;
    if (readFailed) Fail("cannot read standard input");
    if (!ok) Fail("cannot write standard input's data to " + path_);
  }

  std::string folder_, path_;
};

}  // namespace

int32_t ParsePrintTime(const std::string &text, bool allowNone) {
  const std::optional<int32_t> time = dyxactions::ParsePrintTime(text, allowNone);
  if (!time)
    UsageError("bad time \"" + text + "\" (seconds of the clock, +SECONDS from now" +
               (allowNone ? std::string(", or none)") : std::string(")")));
  return *time;
}

std::string PrintTimeText(int32_t time) {
  return FormatTime(time) + " (" + std::to_string(time) + ")";
}

int RunSubmit(const Context &ctx, const Args &args) {
  ActionRequest r;
  r.action = "submit";
  if (args.positional.size() > kMaxSubFiles)
    Fail("too many files: a job holds at most " + std::to_string(kMaxSubFiles) + " sub-files");
  // No file, or "-", is standard input (once), as lp and lpr have it.
  std::vector<std::string> files = args.positional;
  if (files.empty()) files.push_back("-");
  if (std::count(files.begin(), files.end(), "-") > 1)
    UsageError("standard input (-) can be given once");
  std::optional<StandardInputFile> input;
  // Absolute, so that dyxd (of the same user) reads the same files.
  for (std::string &file : files) {
    if (file == "-") {
      CheckRequiredRoot();  // before anything is read from standard input
      input.emplace(ctx.root);
      file = input->Path();
    }
    RequireReadable(file);
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    r.submit.files.push_back(ec ? file : absolute.string());
  }
  r.submit.queue = NumberOption(args, "--queue");
  r.submit.source = NumberOption(args, "--source").value_or(r.submit.source);
  r.submit.name = args.Value("--name");
  r.submit.title = args.Value("--title");
  if (const auto at = args.Value("--at")) r.submit.printTime = ParsePrintTime(*at, false);
  r.submit.preparse = !args.Has("--no-parse");
  Actions actions(ctx);
  return Report(actions.Do(r));
}

int RunSet(const Context &ctx, const Args &args) {
  ActionRequest r = OnJob("set", args);
  r.field = args.positional[1];
  r.value = args.positional[2];
  // The command line is checked here, so that a wrong one is a usage error.
  const std::vector<std::string> fields = dyxactions::FieldNames();
  bool known = false;
  std::string names;
  for (const std::string &f : fields) {
    known = known || f == r.field;
    names += (names.empty() ? "" : " ") + f;
  }
  if (!known) UsageError("unknown field \"" + r.field + "\" (fields: " + names + ")");
  if (r.field == "pages" && ParseNumber(r.value, "pages") < 0)
    UsageError("pages must be 0 or more, not " + r.value);
  if (r.field == "mode" && dyxviews::ModeByName(r.value) < 0) {
    int32_t mode = 0;
    try {
      mode = ParseNumber(r.value, "mode");
    } catch (const Failure &) {
      UsageError("bad mode \"" + r.value + "\" (a number, or print, fax, mailbox, print+fax, form)");
    }
    r.value = std::to_string(mode);
  }
  // A time from now is resolved here, where the operator gave it.
  if (r.field == "printtime") {
    const int32_t time = ParsePrintTime(r.value, true);
    r.value = time == 0 ? "none" : std::to_string(time);
  }
  Actions actions(ctx);
  return Report(actions.Do(r));
}

int RunHold(const Context &ctx, const Args &args) {
  return RunOnJob(ctx, "hold", args);
}

int RunRelease(const Context &ctx, const Args &args) {
  return RunOnJob(ctx, "release", args);
}

int RunReprint(const Context &ctx, const Args &args) {
  return RunOnJob(ctx, "reprint", args);
}

namespace {

// The printer is dyxd's: a root that no dyxd serves has none to switch, so
// the command is refused before the root is opened.
int RunSwitch(const Context &ctx, const char *action) {
  if (!ctx.server)
    Fail(std::string("no dyxd serves this root: ") + action +
         " switches dyxd's printer (start dyxd on this root first)");
  ActionRequest r;
  r.action = action;
  Actions actions(ctx);
  return Report(actions.Do(r));
}

}  // namespace

int RunPause(const Context &ctx, const Args &) {
  return RunSwitch(ctx, "pause");
}

int RunResume(const Context &ctx, const Args &) {
  return RunSwitch(ctx, "resume");
}

int RunReject(const Context &ctx, const Args &) {
  return RunSwitch(ctx, "reject");
}

int RunAccept(const Context &ctx, const Args &) {
  return RunSwitch(ctx, "accept");
}

int RunMove(const Context &ctx, const Args &args) {
  ActionRequest r = OnJob("move", args);
  r.queue = ParseQueue(args.positional[1], "QUEUE");
  r.position = NumberOption(args, "--pos");
  if (r.position && (*r.position < 0 || *r.position > kLastPosition))
    UsageError("position " + std::to_string(*r.position) + " out of range (0.." +
               std::to_string(kLastPosition) + ")");
  Actions actions(ctx);
  return Report(actions.Do(r));
}

int RunRm(const Context &ctx, const Args &args) {
  std::vector<int32_t> jobs;
  for (const std::string &text : args.positional) jobs.push_back(ParseNumber(text, "JOB"));
  Actions actions(ctx);
  int status = 0;
  for (const int32_t job : jobs) {
    ActionRequest r;
    r.action = "cancel";
    r.job = job;
    if (Report(actions.Do(r)) != 0) status = kExitFailure;
  }
  return status;
}

}  // namespace dyxq
