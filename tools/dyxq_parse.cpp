// dyxq and the pre-parser: the head of a job's print data turned into its
// fields as a receiver has it done (submit), what the pre-parser finds in a
// file (parse, with a PPD plain or gzip-compressed), the job's pre-parse
// dictionary (show), and the demo's three jobs of three languages.
#include <cups/file.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "common/job_dictionaries.h"
#include "common/job_views.h"
#include "common/receiver_preparse.h"
#include "common/names.h"
#include "tools/dyxq.h"

// libcups's PPD calls are deprecated but are the one reader of PPDs Debian ships.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace dyxq {
namespace {

constexpr size_t kHeadBytes = 1024;
constexpr long kTailBytes = 8192;
constexpr size_t kPpdLimit = 16 << 20;  // far beyond any real PPD

// The language of print data by its first bytes: a PDF file begins with
// "%PDF-", a PJL job with the Universal Exit Language or "@PJL"; anything
// else goes to the PostScript scanner, as the library's selector has it.

const char *LanguageName(int32_t language) {
  return language == DYX_PDL_PDF ? "PDF" : language == DYX_PDL_PJL ? "PJL" : "PostScript";
}

const char *ItemName(int32_t item) {
  static const char *const kNames[] = {
      "owner",          "title",        "custom 1",      "custom 2",      "custom 3",
      "output mode",    "page count",   "print time",    "pers password", "dept password",
      "job accounting", "computer",     "port",          "multi-page",    "resolution",
      "auth tag",       "billing code", "billing id 1",  "billing str 1", "billing id 2",
      "billing str 2",  "billing id 3", "billing str 3", "client job id", "submitter"};
  return item >= 0 && item <= DYX_ITEM_SUBMITTER ? kNames[item] : "unknown";
}

struct FoundItem {
  int32_t item;
  std::string value;
};

// What a scan reports; passwords never leave it in the clear.
int32_t Collect(void *ctx, int32_t item, const char *value) {
  auto &items = *static_cast<std::vector<FoundItem> *>(ctx);
  if (item == DYX_ITEM_PRINT_TIME)
    items.push_back({item, std::to_string(DYX_ITEM_TIME_VALUE(value))});
  else if (item == DYX_ITEM_PERS_PASSWORD || item == DYX_ITEM_DEPT_PASSWORD)
    items.push_back({item, value != nullptr && value[0] != '\0' ? "(set)" : ""});
  else
    items.push_back({item, value != nullptr ? value : ""});
  return 0;
}

// Readers over a host file, the way the library's own readers hand out its
// data: lines with their run of line ends (mode 1), raw blocks (mode 0).
int32_t ReadHost(void *source, char *buffer, int32_t capacity, int32_t mode) {
  FILE *f = static_cast<FILE *>(source);
  if (mode != 1) {
    const size_t n = std::fread(buffer, 1, static_cast<size_t>(capacity), f);
    return static_cast<int32_t>(n);
  }
  int32_t length = 0;
  int c;
  bool lineEnd = false;
  while ((c = std::fgetc(f)) != EOF) {
    const bool isEnd = c == '\r' || c == '\n';
    if (lineEnd && !isEnd) {
      std::ungetc(c, f);
      break;
    }
    lineEnd = lineEnd || isEnd;
    if (length < capacity) buffer[length] = static_cast<char>(c);
    if (length < INT32_MAX) ++length;
  }
  return length;
}

int32_t TailHost(void *source) {
  FILE *f = static_cast<FILE *>(source);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  return std::fseek(f, size > kTailBytes ? -kTailBytes : 0, SEEK_END) == 0 ? 0 : DYX_E_MISC;
}

int32_t PagesOf(int32_t job) {
  int32_t pages = -1;
  DYXGetNumPages(job, &pages);
  return pages;
}

using dyxviews::DictEntries;
using dyxviews::JobConfEntries;
using dyxviews::PaperOf;
using dyxviews::PreparseEntries;

// Features and paper size of a host file, found through a job of its own in
// the root that is destroyed again: the feature scan and the PDF options
// write into a job's files. With a PPD, the default device uses it for
// paper names, in this process only.
struct PageFacts {
  std::vector<FoundItem> items;  // a PDF's owner, title and page count
  DictEntries features;
  std::string paper;
  int32_t pages = -1;
  bool available = false;
};

// The PPD's text: plain or gzip-compressed (Debian installs many PPDs so),
// and a PPD that libcups takes for one, as the library's PPD calls require.
std::string ReadPpd(const std::string &hostPpd) {
  cups_file_t *f = cupsFileOpen(hostPpd.c_str(), "r");
  if (f == nullptr) Fail("cannot read " + hostPpd + ": " + std::strerror(errno));
  std::string text;
  std::vector<char> buffer(64 * 1024);
  ssize_t n;
  while ((n = cupsFileRead(f, buffer.data(), buffer.size())) > 0 && text.size() <= kPpdLimit)
    text.append(buffer.data(), static_cast<size_t>(n));
  // libcups gives -1 at the end of the data as for a failed read.
  const bool whole = n > 0 || cupsFileEOF(f) != 0;
  cupsFileClose(f);
  if (!whole) Fail("cannot read " + hostPpd);
  if (text.size() > kPpdLimit) Fail(hostPpd + " is no PPD file: larger than any PPD");
  f = cupsFileOpen(hostPpd.c_str(), "r");
  ppd_file_t *ppd = f != nullptr ? ppdOpen2(f) : nullptr;
  if (f != nullptr) cupsFileClose(f);
  if (ppd == nullptr) {
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    Fail(hostPpd + " is no PPD file: " + ppdErrorString(status) +
         (line > 0 ? " on line " + std::to_string(line) : std::string()));
  }
  ppdClose(ppd);
  return text;
}

void UsePpd(const std::string &text, const std::string &folder) {
  S_DirectoryCreate(folder.c_str());
  const std::string path = folder + "/dyxq.ppd";
  const S_FileHandle f = S_FileOpen(path.c_str(), S_FILE_CREATE);
  const auto size = static_cast<int32_t>(text.size());
  if (f == 0 || S_FileWrite(f, text.data(), size) != size) Fail("cannot write " + path);
  S_FileClose(f);
  char device[DICT_READ_MAX] = "";
  if (dictRead("KW9_SYSTEM", "DEFAULTDEVICE", device) != 0 || device[0] == '\0') {
    std::strcpy(device, "dyxq");
    dictWrite("KW9_SYSTEM", "DEFAULTDEVICE", device);
  }
  dictWrite("KW9_videoDict", device, folder.c_str());
  dictWrite(device, "DEFAULTENGINE", "dyxq");
}

// Owner, title and page count of a PDF as the pre-parser reads them for the
// job (found ones only: the job's fields start empty).
std::vector<FoundItem> PdfItems(int32_t job, const char *path) {
  DYXSetUserDescriptor(job, "");
  DYXSetJobDescriptor(job, "");
  DYXSetNumPages(job, -1);
  const S_FileHandle data = S_FileOpen(path, S_FILE_READ);
  if (data == 0) return {};
  DYXParsePDLFile(data, job, DYX_PDL_PDF);
  S_FileClose(data);
  DYXJobRecord r;
  std::vector<FoundItem> items;
  if (DYXReadJobRecord(job, &r) != 0) return items;
  r.UserDescriptor[sizeof r.UserDescriptor - 1] = r.JobDescriptor[sizeof r.JobDescriptor - 1] =
      '\0';
  if (r.UserDescriptor[0] != '\0') items.push_back({DYX_ITEM_USER, r.UserDescriptor});
  if (r.JobDescriptor[0] != '\0') items.push_back({DYX_ITEM_TITLE, r.JobDescriptor});
  if (r.numPages != -1) items.push_back({DYX_ITEM_PAGE_COUNT, std::to_string(r.numPages)});
  return items;
}

PageFacts FindPageFacts(const std::string &file, int32_t language,
                        const std::optional<std::string> &ppd) {
  PageFacts facts;
  const std::string folder = "/scsi0/spool/dyxq-ppd-" + std::to_string(getpid());
  if (ppd) UsePpd(*ppd, folder);
  const int32_t job = DYXCreateJob(1, 3);
  if (job >= 0) {
    char temp[DYX_PATH_MAX];
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (DYXGetTempPath(job, 0, temp) != nullptr && temp[0] != '\0') {
      const S_FileHandle f = S_FileOpen(temp, S_FILE_CREATE);
      const auto size = static_cast<int32_t>(bytes.size());
      const bool written = f != 0 && S_FileWrite(f, bytes.data(), size) == size;
      if (f != 0) S_FileClose(f);
      char path[DYX_PATH_MAX];
      if (written && DYXSubmitSubFile(temp, job, 0) == 0 && DYXGetSubFileName(job, 0, path) &&
          path[0] != '\0') {
        if (language == DYX_PDL_PDF) {
          facts.items = PdfItems(job, path);
          DYXParsePDFPrintOptions(path, job, 1);
        } else {
          const S_FileHandle data = S_FileOpen(path, S_FILE_READ);
          if (data != 0) DYXParseBeginFeature(data, job);
          if (data != 0) S_FileClose(data);
        }
        facts.features = PreparseEntries(job);
        facts.paper = PaperOf(facts.features);
        facts.pages = PagesOf(job);
        facts.available = true;
      }
    }
    DYXDestroyJob(job);
  }
  if (ppd) S_DirectoryKillRecurse(folder.c_str());
  return facts;
}

// Writes the bytes as sub-file 0 of the job, as a receiver does.
void SpoolBytes(int32_t job, const std::string &bytes) {
  char temp[DYX_PATH_MAX];
  if (DYXGetTempPath(job, 0, temp) == nullptr || temp[0] == '\0') Fail("demo: no temporary name");
  const S_FileHandle f = S_FileOpen(temp, S_FILE_CREATE);
  if (f == 0) Fail(std::string("demo: cannot create ") + temp);
  const auto size = static_cast<int32_t>(bytes.size());
  const bool written = S_FileWrite(f, bytes.data(), size) == size;
  if (S_FileClose(f) != 0 || !written) Fail(std::string("demo: cannot write ") + temp);
  if (const int32_t rc = DYXSubmitSubFile(temp, job, 0); rc != 0)
    Fail("demo: cannot submit: " + CodeText(rc));
}

// A small PDF written one key per line, with its cross-reference table.
std::string DemoPdf() {
  const std::vector<std::string> bodies = {"<<\n/Type /Catalog\n/Pages 2 0 R\n>>",
                                           "<<\n/Type /Pages\n/Kids []\n/Count 3\n>>",
                                           "<<\n/Title (Demo Brochure)\n/Author (Bea Brown)\n>>"};
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  return out + "trailer\n<<\n/Size 4\n/Root 1 0 R\n/Info 3 0 R\n>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace

int32_t PreparseSubFile0(int32_t job, const std::optional<std::string> &name) {
  const int32_t rc = dyxviews::PreParseSubFile0(job);
  // The operator's own name outranks the one in the data.
  if (name) DYXSetUserDescriptor(job, name->c_str());
  return rc;
}

int RunParse(const Context &, const Args &args) {
  const std::string &file = args.positional[0];
  FILE *f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) Fail("cannot read " + file + ": " + std::strerror(errno));
  char head[kHeadBytes];
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::rewind(f);
  const int32_t language = dyxviews::LanguageOf(std::string(head, n));
  std::optional<std::string> ppd;
  if (const auto hostPpd = args.Value("--ppd")) {
    ppd = ReadPpd(*hostPpd);
  }
  CheckRequiredRoot();  // the page facts come through a job of the root
  std::vector<FoundItem> items;
  int32_t rc = 0;
  if (language != DYX_PDL_PDF)
    rc = DYXParsePDLStream(&items, &Collect, &ReadHost, &TailHost, f, language);
  std::fclose(f);
  // PJL data carries no feature comments or page boxes. A PDF is read as
  // the job's own data: the pre-parser opens no file for a caller's handler.
  PageFacts facts = language == DYX_PDL_PJL ? PageFacts{} : FindPageFacts(file, language, ppd);
  if (language == DYX_PDL_PDF) items = std::move(facts.items);

  if (args.Has("--json")) {
    dyxviews::Json doc = dyxviews::Json::object();
    doc["file"] = file;
    doc["language"] = LanguageName(language);
    doc["result"] = rc;
    doc["items"] = dyxviews::Json::array();
    for (const FoundItem &i : items) {
      dyxviews::Json item = dyxviews::Json::object();
      item["item"] = i.item;
      item["name"] = ItemName(i.item);
      item["value"] = dyxviews::Utf8Text(i.value);
      doc["items"].push_back(item);
    }
    doc["paper"] = facts.paper.empty() ? dyxviews::Json(nullptr) : dyxviews::Json(dyxviews::Utf8Text(facts.paper));
    doc["features"] = dyxviews::Json::object();
    for (const auto &[key, value] : facts.features) doc["features"][dyxviews::Utf8Text(key)] = dyxviews::Utf8Text(value);
    std::fputs(dyxviews::JsonText(doc).c_str(), stdout);
    return rc < 0 ? kExitFailure : 0;
  }
  std::printf("%s: %s, %zu item%s%s\n", file.c_str(), LanguageName(language), items.size(),
              items.size() == 1 ? "" : "s", rc < 0 ? (", result " + CodeText(rc)).c_str() : "");
  for (const FoundItem &i : items)
    std::printf("  %-15s %s\n", ItemName(i.item), dyxviews::TerminalText(i.value).c_str());
  if (language != DYX_PDL_PJL) {
    std::printf("  %-15s %s\n", "paper",
                facts.paper.empty() ? "none" : dyxviews::TerminalText(facts.paper).c_str());
    std::printf("  %-15s %zu\n", "features", facts.features.size());
    for (const auto &[key, value] : facts.features)
      std::printf("    %s = %s\n", dyxviews::TerminalText(key).c_str(), dyxviews::TerminalText(value).c_str());
  }
  return rc < 0 ? kExitFailure : 0;
}

void DemoPreparse(void (*step)(const std::string &), void (*detail)(const std::string &)) {
  const struct {
    const char *what;
    std::string data;
  } jobs[] = {
      {"PostScript",
       "%!PS-Adobe-3.0\n%%Title: (Quarterly Report)\n%%For: anna\n%%Pages: 4\n"
       "%%VORCustom1: <436F73742063656E747265>\n%%EndComments\nshowpage\n%%EOF\n"},
      {"PJL",
       "\x1b%-12345X@PJL JOB NAME=\"Invoice 2231\"\r\n@PJL SET USERNAME=\"bert\"\r\n"
       "@PJL SET COPIES=2\r\n@PJL COMMENT VORPJL SET Duplex=On\r\n@PJL ENTER LANGUAGE=PCL\r\n"},
      {"PDF", DemoPdf()},
  };
  step("submit one PostScript, one PJL and one PDF job; the pre-parser names them from their data");
  for (const auto &j : jobs) {
    const int32_t job = DYXCreateJob(1, 3);
    if (job < 0) Fail("demo: cannot create a job: " + CodeText(job));
    SpoolBytes(job, j.data);
    const int32_t rc = PreparseSubFile0(job, std::nullopt);
    const JobInfo info = ReadJob(job);
    detail(std::string(j.what) + " job " + std::to_string(job) + ": DYXParsePDLFile " +
           std::to_string(rc) + "; name \"" + dyxviews::TerminalText(info.name) + "\", document \"" +
           dyxviews::TerminalText(info.document) + "\", pages " +
           (PagesOf(job) >= 0 ? std::to_string(PagesOf(job)) : std::string("unknown")));
    for (const auto &[key, value] : PreparseEntries(job))
      detail("  pre-parse " + dyxviews::TerminalText(key) + " = " + dyxviews::TerminalText(value));
    if (const int32_t destroyed = DYXDestroyJob(job); destroyed != 0)
      Fail("demo: cannot destroy job " + std::to_string(job) + ": " + CodeText(destroyed));
  }
  detail("the three jobs are destroyed again");
}

}  // namespace dyxq
