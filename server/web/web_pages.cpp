// The status page's HTML.
#include "server/web/web_pages.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dyxd {
namespace {

using dyxviews::Json;

// A member as text: strings as they are, numbers as JSON writes them, null as "".
std::string Str(const Json &j, const char *key) {
  if (!j.is_object() || !j.contains(key) || j[key].is_null()) return "";
  if (j[key].is_string()) return j[key].get<std::string>();
  return j[key].dump();
}

std::string Cell(const std::string &text, const char *cls = nullptr) {
  return cls ? "<td class=\"" + std::string(cls) + "\">" + Html(text) + "</td>"
             : "<td>" + Html(text) + "</td>";
}

std::string Head(const std::vector<std::string> &titles) {
  std::string out = "<thead><tr>";
  for (const std::string &t : titles) out += "<th>" + Html(t) + "</th>";
  return out + "</tr></thead>";
}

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
      "<a href=\"/pipeline\">Pipeline</a></nav>";
  if (frame.readonly) {
    out += "<p id=\"mode\" class=\"readonly\">read-only</p>";
  } else {
    out +=
        "<form id=\"token-form\" hidden><label>Token (scsi0/spool/dyxd.token in the root) "
        "<input id=\"token-input\" type=\"password\" autocomplete=\"off\" required></label> "
        "<button type=\"submit\">Use</button></form>"
        "<p id=\"message\" role=\"status\"></p>";
  }
  return out + "</header>\n<main>\n" + body + "</main>\n</body>\n</html>\n";
}

std::string QueueOptions(const Json &queues, const std::string &selected, bool withAll) {
  std::string out = withAll ? "<option value=\"\">all queues</option>" : "";
  for (const Json &q : queues["queues"]) {
    const std::string n = Str(q, "queue");
    out += "<option value=\"" + Html(n) + "\"" + (n == selected ? " selected" : "") + ">" +
           Html(n + " " + Str(q, "type")) + "</option>";
  }
  return out;
}

// The operator's controls of one job; the script shows them once it has the token.
std::string Actions(const std::string &job, const Json &queues) {
  return "<td class=\"actions\" hidden>"
         "<button type=\"button\" data-action=\"hold\" data-job=\"" +
         Html(job) +
         "\">Hold</button> "
         "<button type=\"button\" data-action=\"release\" data-job=\"" +
         Html(job) +
         "\">Release</button> "
         "<button type=\"button\" data-action=\"cancel\" data-job=\"" +
         Html(job) +
         "\">Cancel</button> "
         "<select data-move=\"" +
         Html(job) + "\" aria-label=\"queue\">" + QueueOptions(queues, "", false) +
         "</select> <button type=\"button\" data-action=\"move\" data-job=\"" + Html(job) +
         "\">Move</button></td>";
}

// The sort value of a row's column: numbers compare as numbers.
bool Less(const Json &a, const Json &b, const std::string &column) {
  const char *key = column == "rank" ? "position" : column.c_str();
  const Json &x = a.contains(key) ? a[key] : Json(nullptr);
  const Json &y = b.contains(key) ? b[key] : Json(nullptr);
  if (x.is_number() && y.is_number()) return x.get<double>() < y.get<double>();
  return Str(a, key) < Str(b, key);
}

std::string PairRows(const Json &entries, const char *first) {
  std::string out;
  for (const Json &p : entries) {
    out += "<tr>" + (first ? Cell(Str(p, first)) : std::string()) + Cell(Str(p, "key"));
    out += p["job"].is_null() ? Cell("non-spool")
                              : "<td><a href=\"/jobs/" + Html(Str(p, "job")) + "\">" +
                                    Html(Str(p, "job")) + "</a></td>";
    out += Cell(Str(p, "state")) + Cell(Str(p, "owner")) + Cell(Str(p, "title")) + "</tr>";
  }
  return out;
}

