// The texts of dyxq's JSON objects.
#include "tools/dyxq_object_text.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dyx/dyx.h"

namespace dyxq {
namespace {

// Turns dyxq's JSON objects into the plain text a user reads. ObjectText picks the renderer by
// command name; the renderers fetch members through Str, gather rows in a Table where there are
// columns, and return one string, leaving the printing to the caller. Members that can be null are
// tested before their text is used, because null has its own wording, such as "none", "-" or
// "non-spool". The pipeline text ends with the status text, so both come from StatusTextOfDoc. No
// state is kept between calls.
std::string Str(const Json &j, const char *key) { return dyxviews::MemberText(j, key); }

// A table cell of a text from the record: "-" when empty.
std::string Cell(const std::string &text) {
  return text.empty() ? "-" : Printable(text);
}

// Only 1 takes the singular, so 0 gives "0 entries".
std::string Entries(size_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

// The type comes from the document, where QueueLabel asks the library for it, so a document that
// dyxd answered needs no lookup here.
std::string Label(const Json &queue) {
  return "queue " + Str(queue, "queue") + " (" + Str(queue, "type") + ")";
}

// Builds the text of one job: a headline with its place, then one labelled line per field. The
// headline gives queue type and rank only for the state "Queued"; other states name just the
// queue.
std::string ShowTextOf(const Json &j) {
  const auto line = [](const char *key, const std::string &value) {
    // Two spaces and a 12-wide label put the value after 14 characters. "title" is padded with 7
    // spaces; "submitted by" fills the column, so its value starts after 15.
    char head[32];
    // A label as long as its column ("submitted by") still gets a space;
    // the other values stay in the column that readers of this text know.
    std::snprintf(head, sizeof head, "  %-12s", key);
    std::string text = head;
    if (std::strlen(key) >= 12) text += ' ';
    text += value;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Trailing spaces are gone by now, so a field with an empty value leaves its bare label.
    return text + "\n";
  };
  std::string place = Str(j, "state");
  if (place == "Queued")
    place +=
        " in queue " + Str(j, "queue") + " (" + Str(j, "queue_type") + "), rank " + Str(j, "rank");
  else
    place += ", queue " + Str(j, "queue");
  std::string out = "job " + Str(j, "job") + ": " + place + "\n";
  out += line("title", Printable(Str(j, "title")));
  out += line("owner", Printable(Str(j, "owner")));
  out += line("name", Printable(Str(j, "name")));
  out += line("document", Printable(Str(j, "document")));
  out += line("source", Str(j, "source"));
  out += line("sub-files", Str(j, "file_count"));
  out += line("size", Str(j, "size") + " bytes");
  out += line("arrived", Str(j, "arrived_text"));
  // The same text is parsed again below as base 16 to test the destroy flag, so when the member is
  // present it must start with hex digits; std::stoul throws if it finds none.
  out += line("attributes", Str(j, "attributes"));
  out += line("real job", j["real_job"].is_null() ? "none (own data)"
                                                  : Str(j, "real_job") + " (prints from its files)");
  // The type is tested before the number is taken, so a null count is printed without the suffix
  // instead of failing in get.
  const bool used = j["pointers"].is_number() && j["pointers"].get<int64_t>() > 0;
  out += line("pointers", Str(j, "pointers") + (used ? " (jobs that print from its files)" : ""));
  if (j.contains("attributes") &&
      (std::stoul(Str(j, "attributes"), nullptr, 16) & DYX_ATTR_DESTROY_WHEN_UNREFERENCED))
    out += line("destroyed", "with its last pointer job");
  out += line("sub-file 0", j["sub_file_0"].is_null() ? "none" : dyxviews::TerminalText(Str(j, "sub_file_0")));
  for (const char *key :
       {"cust1", "cust2", "ticket", "lpdhost", "cust5", "cust6", "device", "error"})
    out += line(key, dyxviews::TerminalText(Str(j, key)));
  out += line("submitted by", dyxviews::TerminalText(Str(j, "submitted_by")));
  out += line("pages", Str(j, "pages"));
  out += line("mode", Str(j, "mode_text"));
  out += line("print time", j["print_time"].is_null()
                                ? "none"
                                : Str(j, "print_time_text") + " (" + Str(j, "print_time") + ")");
  // Unlike print time or paper, a missing alert id drops the whole line instead of showing "none".
  if (!j["alert_id"].is_null()) out += line("alert id", Str(j, "alert_id"));
  out += line("paper", j["paper"].is_null() ? "none" : dyxviews::TerminalText(Str(j, "paper")));
  for (const auto &[title, key] : {std::pair<const char *, const char *>{"pre-parse", "preparse"},
                                   {"job conf", "jobconf"}}) {
    // A missing dictionary becomes an empty object and reads as "none". The conditional yields a
    // temporary, which this reference keeps alive for the loop below.
    const Json &entries = j.contains(key) ? j[key] : Json::object();
    out += line(title, entries.empty() ? "none" : std::to_string(entries.size()) + " keys");
    for (const auto &[k, v] : entries.items())
      out += "    " + dyxviews::TerminalText(k) + " = " + dyxviews::TerminalText(v.is_string() ? v.get<std::string>() : v.dump()) + "\n";
  }
  return out;
}

// Gives the cells Key, Job, State, Name in that order. The three status tables rely on it: the
// waiting and printing tables put Rank or Slot in front, so a change here must be made in their
// headers and alignment lists too.
std::vector<std::string> PairCells(const Json &p) {
  return {Str(p, "key"), p["job"].is_null() ? "non-spool" : Str(p, "job"),
          p["state"].is_null() ? "-" : Str(p, "state"), dyxviews::TerminalText(Str(p, "name"))};
}

// Writes the parts in a fixed order: note, ripping, waiting, printing, jobs. The ripping slot is
// null or a single pair, while the other two are arrays that may be empty.
std::string StatusTextOfDoc(const Json &doc) {
  std::string out;
  if (doc.contains("note")) out += Str(doc, "note") + "\n";
  if (doc["ripping"].is_null()) {
    out += "ripping slot: empty\n";
  } else {
    out += "ripping slot:\n";
    Table table({"Key", "Job", "State", "Name"}, {true, true, false, false});
    table.Add(PairCells(doc["ripping"]));
    out += table.Render("  ");
  }
  const Json &waiting = doc["waiting"];
  if (waiting.empty()) {
    out += "waiting list: empty\n";
  } else {
    // A document without the truncation flag counts as complete. The number is that of the entries
    // present, so a cut list reports what was given, not the real length.
    out += "waiting list: " + Entries(waiting.size()) +
           (doc.value("waiting_truncated", false) ? " (the monitor gives the first 32)" : "") +
           "\n";
    Table table({"Rank", "Key", "Job", "State", "Name"}, {true, true, true, false, false});
    for (const Json &p : waiting) {
      std::vector<std::string> row = {Str(p, "rank")};
      for (std::string &cell : PairCells(p)) row.push_back(cell);
      table.Add(row);
    }
    out += table.Render("  ");
  }
  const Json &printing = doc["printing"];
  if (printing.empty()) {
    out += "printing table: empty\n";
  } else {
    out += "printing table: " + std::to_string(printing.size()) + " of " +
           std::to_string(kPrintingSlots) + " slots in use\n";
    Table table({"Slot", "Key", "Job", "State", "Name"}, {true, true, true, false, false});
    for (const Json &p : printing) {
      std::vector<std::string> row = {Str(p, "slot")};
      for (std::string &cell : PairCells(p)) row.push_back(cell);
      table.Add(row);
    }
    out += table.Render("  ");
  }
  // What the status queries walk: the spooled jobs, then 10000 + the
  // tracking key of each pipeline job that has no record.
  out += "the status walk's jobs:";
  // Each job is dumped as raw JSON. With jobs 12 and 10003 the line ends in " 12 10003", the
  // second standing for tracking key 3 without a record.
  if (doc["jobs"].empty()) out += " none";
  for (const Json &job : doc["jobs"]) out += " " + job.dump();
  return out + "\n";
}

// One document carries both the steps and the status members: the steps become a table, a blank
// line follows, then the usual status text.
std::string PipelineText(const Json &doc) {
  std::string out = "messages sent to dyxd's job monitor (task " + Str(doc, "monitor_task") + ")\n";
  Table table({"#", "Code", "Key", "Job", "Job state after"}, {true, true, true, true, false});
  for (const Json &s : doc["steps"])
    table.Add({Str(s, "step"), Str(s, "code"), Str(s, "key"),
               s["job"].is_null() ? "-" : Str(s, "job"),
               s["state"].is_null() ? "-" : Str(s, "state")});
  return out + table.Render("  ") + "\n" + StatusTextOfDoc(doc);
}

// The value shown is read back from the returned job, not from the arguments, so it shows what the
// job holds after the change. positional[1] must exist, and a field without a branch of its own is
// used directly as the member name.
std::string SetText(const Args &args, const Json &job) {
  const std::string &field = args.positional[1];
  std::string value;
  if (field == "mode")
    value = Str(job, "mode_text");
  else if (field == "printtime")
    value = job["print_time"].is_null()
                ? "none"
                : Str(job, "print_time_text") + " (" + Str(job, "print_time") + ")";
  else
    value = "\"" + dyxviews::TerminalText(Str(job, field.c_str())) + "\"";
  // "pages" has already gone through the quoting branch above; this replaces "\"12\"" with a bare
  // 12.
  if (field == "pages") value = Str(job, "pages");
  return "job " + Str(job, "job") + ": " + (field == "printtime" ? "print time" : field) +
         " set to " + value + "\n";
}

}  // namespace

// Queues keep the document's order. With skipEmpty the empty ones are gathered and named after all
// tables; if every queue is empty, that line is the whole text.
std::string ListingTextOf(const Json &doc, bool skipEmpty) {
  std::string out;
  std::vector<std::string> empty;  // the queues left out, with skipEmpty
  for (const Json &q : doc["queues"]) {
    const Json &jobs = q["jobs"];
    if (jobs.empty()) {
      if (skipEmpty)
        empty.push_back(Str(q, "queue"));
      else
        out += Label(q) + ": no entries\n";
      continue;
    }
    out += Label(q) + ": " + Entries(jobs.size()) + "\n";
    Table table({"Queue", "Rank", "Job", "State", "Size", "Owner", "Title"},
                {true, true, true, false, true, false, false});
    for (const Json &e : jobs) {
      // "?" is the mark for an entry whose state could not be read, and is spelled out in the
      // table.
      const std::string state = Str(e, "state");
      table.Add({Str(e, "queue"), Str(e, "position"), Str(e, "job"),
                 state == "?" ? "(unreadable)" : state, Str(e, "size"),
                 Cell(Str(e, "owner")), Cell(Str(e, "title"))});
    }
    out += table.Render("  ");
  }
  if (!empty.empty()) {
    // Empty queues 2 and 5 give "no entries in queues 2, 5".
    out += empty.size() == 1 ? "no entries in queue " : "no entries in queues ";
    for (size_t i = 0; i < empty.size(); ++i) out += (i ? ", " : "") + empty[i];
    out += "\n";
  }
  return out;
}

std::string StoreTextOf(const Json &doc) {
  const Json &jobs = doc["jobs"];
  const std::string where =
      (doc["queue"].is_null() ? std::string() : " of queue " + Str(doc, "queue")) +
      " in the store\n";
  if (jobs.empty()) return "no jobs" + where;
  // The print time column appears only if at least one job has a time. Header, alignment and rows
  // must all make the same choice at the same place, or the later cells shift under the wrong
  // titles.
  bool anyTime = false;
  for (const Json &e : jobs) anyTime = anyTime || !e["print_time"].is_null();
  std::vector<std::string> header = {"Job", "State", "Queue", "Size"};
  std::vector<bool> right = {true, false, true, true};
  if (anyTime) {
    header.push_back("Print time");
    right.push_back(false);
  }
  header.insert(header.end(), {"Owner", "Title"});
  right.insert(right.end(), {false, false});
  Table table(header, right);
  for (const Json &e : jobs) {
    std::vector<std::string> row = {Str(e, "job"), Str(e, "state"), Str(e, "queue"),
                                    Str(e, "size")};
    if (anyTime)
      row.push_back(e["print_time"].is_null() ? "-" : FormatTime(e["print_time"].get<int32_t>()));
    row.push_back(Cell(Str(e, "owner")));
    row.push_back(Cell(Str(e, "title")));
    table.Add(row);
  }
  return std::to_string(jobs.size()) + (jobs.size() == 1 ? " job" : " jobs") + where +
         table.Render("  ");
}

std::string QueuesTextOf(const Json &doc) {
  Table table({"Queue", "Type", "Name", "Prints", "Jobs"}, {true, false, false, false, true});
  for (const Json &q : doc["queues"])
    table.Add({Str(q, "queue"), Str(q, "type"), dyxviews::TerminalText(Str(q, "name")),
               q.value("may_print", false) ? "yes" : "no", Str(q, "jobs")});
  return table.Render("");
}

std::string JobTextOf(const Json &job) {
  return ShowTextOf(job);
}

std::string StatusTextOf(const Json &doc) {
  return StatusTextOfDoc(doc);
}

// For list, --all means the result is a store object, otherwise a queue listing. Empty queues are
// summed up unless --queue was given, so a queue asked for by number still gets its own "no
// entries" line. A command without a text falls back to indented JSON.
std::string ObjectText(const std::string &command, const Args &args, const Json &result) {
  if (command == "list")
    return args.Has("--all") ? StoreTextOf(result)
                             : ListingTextOf(result, !args.Value("--queue").has_value());
  if (command == "show") return JobTextOf(result);
  if (command == "queues") return QueuesTextOf(result);
  if (command == "status") return StatusTextOf(result);
  if (command == "pipeline") return PipelineText(result);
  if (command == "set") return SetText(args, result);
  return result.dump(2) + "\n";
}

}  // namespace dyxq
