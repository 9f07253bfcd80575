// dyxq help COMMAND: what each command does, its operands and options. The
// man page dyxq(1) and README say the same.
#include <cstring>
#include <string>

#include "tools/dyxq.h"

namespace dyxq {
namespace {

// Holds the long help of the commands as fixed text and finds one by its name. CommandHelp walks
// the table from the top and returns the text of the entry whose name equals the word given, or
// null when there is none. The table is constant data, so a lookup allocates nothing, needs no
// library or spool root and can be made at any moment. Nothing here ties the wording to the code
// that parses options or runs commands: a changed default, range or option has to be changed in
// the text by hand as well.
struct CommandText {
  // The word as typed after dyxq, in lower case and without dashes. It is the lookup key, compared
  // in full and with case, so "rm" is found while "RM" and "r" are not. Names have to differ from
  // one another, since a second entry under the same name would never be reached.
  const char *name;
  // The whole help as one string, made of adjacent literals that the compiler joins without adding
  // anything between them. Each output line therefore needs its own "\n", and a line left without
  // it runs into the next. The texts here end in a newline, so one can be written out as it
  // stands. Line breaks and the indentation of the option columns are part of the string, since
  // nothing in this lookup wraps or aligns them. The text starts with the description; the
  // command's name is not repeated as a heading.
  const char *text;
};

// The array takes its size from the entries, so adding a command means adding one pair and no
// count. The comma after the name matters: without it the name and the text join into one literal
// and the text pointer becomes null, which looks like an unknown command to the caller. Several
// texts repeat values that live in code. The dup text's default queue, JOB's own, is what RunDup
// falls back to, the cat text's INDEX of 0 is RunCat's default, and the eighteen words of the
// pipeline text go with its range 1..18. Change such a pair together.
constexpr CommandText kTexts[] = {
    {"init",
     "Lays out a spool root: its folders, the system dictionary (with FEATURE34=1,\n"
     "print-time scheduling) and eight queues: 0 direct, 1 and 2 normal, 3 hold,\n"
     "4 printed, 5 invisible, 6 error, 7 archive. A root that is already\n"
     "initialised is left alone.\n"
     "\n"
     "options:\n"
     "  --force       write the system dictionary anew; the jobs are kept\n"},
    {"submit",
     "Spools the files, in order, as the sub-files of one new job and appends the\n"
     "job to its queue. Each file is written under its temporary spool name and\n"
     "then submitted. A failure after the job is created destroys the job again.\n"
     "No FILE, or FILE \"-\", is standard input (as with lp and lpr), spooled\n"
     "through a temporary file that is removed when the command ends.\n"
     "\n"
     "options:\n"
     "  -q, --queue Q     the job's queue (default 1); with --at, a hold queue\n"
     "  --source N        the job's source number (default 3)\n"
     "  -n, --name TEXT   the job's name, who it is for (default: what the data\n"
     "                    says, else the first file's name)\n"
     "  -t, --title TEXT  the job's title (default: what the data says, else the\n"
     "                    first file's name; \"stdin\" for standard input)\n"
     "  --at TIME         hold the job in a hold queue (the first one, unless\n"
     "                    --queue names one) until TIME, when it moves to the first\n"
     "                    normal queue. A TIME that has already come queues the job\n"
     "                    at once in the first normal queue, with a warning.\n"
     "  --no-parse        do not pre-parse sub-file 0 (by default the job's name,\n"
     "                    owner, page count and other fields come from the head of\n"
     "                    its PostScript, PJL or PDF data, as a receiver has it\n"
     "                    done)\n"},
    {"parse",
     "What the pre-parser finds in a PostScript, PJL or PDF file, without spooling\n"
     "it: the header items (name, owner, page count, custom texts, output mode,\n"
     "print time, submitter; passwords only as \"(set)\") and the pre-parse\n"
     "dictionary's keys; for PostScript and PDF also the paper size and the PPD\n"
     "features found (through a job of its own that is destroyed again).\n"
     "\n"
     "options:\n"
     "  --ppd PPD     name papers by this PPD file's sizes instead of the default\n"
     "                device's PPD\n"
     "  --json        the same as a JSON object\n"},
    {"list",
     "The jobs of every valid queue, head first, like lpq: queue, rank, job, state,\n"
     "size, owner and title (who sent the job and what the document is called).\n"
     "The empty queues share one line; --json keeps every queue.\n"
     "\n"
     "options:\n"
     "  -q, --queue Q   queue Q only\n"
     "  --all           every job in the store, whatever its state, also the jobs\n"
     "                  in no queue's list; with --queue, the jobs whose record\n"
     "                  names queue Q\n"
     "  --json          the same as a JSON document\n"},
    {"queues",
     "Each valid queue: its number, its type, its LPD queue name, whether it may\n"
     "print (a normal queue) and how many jobs its list holds.\n"
     "\n"
     "options:\n"
     "  --json        the same as a JSON document\n"},
    {"show",
     "One job: its state and place, name, document, source, sub-files, size,\n"
     "arrival, attributes, real job, pointers and sub-file 0, every field that\n"
     "'dyxq set' changes (cust1, cust2, ticket, lpdhost, cust5, cust6, device,\n"
     "error, pages, mode) and its print time and alert.\n"
     "\n"
     "options (one of them):\n"
     "  --json        the same fields as a JSON object\n"
     "  --xml         the record's XML document in its plain form, for people\n"},
    {"set",
     "Changes one field of the job and prints the value as stored: a text longer\n"
     "than its field is cut, and set says so.\n"
     "\n"
     "fields:\n"
     "  name document cust1 cust2 ticket lpdhost cust5 cust6 device error\n"
     "                texts\n"
     "  pages         a number, 0 or more\n"
     "  mode          a number, or print fax mailbox print+fax form\n"
     "  printtime     TIME, or none; the alert moves the job only out of a hold\n"
     "                queue\n"},
    {"hold",
     "Moves a job waiting to print (queued in a normal queue) to the end of the\n"
     "first hold queue, where it waits until 'dyxq release' (or its print time,\n"
     "if it has one) moves it to the first normal queue. The queue it came from\n"
     "is not remembered. A job that is ripping, printing or printed is not held;\n"
     "a printed one is printed again with 'dyxq reprint'.\n"},
    {"release",
     "A held job (queued in a hold queue, with or without a print time) enters the\n"
     "first normal queue now, at its end, as its print time's alert would move it.\n"
     "Its print time and its alert are taken away. A job with a print time still\n"
     "to come in any other queue loses its print time and stays where it is.\n"},
    {"reprint",
     "A printed job (in the printed queue) prints again: a new job on the same\n"
     "data, made with the library's job duplication, at the end of the first\n"
     "normal queue, under its own job number (so its output file is its own).\n"},
    {"export",
     "Writes the job's record as an XML document to FILE, in the form that imports\n"
     "back byte for byte: keep it as you would the spool.\n"},
    {"import",
     "Writes the record of such a document to its job as a Queued record and\n"
     "appends the job to its queue. The document's links and alert id are\n"
     "dropped. Warns when the next start of the library would remove the job (its\n"
     "sub-file 0 is not in this root).\n"
     "\n"
     "options:\n"
     "  --job N       write the record to job N instead of the document's job\n"},
    {"move",
     "Appends the job to QUEUE, or places it behind the queue's first N jobs.\n"
     "\n"
     "options:\n"
     "  --pos N       behind the first N jobs (0..9999); a queued job only\n"},
    {"dup",
     "Makes a new job at the tail of a queue that prints from JOB's files: a\n"
     "pointer job, counted by its real job. A real job that is destroyed while\n"
     "pointer jobs still use it waits in the invisible queue until the last of\n"
     "them is gone.\n"
     "\n"
     "options:\n"
     "  --copy          give the new job copies of every sub-file instead\n"
     "  -q, --queue Q   the new job's queue (default: JOB's own)\n"},
    {"cat",
     "Writes sub-file INDEX (0 by default) of the job to standard output, read\n"
     "through a sub-file handle; a pointer job's sub-files are its real job's.\n"},
    {"rm",
     "Destroys the jobs with their spool files. A job whose data other jobs still\n"
     "use waits in the invisible queue until the last of them is gone.\n"},
    {"pause",
     "dyxd's printer takes no new job; the job in print finishes. Through dyxd\n"
     "only: on a root that no dyxd serves the command is refused (exit status 1).\n"},
    {"resume",
     "dyxd's printer prints again after a pause. Through dyxd only.\n"},
    {"reject",
     "dyxd's printer refuses new jobs; the jobs it holds still print. Through\n"
     "dyxd only.\n"},
    {"accept",
     "dyxd's printer takes new jobs again after a reject. Through dyxd only.\n"},
    {"clear",
     "Destroys every job of every valid queue, with its spool files.\n"
     "\n"
     "options:\n"
     "  -q, --queue Q   the jobs of queue Q only\n"},
    {"status",
     "Like lpstat -o: the job monitor's ripping slot, its waiting list (rank) and\n"
     "its printing table (slot), each entry with tracking key, job (or non-spool),\n"
     "state and name, and the status walk's jobs: the jobs that the status queries\n"
     "give, the spooled jobs and then 10000 + key for a pipeline job that has no\n"
     "record. When dyxd serves the root this is its live pipeline;\n"
     "otherwise the monitor is this command's own and starts empty, and the\n"
     "useful view is the end of 'dyxq pipeline'.\n"
     "\n"
     "options:\n"
     "  --json        the same as a JSON document\n"
     "  --watch       show it anew every second until interrupted\n"},
    {"pipeline",
     "Starts a job monitor in this process, as the server's task launcher would,\n"
     "resets it, and sends it each update message in order, as the print pipeline\n"
     "would; then prints each message with the job's state after it, and the\n"
     "status. CODE is 1..18 or rip endrip select unselect print forget ripped\n"
     "unripped requeue unwait set1 unset1 pending preproc limbo set2 unset2\n"
     "ripack; KEY is the pipeline's tracking key; JOB is a job of the store or -1\n"
     "(none). A message naming a job the store does not have fails the command\n"
     "before anything is sent. A rip of a queued job first takes it from its\n"
     "queue; ripack waits for the monitor's acknowledgement. The next start of\n"
     "the library puts a job stopped mid-rip or mid-print back at the head of its\n"
     "queue.\n"
     "\n"
     "options:\n"
     "  --json        the same as a JSON document\n"},
    {"demo",
     "Runs a job's whole road on a fresh temporary root, through the job\n"
     "monitor's rip and print, and tells each step. Needs no root of yours.\n"
     "\n"
     "options:\n"
     "  --keep        keep the temporary root and print where it is\n"},
    {"help",
     "Lists the commands, or says what one command does and which options it\n"
     "takes. 'dyxq COMMAND --help' is the same as 'dyxq help COMMAND'.\n"},
};

}  // namespace

// Returns a pointer to a string literal, which stays valid for the whole run, so the caller
// neither frees it nor copies it to keep it. A null result is the ordinary answer for a word that
// names no command, and the caller has to test for it before printing. Nothing is thrown or
// written here, which leaves the choice of message and exit status to the caller. An empty name
// matches no entry and gives null too.
const char *CommandHelp(const std::string &name) {
  // A linear walk is enough for a table this short, and it asks no sorting of the entries, so they
  // can stand in whatever order reads best. For "list" the loop passes init, submit and parse and
  // returns at the fourth entry; "help" is last and takes the full walk.
  for (const CommandText &t : kTexts)
    if (name == t.name) return t.text;
  // Reached only after every entry has been compared, so null means the word is in no entry.
  return nullptr;
}

}  // namespace dyxq