std::string PipelineSection(const Json &status) {
  std::string out = "<section id=\"pipeline\"><h2>Pipeline</h2><h3>Ripping</h3>";
  out += "<table id=\"ripping\">" + Head({"Key", "Job", "State", "Owner", "Title"}) + "<tbody>" +
         (status["ripping"].is_null() ? std::string()
                                      : PairRows(Json::array({status["ripping"]}), nullptr)) +
         "</tbody></table>";
  out += "<h3>Waiting</h3><table id=\"waiting\">" + Head({"Rank", "Key", "Job", "State", "Owner", "Title"}) +
         "<tbody>" + PairRows(status["waiting"], "rank") + "</tbody></table>";
  out += "<h3>Printing</h3><table id=\"printing\">" +
         Head({"Slot", "Key", "Job", "State", "Owner", "Title"}) + "<tbody>" +
         PairRows(status["printing"], "slot") + "</tbody></table></section>\n";
  return out;
}

// A page count the record does not know (below 0) is shown as none.
std::string PagesText(const Json &job) {
  const Json &p = job.contains("pages") ? job["pages"] : Json(nullptr);
  return p.is_number() && p.get<int64_t>() >= 0 ? p.dump() : "";
}

std::string Titled(const std::string &column) {
  std::string t = column;
  if (!t.empty()) t[0] = static_cast<char>(t[0] - 'a' + 'A');
  return t;
}

}  // namespace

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

const std::vector<std::string> &JobColumns() {
  static const std::vector<std::string> columns = {"queue", "rank",  "job",  "state",  "owner",
                                                   "title", "pages", "size", "arrived"};
  return columns;
}

std::string JobListPage(const PageFrame &frame, const JobListView &view, const Json &listing,
                        const Json &queues, const Json &pipeline) {
  std::vector<Json> rows;
  for (const Json &q : listing["queues"])
    for (const Json &j : q["jobs"]) rows.push_back(j);
  if (!view.sort.empty()) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Json &a, const Json &b) {
      return view.descending ? Less(b, a, view.sort) : Less(a, b, view.sort);
    });
  }
  std::string body =
      "<section id=\"joblist\"><h2>Jobs</h2>"
      "<form id=\"filter\" method=\"get\" action=\"/\"><label>Queue <select name=\"queue\">" +
      QueueOptions(queues, view.queue, true) + "</select></label>";
  if (!view.sort.empty())
    body += "<input type=\"hidden\" name=\"sort\" value=\"" + Html(view.sort) +
            "\"><input type=\"hidden\" name=\"order\" value=\"" +
            (view.descending ? "desc" : "asc") + "\">";
  body += " <button type=\"submit\">Show</button></form>";
  body += "<table id=\"jobs\"><thead><tr>";
  for (const std::string &c : JobColumns()) {
    const bool current = c == view.sort;
    const std::string order = current && !view.descending ? "desc" : "asc";
    std::string href = "/?";
    if (!view.queue.empty()) href += "queue=" + view.queue + "&";
    href += "sort=" + c + "&order=" + order;
    body += "<th><a href=\"" + Html(href) + "\" data-sort=\"" + Html(c) + "\"" +
            (current ? std::string(" class=\"sorted ") + (view.descending ? "desc" : "asc") + "\""
                     : "") +
            ">" + Html(Titled(c)) + "</a></th>";
  }
  if (!frame.readonly) body += "<th class=\"actions\" hidden>Actions</th>";
  body += "</tr></thead><tbody>";
  for (const Json &j : rows) {
    const std::string job = Str(j, "job");
    body += "<tr data-job=\"" + Html(job) + "\">" + Cell(Str(j, "queue")) +
            Cell(Str(j, "position")) + "<td><a href=\"/jobs/" + Html(job) + "\">" + Html(job) +
            "</a></td>" + Cell(Str(j, "state")) + Cell(Str(j, "owner")) +
            Cell(Str(j, "title"), "title") + Cell(PagesText(j)) + Cell(Str(j, "size")) +
            Cell(Str(j, "arrived_text"));
    if (!frame.readonly) body += Actions(job, queues);
    body += "</tr>";
  }
  body += "</tbody></table>";
  body += std::string("<p id=\"no-jobs\" class=\"empty\"") + (rows.empty() ? "" : " hidden") +
          ">No jobs.</p>";
  body += "</section>\n" + PipelineSection(pipeline);
  return Frame(frame, "jobs", "Jobs", body);
}

