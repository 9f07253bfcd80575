// The status page's HTML.
#include "server/web/web_pages.h"

#include <string>
#include <utility>
#include <vector>

namespace dyxd {
namespace {

using dyxviews::Json;

// Builds each page as one string: a page function turns the JSON objects it is given into cells,
// rows and sections with the small helpers, and hands the result to Frame, which adds the head,
// the navigation and the token form. ErrorPage alone writes its own document. Values from the JSON
// are escaped where they are put into markup, while ids, class names and finished fragments are
// joined on as they are. Parts that do not apply at the moment are mostly still written, with the
// hidden attribute, and a read-only frame leaves the operator's controls out altogether.
std::string Str(const Json &j, const char *key) { return dyxviews::MemberText(j, key); }

// `text` is escaped here, so callers pass it raw; escaping it beforehand would show the references
// themselves. `cls` goes in unescaped and has to be a plain class name; null leaves the attribute
// out.
std::string Cell(const std::string &text, const char *cls = nullptr) {
  return cls ? "<td class=\"" + std::string(cls) + "\">" + Html(text) + "</td>"
             : "<td>" + Html(text) + "</td>";
}

// A cell one line high: a long text is cut short on the page, whole on hover.
std::string LineCell(const std::string &text, const char *cls) {
  // The full text is written twice, once as the tooltip and once as content; nothing is shortened
  // here. The tooltip sits in a quoted attribute, which is why the quote characters must be
  // escaped too.
  return "<td class=\"" + std::string(cls) + "\" title=\"" + Html(text) + "\">" + Html(text) +
         "</td>";
}

std::string Head(const std::vector<std::string> &titles) {
  std::string out = "<thead><tr>";
  for (const std::string &t : titles) out += "<th>" + Html(t) + "</th>";
  return out + "</tr></thead>";
}

// `body` and `extra` are inserted unescaped, so the caller must have escaped every value in them.
// `extra` lands directly behind the closing quote of data-readonly and therefore has to begin with
// a space, as in ` data-job="12"`.
std::string Frame(const PageFrame &frame, const std::string &view, const std::string &title,
                  const std::string &body, const std::string &extra = {}) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>dyxd: " +
      Html(title) +
      "</title>\n<link rel=\"stylesheet\" href=\"/static/dyx.css\">\n"
      "<link rel=\"icon\" href=\"/static/dyx.svg\" type=\"image/svg+xml\">\n"
      "<script src=\"/static/dyx.js\" defer></script>\n</head>\n<body data-view=\"" +
      Html(view) + "\" data-readonly=\"" + (frame.readonly ? "1" : "0") + "\"" + extra +
      ">\n<header><h1>dyxd</h1><nav><a href=\"/\">Jobs</a> <a href=\"/queues\">Queues</a> "
      "<a href=\"/history\">History</a> <a href=\"/pipeline\">Pipeline</a></nav>";
  if (frame.readonly) {
    out += "<p id=\"mode\" class=\"readonly\">read-only</p>";
  } else {
    // The form and the forget button start out hidden, so a browser without script shows neither.
    // A read-only page has none of these elements, not even the message line.
    out +=
        "<form id=\"token-form\" hidden><label>Token (scsi0/spool/dyxd.token in the root) "
        "<input id=\"token-input\" type=\"password\" autocomplete=\"off\" required></label> "
        "<button type=\"submit\">Use</button></form>"
        "<button id=\"token-forget\" type=\"button\" hidden>Forget the token</button>"
        "<p id=\"message\" role=\"status\"></p>";
  }
  out += "<p id=\"updated\">Updated <time>" + Html(frame.updated) + "</time></p>";
  return out + "</header>\n<main>\n" + body + "</main>\n</body>\n</html>\n";
}

// Queue 3 of type "hold" named "Night" gives "3 hold (Night)"; without a name it is "3 hold". The
// result is plain text, still to be escaped by the caller.
std::string QueueLabel(const Json &q) {
  const std::string name = Str(q, "name");
  return Str(q, "queue") + " " + Str(q, "type") + (name.empty() ? "" : " (" + name + ")");
}

// `selected` is compared with the queue number as text. When it is empty or matches no queue, no
// option is marked and the browser falls back to the first one, "all queues".
std::string QueueOptions(const Json &queues, const std::string &selected) {
  std::string out = "<option value=\"\">all queues</option>";
  for (const Json &q : queues["queues"]) {
    const std::string n = Str(q, "queue");
    out += "<option value=\"" + Html(n) + "\"" + (n == selected ? " selected" : "") + ">" +
           Html(QueueLabel(q)) + "</option>";
  }
  return out;
}

// An action without an entry here is shown under its own name, so its button appears all the same.
std::string Labelled(const char *action) {
  const std::pair<const char *, const char *> labels[] = {
      {"hold", "Hold"}, {"release", "Release"}, {"cancel", "Cancel"}, {"reprint", "Reprint"}};
  for (const auto &[a, label] : labels)
    if (std::string(a) == action) return label;
  return action;
}

// The operator's controls of one job, only those its state allows; the
// script shows them once it has the token. A move goes to another queue,
// chosen in the menu (nothing is chosen first).
std::string Actions(const Json &job, const Json &queues) {
  const std::string n = Str(job, "job");
  const std::string title = Str(job, "title");
  std::string out = "<td class=\"actions\" hidden>";
  bool move = false;
  // A job without "actions" counts as allowing none. The cell is returned even then, which keeps
  // the row as wide as its heading.
  for (const Json &a : job.value("actions", Json::array())) {
    const std::string action = a.get<std::string>();
    // Only noted here: the menu is written after the loop, so it follows the buttons wherever
    // "move" stands in the list.
    if (action == "move") {
      move = true;
      continue;
    }
    out += "<button type=\"button\" data-action=\"" + Html(action) + "\" data-job=\"" + Html(n) +
           "\" data-title=\"" + Html(title) + "\">" + Html(Labelled(action.c_str())) + "</button> ";
  }
  if (move) {
    out += "<select data-action=\"move\" data-job=\"" + Html(n) +
           "\" aria-label=\"move to queue\"><option value=\"\" selected>Move to…</option>";
    // The job's own queue is left out, as moving there would change nothing.
    for (const Json &q : queues["queues"])
      if (Str(q, "queue") != Str(job, "queue"))
        out +=
            "<option value=\"" + Html(Str(q, "queue")) + "\">" + Html(QueueLabel(q)) + "</option>";
    out += "</select>";
  }
  return out + "</td>";
}

// `first` names the member for a leading column, such as the rank or the slot; null writes no such
// cell. It must agree with the headings given to Stage, or the cells shift against them.
std::string PairRows(const Json &entries, const char *first) {
  std::string out;
  for (const Json &p : entries) {
    out += "<tr>" + (first ? Cell(Str(p, first)) : std::string()) + Cell(Str(p, "key"));
    // "job" must be present in every entry, null when no job of the store belongs to it; such an
    // entry gets plain text, as there is no job page to link to.
    out += p["job"].is_null() ? Cell("non-spool")
                              : "<td><a href=\"/jobs/" + Html(Str(p, "job")) + "\">" +
                                    Html(Str(p, "job")) + "</a></td>";
    out += Cell(Str(p, "state")) + LineCell(Str(p, "owner"), "owner") +
           LineCell(Str(p, "title"), "title") + "</tr>";
  }
  return out;
}

// A stage's table, or nothing while the stage is empty.
std::string Stage(const char *id, const char *title, const std::vector<std::string> &head,
                  const Json &entries, const char *first) {
  // Anything but an array counts as empty. An empty stage is still written with its id and
  // headings, only hidden and without rows.
  const bool empty = !entries.is_array() || entries.empty();
  return "<div class=\"stage\"" + std::string(empty ? " hidden" : "") + "><h3>" + title +
         "</h3><table id=\"" + id + "\">" + Head(head) + "<tbody>" +
         (empty ? std::string() : PairRows(entries, first)) + "</tbody></table></div>";
}

std::string PipelineSection(const Json &status) {
  // "ripping" is a single object or null, unlike the other two stages, which are lists. Wrapping
  // it in a list of one lets Stage and the idle test treat all three alike.
  const Json ripping =
      status["ripping"].is_null() ? Json::array() : Json::array({status["ripping"]});
  const bool idle = ripping.empty() && status["waiting"].empty() && status["printing"].empty();
  std::string out = "<section id=\"pipeline\"><h2>Pipeline</h2>";
  // The idle line is always in the page; it is hidden as soon as one of the three stages has an
  // entry.
  out += std::string("<p id=\"pipeline-idle\" class=\"empty\"") + (idle ? "" : " hidden") +
         ">idle</p>";
  // No rank or slot here, so null goes with a heading list that starts at "Key".
  out += Stage("ripping", "Ripping", {"Key", "Job", "State", "Owner", "Title"}, ripping, nullptr);
  out += Stage("waiting", "Waiting", {"Rank", "Key", "Job", "State", "Owner", "Title"},
               status["waiting"], "rank");
  out += Stage("printing", "Printing", {"Slot", "Key", "Job", "State", "Owner", "Title"},
               status["printing"], "slot");
  return out + "</section>\n";
}

// What the printer does: idle, printing job N (its stage and share), or
// stopped; whether it takes new jobs; and its switches.
std::string PrinterSection(const PageFrame &frame, const Json &status) {
  // A status without "printer" still renders: the state reads "unknown", the job line stays hidden
  // and new jobs count as accepted.
  const Json printer = status.value("printer", Json::object());
  const std::string state = Str(printer, "state");
  const bool accepting = printer.value("accepting", true);
  std::string out = "<section id=\"printer\"><h2>Printer</h2><p id=\"printer-state\" class=\"" +
                    Html("printer-" + state) + "\">" + Html(state.empty() ? "unknown" : state) +
                    "</p>";
  // A missing "job" and a null one mean the same, nothing in print. The paragraph is then written
  // empty and hidden.
  const Json job = printer.value("job", Json(nullptr));
  out += std::string("<p id=\"printer-job\"") + (job.is_object() ? "" : " hidden") + ">";
  if (job.is_object())
    out += "job <a href=\"/jobs/" + Html(Str(job, "job")) + "\">" + Html(Str(job, "job")) +
           "</a> <span class=\"name\">" + Html(Str(job, "name")) +
           "</span>: " + Html(Str(job, "stage")) + ", " + Html(Str(job, "pages")) +
           " pages, <progress max=\"100\" value=\"" + Html(Str(job, "percent")) +
           "\"></progress> " + Html(Str(job, "percent")) + " %";
  out += "</p><p id=\"printer-intake\">" +
         std::string(accepting ? "accepting new jobs" : "rejecting new jobs") + "</p>";
  if (!frame.readonly) {
    // Only the exact state "stopped" offers Resume; idle, printing and an unknown state all offer
    // Pause. The intake switch below depends on `accepting` alone, so a stopped printer can still
    // be told to take or refuse jobs.
    const bool paused = state == "stopped";
    out += "<p class=\"actions printer-actions\" hidden>";
    out += paused ? "<button type=\"button\" data-printer=\"resume\">Resume printing</button> "
                  : "<button type=\"button\" data-printer=\"pause\">Pause printing</button> ";
    out += accepting ? "<button type=\"button\" data-printer=\"reject\">Reject new jobs</button>"
                     : "<button type=\"button\" data-printer=\"accept\">Accept new jobs</button>";
    out += "</p>";
  }
  return out + "</section>\n";
}

// A page count the record does not know (below 0) is shown as none.
std::string PagesText(const Json &job) {
  // The member is looked up only once it is known to exist. 0 is a known count and gives "0"; -1,
  // a missing member or one that is not a number gives an empty text.
  const Json &p = job.contains("pages") ? job["pages"] : Json(nullptr);
  return p.is_number() && p.get<int64_t>() >= 0 ? p.dump() : "";
}

// Shifts the first letter by the distance between 'a' and 'A': "queue" becomes "Queue". That holds
// only for a first character from a to z, so column names must begin with one; an empty name is
// returned unchanged.
std::string Titled(const std::string &column) {
  std::string t = column;
  if (!t.empty()) t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

// A view without a query links to "/" rather than "/?". The address is escaped as a whole, so an &
// between two parameters is written as a reference, which the browser turns back before following
// the link.
std::string Link(const JobListView &view, const std::string &label, const char *cls = nullptr) {
  const std::string q = QueryOf(view);
  return "<a href=\"" + Html("/" + (q.empty() ? "" : "?" + q)) + "\"" +
         (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + Html(label) + "</a>";
}

// Works from `rows.page`, the page really shown, not from the one in `view`. The copy `at` keeps
// the filter and the sort order, and both links set its page afresh: on page 2 of 3 it is 1 for
// the first link and 3 for the second.
std::string Paging(const JobListView &view, const JobRows &rows) {
  std::string out = "<nav id=\"paging\"" + std::string(rows.pages > 1 ? "" : " hidden") + ">";
  JobListView at = view;
  if (rows.page > 1) {
    at.page = rows.page - 1;
    out += Link(at, "« previous", "previous") + " ";
  }
  out +=
      "<span>page " + std::to_string(rows.page) + " of " + std::to_string(rows.pages) + "</span>";
  if (rows.page < rows.pages) {
    at.page = rows.page + 1;
    out += " " + Link(at, "next »", "next");
  }
  return out + "</nav>";
}

// A job's fields as the operator reads them: each with its label, empty ones
// left out; `display` makes the text of those that are not plain members.
struct Field {
  const char *key;
  const char *label;
};
// The order here is the order on the page. A key that is a plain member of the job object needs no
// more than an entry; one whose text is put together needs a case in FieldText as well.
const Field kJobFields[] = {
    {"state", "State"},       {"queue", "Queue"},          {"rank", "Place in queue"},
    {"title", "Title"},       {"owner", "Owner"},          {"submitted_by", "Submitted by"},
    {"document", "Document"}, {"name", "Job name"},        {"pages", "Pages"},
    {"size", "Size (bytes)"}, {"file_count", "Files"},     {"paper", "Paper"},
    {"mode_text", "Mode"},    {"arrived_text", "Arrived"}, {"print_time_text", "Print time"},
    {"error", "Error"},       {"device", "Output device"}, {"ticket", "Ticket"},
    {"lpdhost", "LPD host"},  {"cust1", "Custom 1"},       {"cust2", "Custom 2"},
    {"cust5", "Custom 5"},    {"cust6", "Custom 6"},       {"real_job", "Data of job"},
};
// What only the server's own people read: folded away.
const Field kInternalFields[] = {
    {"state_code", "State code"},
    {"source", "Source"},
    {"attributes", "Attributes"},
    {"pointers", "Pointers"},
    {"sub_file_0", "Sub-file 0"},
    {"alert_id", "Alert"},
    {"arrived", "Arrived (clock seconds)"},
    {"print_time", "Print time (clock seconds)"},
    {"mode", "Mode number"},
};

// The queue is shown with its type, as "4 (hold)". Because of the brackets this text is never
// empty, so FieldRows always keeps the queue's row.
std::string FieldText(const Json &job, const char *key) {
  if (std::string(key) == "queue") return Str(job, "queue") + " (" + Str(job, "queue_type") + ")";
  if (std::string(key) == "pages") return PagesText(job);
  return Str(job, key);
}

// `last` is one past the final entry, as std::end gives it. The raw key goes into data-key, so a
// row can be found without relying on its label.
std::string FieldRows(const Json &job, const Field *first, const Field *last) {
  std::string out;
  for (const Field *f = first; f != last; ++f) {
    const std::string text = FieldText(job, f->key);
    if (text.empty()) continue;
    out += "<tr data-key=\"" + Html(f->key) + "\"><th>" + Html(f->label) + "</th>" + Cell(text) +
           "</tr>";
  }
  return out;
}

}  // namespace

// Goes over the input once and never looks at its own output, so the & of a reference it has just
// written is not escaped again. Text that already holds a reference is taken literally: "&lt;"
// becomes "&amp;lt;". Escape a value exactly once. All other bytes pass unchanged, so UTF-8 text
// stays whole.
std::string Html(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JobListPage(const PageFrame &frame, const JobListView &view, const JobRows &rows,
                        const Json &queues, const Json &pipeline) {
  std::string body =
      "<section id=\"joblist\"><h2>Jobs</h2>"
      "<form id=\"filter\" method=\"get\" action=\"/\"><label>Queue <select name=\"queue\">" +
      QueueOptions(queues, view.queue) + "</select></label> <label>Owner <select name=\"owner\">" +
      "<option value=\"\">all owners</option>";
  // An owner in the view who is not among `rows.owners` leaves every option unmarked, and the
  // browser then shows "all owners".
  for (const std::string &o : rows.owners)
    body += "<option value=\"" + Html(o) + "\"" + (o == view.owner ? " selected" : "") + ">" +
            Html(o) + "</option>";
  body += "</select></label>";
  // Submitting a GET form replaces the query of the address, so the sort order has to travel as
  // hidden inputs or a new filter would lose it. The page number is not carried along, since it
  // belongs to the old selection.
  if (!view.sort.empty())
    body += "<input type=\"hidden\" name=\"sort\" value=\"" + Html(view.sort) +
            "\"><input type=\"hidden\" name=\"order\" value=\"" +
            (view.descending ? "desc" : "asc") + "\">";
  body += " <button type=\"submit\">Show</button> <span id=\"total\">" +
          std::to_string(rows.total) + (rows.total == 1 ? " job" : " jobs") + "</span></form>";
  body += "<table id=\"jobs\"><thead><tr>";
  for (const std::string &c : JobColumns()) {
    const bool current = c == view.sort;
    // Each heading links to the view that a click on it should give. Sorted by size ascending, the
    // size heading leads to descending and, from there, back to ascending; any other heading
    // starts ascending. The page goes back to 1 because another order puts other jobs on the
    // current page.
    JobListView sorted = view;
    sorted.sort = c;
    sorted.descending = current && !view.descending;
    sorted.page = 1;
    const std::string q = QueryOf(sorted);
    body += "<th><a href=\"" + Html("/?" + q) + "\" data-sort=\"" + Html(c) + "\"" +
            (current ? std::string(" class=\"sorted ") + (view.descending ? "desc" : "asc") + "\""
                     : "") +
            ">" + Html(Titled(c)) + "</a></th>";
  }
  // Tied to the same condition as the Actions cell in each row, and hidden like it; changing one
  // without the other would put headings and cells out of step.
  if (!frame.readonly) body += "<th class=\"actions\" hidden>Actions</th>";
  body += "</tr></thead><tbody>";
  for (const Json &j : rows.rows) {
    const std::string job = Str(j, "job");
    // The cells are written in a fixed order: queue, position, job, state, owner, title, pages,
    // size, arrival. The headings come from JobColumns(), so a column added, removed or moved
    // there needs the same change here.
    body += "<tr data-job=\"" + Html(job) + "\">" + Cell(Str(j, "queue")) +
            Cell(Str(j, "position")) + "<td><a href=\"/jobs/" + Html(job) + "\">" + Html(job) +
            "</a></td>" + Cell(Str(j, "state")) + LineCell(Str(j, "owner"), "owner") +
            LineCell(Str(j, "title"), "title") + Cell(PagesText(j)) + Cell(Str(j, "size")) +
            Cell(Str(j, "arrived_text"), "time");
    if (!frame.readonly) body += Actions(j, queues);
    body += "</tr>";
  }
  body += "</tbody></table>";
  // Depends on the rows of this page, not on the total.
  body += std::string("<p id=\"no-jobs\" class=\"empty\"") + (rows.rows.empty() ? "" : " hidden") +
          ">No jobs.</p>" + Paging(view, rows);
  body += "</section>\n<div class=\"side\">" + PrinterSection(frame, pipeline) +
          PipelineSection(pipeline) + "</div>\n";
  return Frame(frame, "jobs", "Jobs", body);
}

std::string QueuesPage(const PageFrame &frame, const Json &queues) {
  std::string body = "<section><h2>Queues</h2><table id=\"queues\">" +
                     Head({"Queue", "Type", "Name", "May print", "Jobs"}) + "<tbody>";
  // A queue without "may_print" is shown as "no". The job count links to the front page filtered
  // to this queue.
  for (const Json &q : queues["queues"])
    body += "<tr>" + Cell(Str(q, "queue")) + Cell(Str(q, "type")) + Cell(Str(q, "name")) +
            Cell(q.value("may_print", false) ? "yes" : "no") +
            "<td><a href=\"/?queue=" + Html(Str(q, "queue")) + "\">" + Html(Str(q, "jobs")) +
            "</a></td></tr>";
  body += "</tbody></table></section>\n";
  return Frame(frame, "queues", "Queues", body);
}

// Uses the same two sections as the front page, with the same element ids, and needs the same
// status object, the one that includes "printer".
std::string PipelinePage(const PageFrame &frame, const Json &pipeline) {
  return Frame(frame, "pipeline", "Pipeline",
               PrinterSection(frame, pipeline) + PipelineSection(pipeline));
}

std::string JobPage(const PageFrame &frame, const Json &job, const Json &queues) {
  const std::string n = Str(job, "job");
  std::string body =
      "<section id=\"job\"><h2>Job " + Html(n) + "</h2><table id=\"fields\"><tbody>" +
      FieldRows(job, std::begin(kJobFields), std::end(kJobFields)) + "</tbody></table>";
  // Actions returns a bare table cell, which is valid only inside a row, hence the table of one
  // row around it.
  if (!frame.readonly)
    body +=
        "<table class=\"job-actions\"><tbody><tr>" + Actions(job, queues) + "</tr></tbody></table>";
  // `id` is put in unescaped and must be a constant. A string value is shown without its JSON
  // quotes; anything else is written as JSON, so a list appears as [1,2].
  const auto dictionary = [&](const char *id, const char *title, const Json &entries) {
    std::string out = "<h3>" + Html(title) + "</h3><table id=\"" + id + "\">" +
                      Head({"Key", "Value"}) + "<tbody>";
    for (const auto &[key, value] : entries.items())
      out += "<tr>" + Cell(key) +
             Cell(value.is_string() ? value.get<std::string>() : value.dump()) + "</tr>";
    return out + "</tbody></table>";
  };
  body +=
      "<details id=\"internals\"><summary>Internals</summary><table "
      "id=\"internal-fields\"><tbody>" +
      FieldRows(job, std::begin(kInternalFields), std::end(kInternalFields)) + "</tbody></table>";
  // Missing members are replaced by an empty object or list, so these tables are still written,
  // with headings and no rows.
  body += dictionary("preparse", "Pre-parse keys", job.value("preparse", Json::object()));
  body += dictionary("jobconf", "Job configuration", job.value("jobconf", Json::object()));
  body += "<h3>Sub-files</h3><table id=\"subfiles\">" + Head({"Index", "Spool name", "Size"}) +
          "<tbody>";
  for (const Json &f : job.value("sub_files", Json::array()))
    body += "<tr>" + Cell(Str(f, "index")) + Cell(Str(f, "name")) + Cell(Str(f, "size")) + "</tr>";
  body += "</tbody></table></details></section>\n";
  // The job number in the body tag names the job this page is about; the leading space separates
  // it from the attribute before it.
  return Frame(frame, "job", "Job " + n, body, " data-job=\"" + Html(n) + "\"");
}

std::string HistoryPage(const PageFrame &frame, const Json &history) {
  // `total` counts all finished jobs, `shown` only those in the list. With 350 and 200 the line
  // reads "the newest 200 of 350 finished jobs"; with 12 and 12 it is just "12 finished jobs".
  const size_t total = history.value("total", size_t{0});
  const size_t shown = history["jobs"].size();
  std::string body =
      "<section id=\"history-list\"><h2>History</h2><p id=\"history-total\">" +
      (total > shown ? "the newest " + std::to_string(shown) + " of " : std::string()) +
      std::to_string(total) + (total == 1 ? " finished job" : " finished jobs") +
      "</p><table id=\"history\">" +
      Head({"Id", "Job", "Title", "Owner", "Result", "Finished", "Output", "Reason", "Pages",
            "Size"}) +
      "<tbody>";
  for (const Json &j : history["jobs"]) {
    // Empty when the object gives no job number; the cell is then left blank instead of linking to
    // a job page. The id in the first column is a different number and is not used for links.
    const std::string n = Str(j, "job");
    body +=
        "<tr data-id=\"" + Html(Str(j, "id")) + "\" class=\"" + Html("result-" + Str(j, "result")) +
        "\">" + Cell(Str(j, "id")) +
        (n.empty() ? Cell("") : "<td><a href=\"/jobs/" + Html(n) + "\">" + Html(n) + "</a></td>") +
        LineCell(Str(j, "title"), "title") + LineCell(Str(j, "owner"), "owner") +
        Cell(Str(j, "result"), "result") + Cell(Str(j, "ended_text"), "time") +
        LineCell(Str(j, "output"), "output") + Cell(Str(j, "reason")) + Cell(PagesText(j)) +
        Cell(Str(j, "size")) + "</tr>";
  }
  body += std::string("</tbody></table><p id=\"no-history\" class=\"empty\"") +
          (shown == 0 ? "" : " hidden") + ">No finished jobs.</p></section>\n";
  return Frame(frame, "history", "History", body);
}

// Needs nothing but the status and the message, no frame and no JSON, so it can be made when no
// data was obtained. It loads no script, and its navigation leads only to the job list.
std::string ErrorPage(unsigned status, const std::string &message) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>dyxd: " +
         std::to_string(status) +
         "</title>\n<link rel=\"stylesheet\" href=\"/static/dyx.css\">\n</head>\n<body>\n"
         "<header><h1>dyxd</h1><nav><a href=\"/\">Jobs</a></nav></header>\n<main><h2>" +
         std::to_string(status) + "</h2><p class=\"error\">" + Html(message) +
         "</p></main>\n</body>\n</html>\n";
}

}  // namespace dyxd
