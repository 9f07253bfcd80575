// dyxq: entry point, global options and command dispatch.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "tools/dyxq.h"

#ifndef DYXQ_VERSION
#error "DYXQ_VERSION must give the project's version"
#endif

namespace dyxq {
namespace {

// Help prints this with fputs, so a percent sign in it comes out as it stands. The text is kept by
// hand beside the table in Commands(): a command, option or operand changed there has to be
// changed here too, since nothing derives one from the other.
constexpr const char *kUsage =
    "usage: dyxq [--root DIR] [--wait SECONDS] COMMAND [ARGS]\n"
    "       dyxq help [COMMAND] | --help | --version\n"
    "\n"
    "commands:\n"
    "  init [--force]            lay out a spool root: system dictionary and queues 0-7\n"
    "  submit [FILE...] [--queue Q] [--source N] [--name TEXT] [--title TEXT] [--at TIME] [--no-parse]\n"
    "                            spool the files as one job (queue 1, source 3 by default;\n"
    "                            with --at, held in the hold queue until TIME); no FILE,\n"
    "                            or -, is standard input; the first file is pre-parsed\n"
    "                            unless --no-parse\n"
    "  parse FILE [--ppd PPD] [--json]\n"
    "                            what the pre-parser finds in a PostScript, PJL or PDF file\n"
    "  list [--queue Q] [--all] [--json]\n"
    "                            the jobs of every queue, or of queue Q; --all: every job\n"
    "                            in the store, queued or not\n"
    "  queues [--json]           each queue: number, type, LPD name, whether it may print,\n"
    "                            its job count\n"
    "  show JOB [--json | --xml]\n"
    "                            one job's record, with every field that set changes\n"
    "  set JOB FIELD VALUE       change a field: name document cust1 cust2 ticket lpdhost\n"
    "                            cust5 cust6 device error pages mode printtime\n"
    "  hold JOB                  move a job waiting to print to the end of the first\n"
    "                            hold queue\n"
    "  release JOB               a held job enters the first normal queue now\n"
    "  reprint JOB               a printed job prints again, as a new job at the end of\n"
    "                            the first normal queue\n"
    "  export JOB FILE           write the job's record as an XML document to FILE\n"
    "  import FILE [--job N]     write the record of such a document to its job, or to job N\n"
    "  move JOB QUEUE [--pos N]  move a job to the end of a queue, or behind its first N jobs\n"
    "  dup JOB [--copy] [--queue Q]\n"
    "                            a new job at the tail of queue Q (the job's own by default)\n"
    "                            that prints from JOB's files; --copy: with copies of them\n"
    "  cat JOB [INDEX]           sub-file INDEX (0 by default) of a job to standard output\n"
    "  rm JOB...                 cancel jobs: destroy them with their spool files (a job\n"
    "                            in print is stopped first)\n"
    "  clear [--queue Q]         destroy every job of queue Q, or of every queue\n"
    "  pause                     dyxd's printer takes no new job (the one in print ends)\n"
    "  resume                    dyxd's printer prints again\n"
    "  reject                    dyxd's printer refuses new jobs\n"
    "  accept                    dyxd's printer takes new jobs again\n"
    "  status [--json] [--watch]\n"
    "                            the ripping slot, the waiting list and the printing table,\n"
    "                            like lpstat -o: dyxd's live pipeline when dyxd serves the\n"
    "                            root, else a monitor of this process; --watch refreshes\n"
    "  pipeline CODE KEY JOB [CODE KEY JOB ...] [--json]\n"
    "                            start a job monitor, send it these update messages in order\n"
    "                            as the print pipeline does, then show the status and the jobs\n"
    "  demo [--keep]             run a job's whole road on a fresh temporary root\n"
    "  help [COMMAND]            this list, or what one command does\n"
    "\n"
    "TIME is seconds of the clock, +SECONDS from now, or (printtime only) none.\n"
    "CODE is 1..18 or rip endrip select unselect print forget ripped unripped requeue\n"
    "unwait set1 unset1 pending preproc limbo set2 unset2 ripack; KEY is the pipeline's\n"
    "tracking key, JOB a job number or -1. A rip of a queued job takes it from its queue.\n"
    "Short options: -q is --queue, -n --name, -t --title, -h --help.\n"
    "The spool root is --root DIR, else $DYX_ROOT, else $XDG_DATA_HOME/dyxq\n"
    "(~/.local/share/dyxq). Every command but init, demo and help needs an initialised\n"
    "root. One process at a time works on a root: --wait SECONDS is how long a command\n"
    "waits for another one to finish (10 by default; 0 fails at once). Errors are one\n"
    "line on stderr; the exit status is 1 when a command fails, 2 when the command line\n"
    "is wrong. When dyxd serves the root (its control socket in the root answers),\n"
    "list, queues, show, status, pipeline, submit, rm, move, hold, release, reprint\n"
    "and set go to dyxd, which runs the same actions; pause, resume, reject and\n"
    "accept switch dyxd's printer and are refused on a root that no dyxd serves.\n"
    "\n"
    "Which job an action takes:\n"
    "  hold     a job waiting to print (queued in a normal queue); not one that is\n"
    "           ripping, printing or printed\n"
    "  release  a held job (in a hold queue, or with a print time still to come)\n"
    "  rm       any job; one already gone is \"no such job\" (exit status 1)\n"
    "  move     a waiting or held job, to another valid queue\n"
    "  reprint  a printed job (in the printed queue); hold, release and move refuse\n"
    "           a printed job and say to reprint it\n";

// One row of the command table. Dispatch finds the row by name, parses the command line by its
// options and operands, words its usage errors from the synopsis and finally calls run.
struct Command {
  const char *name;
  const char *synopsis;
  // Handed to ParseArgs as the options this command knows. The global ones (--root, --wait,
  // --help, -h) must not be listed, because TakeGlobalOptions has removed them before ParseArgs
  // sees the line.
  std::vector<OptionSpec> options;
  // The names do more than fill error messages: CheckOperands picks the parser by them. JOB, KEY
  // and INDEX are checked as numbers, QUEUE as a queue and CODE as an update code; an operand with
  // another name is passed on unchecked.
  std::vector<const char *> operands;         // names of the required operands, in order
  // Lifts the upper limit in Dispatch altogether. A command that repeats its operands but still
  // has a limit or a pattern, as cat and pipeline do, gets that rule in CheckOperands.
  bool moreOperands;                          // the last operand may repeat
  // False for init, demo and help. When true, Dispatch calls RequireRootWhenOpened before the
  // command runs.
  bool needsRoot;                             // an initialised root
  int (*run)(const Context &, const Args &);  // NULL for help, which Dispatch answers
};

// Short names that keep the rows of the table below readable.
constexpr ValueKind kFlag = ValueKind::kNone;
constexpr ValueKind kText = ValueKind::kText;
constexpr ValueKind kNumber = ValueKind::kNumber;
constexpr ValueKind kQueue = ValueKind::kQueue;
constexpr ValueKind kTime = ValueKind::kTime;

// The table is built on the first call and lives until the program ends, so the pointers
// FindCommand returns into it stay valid for the whole run.
const std::vector<Command> &Commands() {
  // Each row is filled by position: name, synopsis, options, operands, moreOperands, needsRoot,
  // run. The two bools stand side by side, so swapping them still compiles; init has false, false,
  // while cat has true, true because its INDEX may follow JOB.
  static const std::vector<Command> commands = {
      {"init", "init [--force]", {{"--force", kFlag}}, {}, false, false, RunInit},
      {"submit",
       "submit [FILE...] [--queue Q] [--source N] [--name TEXT] [--title TEXT] [--at TIME] [--no-parse]",
       {{"--queue", kQueue, "-q"},
        {"--source", kNumber},
        {"--name", kText, "-n"},
        {"--title", kText, "-t"},
        {"--at", kTime},
        {"--no-parse", kFlag}},
       {},
       true,
       true,
       RunSubmit},
      {"parse",
       "parse FILE [--ppd PPD] [--json]",
       {{"--ppd", kText}, {"--json", kFlag}},
       {"FILE"},
       false,
       true,
       RunParse},
      {"list",
       "list [--queue Q] [--all] [--json]",
       {{"--queue", kQueue, "-q"}, {"--all", kFlag}, {"--json", kFlag}},
       {},
       false,
       true,
       RunList},
      {"queues", "queues [--json]", {{"--json", kFlag}}, {}, false, true, RunQueues},
      {"show",
       "show JOB [--json | --xml]",
       {{"--json", kFlag}, {"--xml", kFlag}},
       {"JOB"},
       false,
       true,
       RunShow},
      {"set", "set JOB FIELD VALUE", {}, {"JOB", "FIELD", "VALUE"}, false, true, RunSet},
      {"hold", "hold JOB", {}, {"JOB"}, false, true, RunHold},
      {"release", "release JOB", {}, {"JOB"}, false, true, RunRelease},
      {"reprint", "reprint JOB", {}, {"JOB"}, false, true, RunReprint},
      {"export", "export JOB FILE", {}, {"JOB", "FILE"}, false, true, RunExport},
      {"import", "import FILE [--job N]", {{"--job", kNumber}}, {"FILE"}, false, true, RunImport},
      {"move",
       "move JOB QUEUE [--pos N]",
       {{"--pos", kNumber}},
       {"JOB", "QUEUE"},
       false,
       true,
       RunMove},
      {"dup",
       "dup JOB [--copy] [--queue Q]",
       {{"--copy", kFlag}, {"--queue", kQueue, "-q"}},
       {"JOB"},
       false,
       true,
       RunDup},
      {"cat", "cat JOB [INDEX]", {}, {"JOB"}, true, true, RunCat},
      {"rm", "rm JOB...", {}, {"JOB"}, true, true, RunRm},
      {"clear", "clear [--queue Q]", {{"--queue", kQueue, "-q"}}, {}, false, true, RunClear},
      {"pause", "pause", {}, {}, false, true, RunPause},
      {"resume", "resume", {}, {}, false, true, RunResume},
      {"reject", "reject", {}, {}, false, true, RunReject},
      {"accept", "accept", {}, {}, false, true, RunAccept},
      {"status", "status [--json] [--watch]", {{"--json", kFlag}, {"--watch", kFlag}}, {}, false,
       true, RunStatus},
      {"pipeline", "pipeline CODE KEY JOB [CODE KEY JOB ...] [--json]", {{"--json", kFlag}},
       {"CODE", "KEY", "JOB"}, true, true, RunPipeline},
      {"demo", "demo [--keep]", {{"--keep", kFlag}}, {}, false, false, RunDemo},
      {"help", "help [COMMAND]", {}, {}, true, false, nullptr},
  };
  return commands;
}

// Each operand by its name in the synopsis: a number where the command takes
// one, so that a wrong one is refused before the root is looked at. The
// texts (FILE, FIELD, VALUE) are the command's to judge.
void CheckOperands(const Command &command, const std::vector<std::string> &operands) {
  // Held as a std::string so that the comparisons below compare the text and not the pointers.
  const std::string name = command.name;
  const std::string usage = std::string(" (usage: dyxq ") + command.synopsis + ")";
  // The pipeline operands come in threes, and Dispatch has already made sure of the first three.
  // The remainder names the first one lacking: 4 operands leave 1, so KEY is missing; 5 leave 2,
  // so JOB is missing.
  if (name == "pipeline" && operands.size() % 3 != 0)
    UsageError(std::string("missing argument ") + command.operands[operands.size() % 3] + usage);
  // The table sets no upper limit for cat, so its limit of two, JOB and INDEX, is kept here.
  if (name == "cat" && operands.size() > 2)
    UsageError("unexpected argument \"" + operands[2] + "\"" + usage);
  // Finds the kind of each operand, then checks its text by that kind. For pipeline the kinds go
  // round: operand 3 is a CODE again, 4 a KEY and 5 a JOB. For submit, which names no operands,
  // the kind stays empty and the files pass unchecked.
  for (size_t i = 0; i < operands.size(); ++i) {
    std::string kind;
    if (i < command.operands.size()) kind = command.operands[i];
    else if (name == "pipeline") kind = command.operands[i % 3];
    else if (name == "cat") kind = "INDEX";
    else if (!command.operands.empty()) kind = command.operands.back();  // rm JOB...
    // The parsers are called only for their refusal of a bad text. Their results are dropped, and
    // run receives the operands as the strings that were typed.
    const std::string &text = operands[i];
    if (kind == "JOB" || kind == "KEY" || kind == "INDEX") ParseNumber(text, kind);
    else if (kind == "QUEUE") ParseQueue(text, kind);
    else if (kind == "CODE") ParseUpdateCode(text);
  }
}

// What is left of the command line once --root, --wait and --help are taken out.
struct GlobalOptions {
  // Unset means the option was not given, which ResolveRoot has to tell from a given directory. An
  // empty value never gets past TakeGlobalOptions.
  std::optional<std::string> root;
  // Stays text until Dispatch has checked the command's own arguments, so a bad number here does
  // not get in the way of help or --version.
  std::optional<std::string> wait;
  bool help = false;
  // In the order typed: normally the command's name first, then its options and operands,
  // including a "--" if there was one.
  std::vector<std::string> rest;
};

// Goes over the line once and takes the global options wherever they stand, so "dyxq list --root
// DIR" and "dyxq --root DIR list" mean the same. When --root or --wait is repeated, the last one
// counts.
GlobalOptions TakeGlobalOptions(int argc, char **argv) {
  GlobalOptions g;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string token = argv[i];
    if (!optionsEnded && token == "--root") {
      if (i + 1 >= argc) UsageError("missing argument for --root");
      // The next token is the value whatever it looks like, and the increment keeps the loop from
      // reading it again as an option or a command.
      g.root = argv[++i];
    } else if (!optionsEnded && token.rfind("--root=", 0) == 0) {
      // 7 is the length of "--root=", so "--root=/tmp/q" gives "/tmp/q". A bare "--root=" gives an
      // empty string, which is refused after the loop.
      g.root = token.substr(7);
    } else if (!optionsEnded && token == "--wait") {
      if (i + 1 >= argc) UsageError("missing argument for --wait");
      g.wait = argv[++i];
    } else if (!optionsEnded && token.rfind("--wait=", 0) == 0) {
      g.wait = token.substr(7);
    } else if (!optionsEnded && (token == "--help" || token == "-h")) {
      g.help = true;
    } else {
      // From here on tokens such as --root or -h are plain arguments of the command. The "--"
      // itself is kept in rest, so that ParseArgs also sees where the options end.
      if (token == "--") optionsEnded = true;
      g.rest.push_back(token);
    }
  }
  // Covers both --root "" and "--root=". It looks at the final value only, after later options
  // have replaced earlier ones.
  if (g.root && g.root->empty()) UsageError("missing argument for --root");
  return g;
}

// Matches the whole name only, with no abbreviations. Returns nullptr for an unknown name and
// leaves the error to the caller, since Dispatch words it differently from Help and, under --help,
// does not treat it as an error.
const Command *FindCommand(const std::string &name) {
  for (const Command &c : Commands())
    if (name == c.name) return &c;
  return nullptr;
}

// "dyxq help [COMMAND]", "dyxq --help" and "dyxq COMMAND --help".
int Help(const std::vector<std::string> &names) {
  if (names.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (names.size() > 1)
    UsageError("unexpected argument \"" + names[1] + "\" (usage: dyxq help [COMMAND])");
  // The printf below uses the pointer without another test, so it depends on UsageError not
  // returning. The same holds for the lookup in Dispatch.
  const Command *command = FindCommand(names[0]);
  if (command == nullptr) UsageError("unknown command \"" + names[0] + "\" (see 'dyxq help')");
  std::printf("usage: dyxq %s\n\n%s", command->synopsis, CommandHelp(command->name));
  return 0;
}

int Dispatch(int argc, char **argv) {
  GlobalOptions g = TakeGlobalOptions(argc, argv);
  // Answered before anything else is checked, so --help works with wrong arguments and without a
  // root. If the first remaining word is not a command, the general list is printed instead of an
  // error.
  if (g.help) {
    // Only the command's name counts: "dyxq show 3 --help" explains show.
    if (g.rest.empty() || FindCommand(g.rest.front()) == nullptr) return Help({});
    return Help({g.rest.front()});
  }
  if (g.rest.empty()) UsageError("no command given (see 'dyxq help')");
  const std::string name = g.rest.front();
  // Recognised only as the first word left, though global options may come before it: "dyxq --wait
  // 5 --version" prints the version.
  if (name == "--version") {
    if (g.rest.size() > 1) UsageError("unexpected argument \"" + g.rest[1] + "\" after --version");
    std::printf("dyxq %s\n", DYXQ_VERSION);
    return 0;
  }
  const Command *command = FindCommand(name);
  if (command == nullptr) {
    // Global options are gone by now, so a leading dash here is an option placed before any
    // command. A lone "-" has size 1 and is reported as an unknown command.
    if (name.size() > 1 && name[0] == '-')
      UsageError("unknown option " + name + " (see 'dyxq help')");
    UsageError("unknown command \"" + name + "\" (see 'dyxq help')");
  }

  const std::vector<std::string> tokens(g.rest.begin() + 1, g.rest.end());
  const Args args = ParseArgs(tokens, command->options);
  const size_t need = command->operands.size();
  // The count of operands present is also the index of the first one missing: "move 3" has 1 of 2,
  // so operands[1], QUEUE, is named.
  if (args.positional.size() < need) {
    UsageError(std::string("missing argument ") + command->operands[args.positional.size()] +
               " (usage: dyxq " + command->synopsis + ")");
  }
  // With need operands allowed, positional[need] is the first one too many: for "hold 3 4" that is
  // "4".
  if (!command->moreOperands && args.positional.size() > need) {
    UsageError("unexpected argument \"" + args.positional[need] + "\" (usage: dyxq " +
               command->synopsis + ")");
  }

  // Has to come before the call through run at the end, which is null for help. It also comes
  // before the root is touched, so help needs none. Help itself refuses a second name.
  if (command->run == nullptr) return Help(args.positional);
  // The whole command line is checked before the root is looked at.
  CheckOperands(*command, args.positional);
  // Set before the root is resolved and used below, so that the waiting time is in force by then.
  // The text of --wait is parsed only if it was given; otherwise kDefaultRootWait applies.
  WaitForRoot(g.wait ? ParseNumber(*g.wait, "--wait") : kDefaultRootWait);
  // A root that dyxd serves is never opened here: its commands go to dyxd.

  Context ctx;
  // For demo the context keeps its default root and server, and a --root on the line has no
  // effect. Compared as a std::string because name is a plain character pointer.
  if (std::string(command->name) != "demo") {  // the demo makes a root of its own
    ctx.root = ResolveRoot(g.root);
    UseRoot(ctx.root);
    // Checked when the command opens the library, once its own arguments
    // (a field name, a range) have been judged.
    if (command->needsRoot) RequireRootWhenOpened(ctx.root);
    // Needs the resolved root. The result stays in ctx, so a command that RunViewOnServer does not
    // answer still has it when run is called.
    ctx.server = ConnectServer(ctx.root, command->name);
    // A value means the command has been answered and is its exit status. Without one, control
    // goes on to the command's own function.
    if (const std::optional<int> served = RunViewOnServer(ctx, command->name, args))
      return *served;
  }
  return command->run(ctx, args);
}

}  // namespace
}  // namespace dyxq

// Turns the exceptions thrown below Dispatch into one line on stderr and an exit status. A Failure
// brings its own status; other standard exceptions give kExitFailure.
int main(int argc, char **argv) {
  int status = 0;
  try {
    status = dyxq::Dispatch(argc, argv);
  } catch (const dyxq::Failure &f) {
    // Output already printed is pushed out first, so that it stands before the error line when
    // both streams go to the same terminal or file.
    std::fflush(stdout);
    std::fprintf(stderr, "dyxq: %s\n", f.message.c_str());
    status = f.status;
  } catch (const std::exception &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "dyxq: %s\n", e.what());
    status = dyxq::kExitFailure;
  }
  std::fflush(stdout);
  return status;
}