std::string QueuesPage(const PageFrame &frame, const Json &queues) {
  std::string body = "<section><h2>Queues</h2><table id=\"queues\">" +
                     Head({"Queue", "Type", "Name", "May print", "Jobs"}) + "<tbody>";
  for (const Json &q : queues["queues"])
    body += "<tr>" + Cell(Str(q, "queue")) + Cell(Str(q, "type")) + Cell(Str(q, "name")) +
            Cell(q.value("may_print", false) ? "yes" : "no") +
            "<td><a href=\"/?queue=" + Html(Str(q, "queue")) + "\">" + Html(Str(q, "jobs")) +
            "</a></td></tr>";
  body += "</tbody></table></section>\n";
  return Frame(frame, "queues", "Queues", body);
}

std::string PipelinePage(const PageFrame &frame, const Json &pipeline) {
  std::string body = PipelineSection(pipeline);
  body += "<p id=\"walk\">Status walk: ";
  for (const Json &j : pipeline["jobs"]) body += Html(j.dump()) + " ";
  body += "</p>\n";
  return Frame(frame, "pipeline", "Pipeline", body);
}

std::string JobPage(const PageFrame &frame, const Json &job, const Json &queues) {
  const std::string n = Str(job, "job");
  std::string body = "<section id=\"job\"><h2>Job " + Html(n) + "</h2><table id=\"fields\">" +
                     Head({"Field", "Value"}) + "<tbody>";
  for (const auto &[key, value] : job.items()) {
    if (key == "preparse" || key == "jobconf" || key == "sub_files") continue;
    body += "<tr><th>" + Html(key) + "</th>" +
            Cell(value.is_string() ? value.get<std::string>()
                 : value.is_null() ? ""
                                   : value.dump()) +
            "</tr>";
  }
  body += "</tbody></table>";
  if (!frame.readonly)
    body +=
        "<table class=\"job-actions\"><tbody><tr>" + Actions(n, queues) + "</tr></tbody></table>";
  const auto dictionary = [&](const char *id, const char *title, const Json &entries) {
    std::string out = "<h3>" + Html(title) + "</h3><table id=\"" + id + "\">" +
                      Head({"Key", "Value"}) + "<tbody>";
    for (const auto &[key, value] : entries.items())
      out += "<tr>" + Cell(key) +
             Cell(value.is_string() ? value.get<std::string>() : value.dump()) + "</tr>";
    return out + "</tbody></table>";
  };
  body += dictionary("preparse", "Pre-parse keys", job.value("preparse", Json::object()));
  body += dictionary("jobconf", "Job configuration", job.value("jobconf", Json::object()));
  body += "<h3>Sub-files</h3><table id=\"subfiles\">" + Head({"Index", "Spool name", "Size"}) +
          "<tbody>";
  for (const Json &f : job.value("sub_files", Json::array()))
    body += "<tr>" + Cell(Str(f, "index")) + Cell(Str(f, "name")) + Cell(Str(f, "size")) + "</tr>";
  body += "</tbody></table></section>\n";
  return Frame(frame, "job", "Job " + n, body, " data-job=\"" + Html(n) + "\"");
}

std::string ErrorPage(unsigned status, const std::string &message) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>dyxd: " +
         std::to_string(status) +
         "</title>\n<link rel=\"stylesheet\" href=\"/static/dyx.css\">\n</head>\n<body>\n"
         "<header><h1>dyxd</h1><nav><a href=\"/\">Jobs</a></nav></header>\n<main><h2>" +
         std::to_string(status) + "</h2><p class=\"error\">" + Html(message) +
         "</p></main>\n</body>\n</html>\n";
}

}  // namespace dyxd
