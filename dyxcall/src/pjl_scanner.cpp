// The PJL scanner: reads the first 16 KB of a job in blocks, picks out the
// "@PJL " commands the server understands and reports them as header items;
// with the built-in handler it also stores every other command in the job's
// pre-parse dictionary and applies a secured-print request to the job.
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "attributes/field_accessors.h"
#include "dyxcall/src/preparse.h"

namespace dyx {
namespace {

constexpr int32_t kChunkCapacity = 4096;
constexpr int kChunksExamined = 4;
constexpr size_t kKeyMax = 63, kValueMax = 255, kParameterMax = 255;
constexpr std::string_view kUel = "\x1b%-12345X";  // Universal Exit Language

bool IsControlOrBlank(unsigned char c) {
  return c <= 0x20;
}

// Bytes that end a scan, looked up in one step instead of compared one by one.
struct ByteSet {
  bool in[256] = {};
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) in[static_cast<unsigned char>(c)] = true;
  }
  bool Has(char c) const { return in[static_cast<unsigned char>(c)]; }
};
constexpr ByteSet kTextEnd("\n\r\x1b");                             // end of a key or value copy
constexpr ByteSet kKeyEndEquals("\n\r:="), kKeyEndBlank("\n\r: ");  // end of a key

// Key tests ignore case: they compare the key in upper case (ASCII), with
// its length, against upper-case texts whose length the compiler knows; so a
// test is one length comparison for most rows of the command table.
struct UpperKey {
  char text[kKeyMax + 1];
  size_t length;
  UpperKey(const char *key, size_t keyLength) : length(keyLength < kKeyMax ? keyLength : kKeyMax) {
    for (size_t i = 0; i < length; ++i) {
      const auto c = static_cast<unsigned char>(key[i]);
      text[i] = static_cast<char>(static_cast<unsigned>(c - 'a') < 26u ? c - 'a' + 'A' : c);
    }
    text[length] = '\0';
  }
};
template <size_t N>
bool KeyIs(const UpperKey &key, const char (&upper)[N]) {
  return key.length == N - 1 && std::memcmp(key.text, upper, N - 1) == 0;
}
template <size_t N>
bool KeyBegins(const UpperKey &key, const char (&upper)[N]) {
  return key.length >= N - 1 && std::memcmp(key.text, upper, N - 1) == 0;
}
bool BeginsExactly(const char *text, std::string_view prefix) {
  return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// Copies a key or a value from [from, end) into out (at most `limit`
// characters): leading control bytes and blanks skipped (across line ends),
// an opening double quote dropped, the copy ended by CR, LF or ESC (or after
// the closing quote), trailing blanks and quotes removed.
// The length of the copy.
size_t CopyText(const char *from, const char *end, size_t limit, char *out) {
  const char *p = from;
  while (p < end && IsControlOrBlank(static_cast<unsigned char>(*p))) ++p;
  bool quoted = false;
  if (p < end && *p == '"') {
    quoted = true;
    ++p;
  }
  if (static_cast<size_t>(end - p) > limit) end = p + limit;
  const char *start = p;
  while (p < end && !kTextEnd.Has(*p)) {
    if (quoted && *p == '"') {
      ++p;  // the closing quote is copied, then trimmed
      break;
    }
    ++p;
  }
  size_t n = static_cast<size_t>(p - start);
  std::memcpy(out, start, n);
  while (n > 0 && (IsControlOrBlank(static_cast<unsigned char>(out[n - 1])) || out[n - 1] == '"'))
    --n;
  out[n] = '\0';
  return n;
}

// A parameter NAME=text of a value: NAME anywhere, the first "=" after it,
// blanks skipped, a quoted text may hold blanks. False when there is none.
bool Parameter(const char *value, const char *name, char (&out)[kParameterMax + 1]) {
  const char *at = std::strstr(value, name);
  if (at == nullptr) return false;
  const char *eq = std::strchr(at + std::strlen(name), '=');
  if (eq == nullptr) return false;
  const char *p = eq + 1;
  while (*p != '\0' && IsControlOrBlank(static_cast<unsigned char>(*p))) ++p;
  bool quoted = false;
  if (*p == '"') {
    quoted = true;
    ++p;
  }
  size_t n = 0;
  while (*p != '\0' && n < kParameterMax) {
    if (*p == '"') break;
    if (!quoted && IsControlOrBlank(static_cast<unsigned char>(*p))) break;
    out[n++] = *p++;
  }
  out[n] = '\0';
  return true;
}

// The data as the scanner searches it: the chunk just read, behind the
// unfinished last line of the chunks before (a command that straddles two
// chunks is seen whole) and the few bytes in front of that line that tell
// whether a command starts there.
constexpr size_t kContext = kUel.size();
constexpr size_t kCarryMax = 4096;  // far beyond any command line
struct Window {
  char bytes[kContext + kCarryMax + kChunkCapacity + 1];
  // Whether the byte lies before the first NUL byte of the chunk it came in:
  // the search for commands in a chunk ends at its first NUL byte.
  bool live[kContext + kCarryMax + kChunkCapacity];
  size_t fill = 0;          // bytes held
  size_t from = 0;          // commands start here or later; the bytes before are context
  bool atDataStart = true;  // bytes[0] is the first byte of the data
};

struct Scan {
  void *context;
  DYXHeaderHandler handler;
  bool builtIn;
  int32_t job = -1;
  Pc2MacFn pc2mac;
  bool titleSeen = false, zvTitleSeen = false, ownerSeen = false, zvOwnerSeen = false;
  bool custom1Seen = false, custom2Seen = false, custom3Seen = false, authTagSeen = false;
  bool jobAccountSeen = false, secureSeen = false, proofSeen = false;
  char lastTitle[256] = {};
  char pendingPassword[12] = {};
  int32_t pendingScript = 4;
  char pendingMode[4] = {};
  void *slot = nullptr;
  bool stop = false;
  Window window;

  ParseContext &Context() const { return *static_cast<ParseContext *>(context); }
  int32_t Report(int32_t item, const char *value) { return handler(context, item, value); }
  bool StartsCommand(size_t at) const;
  void Chunk(size_t length);
  size_t Commands(bool last);
  void Carry(size_t from);
  void Command(const char *text, const char *end);
  void Process(const char *key, size_t keyLength, char *value);
  bool ApplyPendingRequest();
  bool Table(const char *key, const UpperKey &upper, char *value);
  void Title(const char *value);
  void JobAccounting(const char *value);
  void SecuredPrintRequest(const char *value, const char *mode);
  void AuxiliaryJobInformation(const char *value);
  void Store(const char *key, const UpperKey &upper, const char *value);
};

// "@PJL " is a command at the start of the data, after CR or LF, or right
// after the Universal Exit Language sequence (of which only its tail may lie
// in front of it at the start of the data).
bool Scan::StartsCommand(size_t at) const {
  const Window &w = window;
  if (at == 0) return w.atDataStart;
  if (w.bytes[at - 1] == '\n' || w.bytes[at - 1] == '\r') return true;
  if (at >= kUel.size())
    return std::memcmp(w.bytes + at - kUel.size(), kUel.data(), kUel.size()) == 0;
  return w.atDataStart && w.bytes[at - 1] == 'X' &&
         std::memcmp(w.bytes, kUel.data() + kUel.size() - at, at) == 0;
}

// Takes in the chunk that a read put behind the bytes held.
void Scan::Chunk(size_t length) {
  Window &w = window;
  const void *nul = std::memchr(w.bytes + w.fill, '\0', length);
  const size_t live = nul != nullptr
                          ? static_cast<size_t>(static_cast<const char *>(nul) - (w.bytes + w.fill))
                          : length;
  std::memset(w.live + w.fill, 1, live);
  std::memset(w.live + w.fill + live, 0, length - live);
  w.fill += length;
  w.bytes[w.fill] = '\0';
}

// Processes the commands held; unless this is the last of the data, those of
// the unfinished last line wait for the next chunk. Where the bytes still to
// be searched begin.
size_t Scan::Commands(bool last) {
  Window &w = window;
  size_t wait = w.fill;
  if (!last) {
    while (wait > w.from && w.bytes[wait - 1] != '\n' && w.bytes[wait - 1] != '\r') --wait;
    if (w.fill - wait > kCarryMax) wait = w.fill - kCarryMax;
  }
  const char *end = w.bytes + w.fill;
  size_t search = w.from;
  while (!stop && search < wait) {
    const void *found = memmem(w.bytes + search, w.fill - search, "@PJL ", 5);
    if (found == nullptr) break;
    const size_t at = static_cast<size_t>(static_cast<const char *>(found) - w.bytes);
    if (at >= wait) break;
    if (!w.live[at] || !StartsCommand(at)) {
      search = at + 1;
      continue;
    }
    const char *text = w.bytes + at + 5;
    if (text >= end) break;
    Command(text, end);
    search = at + 5;
  }
  return wait;
}

// Keeps the bytes from `from` on, and the context in front of them.
void Scan::Carry(size_t from) {
  Window &w = window;
  const size_t keep = from >= kContext ? from - kContext : 0;
  std::memmove(w.bytes, w.bytes + keep, w.fill - keep);
  std::memmove(w.live, w.live + keep, w.fill - keep);
  w.fill -= keep;
  w.from = from - keep;
  if (keep > 0) w.atDataStart = false;
}

void Scan::Command(const char *text, const char *end) {
  const char separator = std::strncmp(text, "WUP", 3) == 0 ? ' ' : '=';
  const ByteSet &keyEnd = separator == ' ' ? kKeyEndBlank : kKeyEndEquals;
  const char *p = text;
  while (p < end && !keyEnd.Has(*p)) ++p;
  char key[kKeyMax + 1], value[kValueMax + 1];
  size_t keyLength = 0;
  if (p < end && (*p == ':' || *p == separator)) {
    keyLength = CopyText(text, p, kKeyMax, key);
    CopyText(p + 1, end, kValueMax, value);
  } else if (end - text >= 8 && std::strncmp(text, "COMMENT ", 8) == 0) {
    std::memcpy(key, "COMMENT", 8);
    keyLength = 7;
    CopyText(text + 8, end, kValueMax, value);
  } else {
    keyLength = CopyText(text, end, kKeyMax, key);
    value[0] = '\0';
  }
  Process(key, keyLength, value);
}

void Scan::Title(const char *value) {
  titleSeen = true;
  Report(DYX_ITEM_TITLE, value);
  S_Strlcpy(lastTitle, value, sizeof lastTitle);
  if ((secureSeen || proofSeen) && builtIn) SetSecureName(job, lastTitle);
}

void Scan::JobAccounting(const char *value) {
  char parameter[kParameterMax + 1];
  char system[8] = {};
  int32_t size = sizeof system;
  const bool accounting = dictReadEx("KW9_SYSTEM", "WUPJOBACCOUNTSYSTEM", system, &size) == 0 &&
                          std::strcmp(system, "ON") == 0;
  if (accounting && Parameter(value, "JOBACCOUNTID", parameter)) {
    jobAccountSeen = custom2Seen = true;
    Report(DYX_ITEM_CUSTOM2, parameter);
  }
  if (Parameter(value, "USERID", parameter)) {
    ownerSeen = true;
    Report(DYX_ITEM_USER, parameter);
  }
  if (Parameter(value, "JOBNAME", parameter)) {
    titleSeen = true;
    Report(DYX_ITEM_TITLE, parameter);
  }
}

void Scan::SecuredPrintRequest(const char *value, const char *mode) {
  pendingMode[0] = '\0';
  pendingScript = 4;
  char password[kParameterMax + 1];
  if (!Parameter(value, "PASSWORD", password) || std::strlen(password) != 4 ||
      std::strspn(password, "0123456789") != 4)
    return;  // dropped; the request's flag stays set
  S_Strlcpy(pendingPassword, password, sizeof pendingPassword);
  char permanent[kParameterMax + 1];
  if (Parameter(value, "PERMANENT", permanent) && strcasecmp(permanent, "ON") == 0)
    pendingScript = 2;
  S_Strlcpy(pendingMode, mode, sizeof pendingMode);
}

void Scan::AuxiliaryJobInformation(const char *value) {
  constexpr std::string_view kComputer = "DATA=\"ComputerName=", kPort = "DATA=\"PortName=",
                             kMultiPage = "DATA=\"MultiPage=";
  if (BeginsExactly(value, kComputer)) {
    Report(DYX_ITEM_CLIENT_COMPUTER, value + kComputer.size());
  } else if (BeginsExactly(value, kPort)) {
    // A pair of slashes stands for one backslash of a Windows port name; a
    // single slash is copied as it is.
    char port[81];
    size_t n = 0;
    for (const char *p = value + kPort.size(); *p != '\0' && n < sizeof port - 1;) {
      if (p[0] == '/' && p[1] == '/') {
        port[n++] = '\\';
        p += 2;
      } else {
        port[n++] = *p++;
      }
    }
    port[n] = '\0';
    Report(DYX_ITEM_CLIENT_PORT, port);
  } else if (BeginsExactly(value, kMultiPage)) {
    Report(DYX_ITEM_MULTI_PAGE, value + kMultiPage.size());
  }
}

// The command table; true when a row ended the command.
bool Scan::Table(const char *key, const UpperKey &upper, char *value) {
  const bool zvTitle = KeyIs(upper, "COMMENT VORPJL SET ZVTITLE");
  if ((!titleSeen &&
       (KeyBegins(upper, "JOB NAME") || KeyIs(upper, "SET JOBNAME") ||
        KeyIs(upper, "COMMENT VORPJL SET DOCNAME") || KeyBegins(upper, "COMMENT JOB"))) ||
      (!zvTitleSeen && zvTitle)) {
    if (zvTitle) zvTitleSeen = true;
    Title(value);
    return true;
  }
  if (!authTagSeen && KeyIs(upper, "COMMENT VORPJL SET VORUATAG")) {
    authTagSeen = true;
    Report(DYX_ITEM_AUTH_TAG, value);
    return true;
  }
  const bool zvOwner = KeyIs(upper, "COMMENT VORPJL SET ZVFOR");
  if ((!ownerSeen && (KeyIs(upper, "SET USERNAME") || KeyIs(upper, "COMMENT VORPJL SET USERNAME") ||
                      KeyIs(upper, "COMMENT HLMPJL SET USERNAME"))) ||
      (!zvOwnerSeen && zvOwner)) {
    if (zvOwner) zvOwnerSeen = true;
    ownerSeen = true;
    Report(DYX_ITEM_USER, value);
    return true;
  }
  const auto custom = [&](bool &seen, const auto &vor, const auto &hlm, int32_t item) {
    if (seen || !(KeyIs(upper, vor) || KeyIs(upper, hlm))) return false;
    seen = true;
    Report(item, value);
    return true;
  };
  if (custom(custom1Seen, "COMMENT VORPJL SET CUSTOM1", "COMMENT HLMPJL SET CUSTOM1",
             DYX_ITEM_CUSTOM1) ||
      custom(custom2Seen, "COMMENT VORPJL SET CUSTOM2", "COMMENT HLMPJL SET CUSTOM2",
             DYX_ITEM_CUSTOM2) ||
      custom(custom3Seen, "COMMENT VORPJL SET CUSTOM3", "COMMENT HLMPJL SET CUSTOM3",
             DYX_ITEM_CUSTOM3))
    return true;
  if (!jobAccountSeen && KeyIs(upper, "WUPJOBACCOUNTJOB")) {
    JobAccounting(value);
    return true;
  }
  if (!secureSeen && KeyIs(upper, "WUPSECURE")) {
    secureSeen = true;
    SecuredPrintRequest(value, "5");
    return true;
  }
  if (!proofSeen && KeyIs(upper, "WUPPROOF")) {
    proofSeen = true;
    SecuredPrintRequest(value, "6");
    return true;
  }
  if (KeyIs(upper, "SET WUPRESOLUTION")) {
    Report(DYX_ITEM_RESOLUTION, value);
    return true;
  }
  if (KeyIs(upper, "WUPAUXJOBINFO")) {
    AuxiliaryJobInformation(value);
    return true;
  }
  if (KeyIs(upper, "COMMENT VORPJL SET DEPTPASSWORD") ||
      KeyIs(upper, "COMMENT HLMPJL SET DEPTPASSWORD")) {
    // Nothing after the equals sign: the copy took the next command line instead.
    if (std::strncmp(value, "@PJL COMMENT VORPJL SET", 23) == 0) value[0] = '\0';
    Report(DYX_ITEM_DEPT_PASSWORD, value);
    return true;
  }
  if (KeyIs(upper, "COMMENT VORPJL SET PERSPASSWORD") ||
      KeyIs(upper, "COMMENT HLMPJL SET PERSPASSWORD")) {
    Report(DYX_ITEM_PERS_PASSWORD, value);
    return true;
  }
  if (std::strstr(key, "@@DEV") != nullptr && std::strcmp(value, "FAX") == 0) {
    Report(DYX_ITEM_OUTPUT_MODE, "1");
    return true;
  }
  if (KeyIs(upper, "COMMENT VORPJL SET DEVICE") || KeyIs(upper, "COMMENT HLMPJL SET DEVICE")) {
    if (strcasecmp(value, "FAX") == 0)
      Report(DYX_ITEM_OUTPUT_MODE, "1");
    else if (strcasecmp(value, "MAILBOX") == 0)
      Report(DYX_ITEM_OUTPUT_MODE, "2");
    else if (strcasecmp(value, "SECUREPRINT") == 0)
      Report(DYX_ITEM_OUTPUT_MODE, "5");
    return true;
  }
  if ((KeyIs(upper, "COMMENT VORPJL SET FORMFILE") ||
       KeyIs(upper, "COMMENT HLMPJL SET FORMFILE")) &&
      std::strcmp(value, "GENERICON") == 0) {
    Report(DYX_ITEM_OUTPUT_MODE, "4");
    return true;
  }
  if (KeyIs(upper, "COMMENT VORPJL SET DOCSERVER") && std::strcmp(value, "1") == 0) {
    Report(DYX_ITEM_OUTPUT_MODE, "5");
    return true;
  }
  if (KeyIs(upper, "COMMENT VORPJL SET PROOFPRINT") && std::strcmp(value, "1") == 0) {
    Report(DYX_ITEM_OUTPUT_MODE, "6");
    return true;
  }
  return false;
}

// At the job's first JOB command a pending secured-print request reaches the
// job. False when a step failed: the request then stays pending and the
// command ends.
bool Scan::ApplyPendingRequest() {
  if (!builtIn) return Report(DYX_ITEM_OUTPUT_MODE, pendingMode) == 0;
  if (SetPersonalPassword(job, pendingPassword) != 0) return false;
  if (DYXSetJobScript(job, pendingScript) != 0) return false;
  if (Report(DYX_ITEM_OUTPUT_MODE, pendingMode) != 0) return false;
  if (lastTitle[0] != '\0' && SetSecureName(job, lastTitle) != 0) return false;
  return true;
}

// The names of the server's own COMMENT VORPJL SET commands, and those of the
// other maker's COMMENT HLMPJL SET dialect, as the command table spells them.
constexpr std::string_view kOwnNames[] = {
    "DOCNAME", "ZVTITLE",      "VORUATAG",     "USERNAME", "ZVFOR",    "CUSTOM1",   "CUSTOM2",
    "CUSTOM3", "DEPTPASSWORD", "PERSPASSWORD", "DEVICE",   "FORMFILE", "DocServer", "proofprint"};
constexpr std::string_view kOtherNames[] = {"USERNAME",     "CUSTOM1",      "CUSTOM2", "CUSTOM3",
                                            "DEPTPASSWORD", "PERSPASSWORD", "DEVICE",  "FORMFILE"};

// A dialect's name as the table spells it when the table knows it (ignoring
// case), else as written: the server's own names are PPD keywords.
template <size_t N>
std::string_view DialectName(std::string_view name, const std::string_view (&known)[N]) {
  for (std::string_view k : known)
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return k;
  return name;
}

// The dictionary key of a command. PJL's own words are not case sensitive:
// a command is stored under PJL's spelling (upper case), "SET COPIES" under
// "numcopies", a COMMENT VORPJL SET command under "*" and its name; the text
// of other comments is kept as written.
void Scan::Store(const char *key, const UpperKey &upper, const char *value) {
  constexpr std::string_view kOwnDialect = "COMMENT VORPJL SET ",
                             kOtherDialect = "COMMENT HLMPJL SET ", kComment = "COMMENT ";
  const std::string_view written(key, upper.length);
  std::string name;
  if (KeyBegins(upper, "COMMENT VORPJL SET ")) {
    name = "*" + std::string(DialectName(written.substr(kOwnDialect.size()), kOwnNames));
  } else if (KeyIs(upper, "SET COPIES")) {
    name = "numcopies";
  } else if (KeyBegins(upper, "COMMENT HLMPJL SET ")) {
    name = "*" + std::string(kOtherDialect) +
           std::string(DialectName(written.substr(kOtherDialect.size()), kOtherNames));
  } else if (KeyBegins(upper, "COMMENT ")) {
    name = "*" + std::string(kComment) + std::string(written.substr(kComment.size()));
  } else {
    name = "*" + std::string(upper.text, upper.length);
  }
  WritePreparseKey(Context(), name.c_str(), value);
  if (name == "*StoreRaster") {
    const int32_t script = std::strcmp(value, "1") == 0 ? 2 : std::strcmp(value, "2") == 0 ? 1 : 0;
    DYXSetJobScript(job, script);
  }
}

void Scan::Process(const char *key, size_t keyLength, char *value) {
  if (value[0] == '\0') return;
  S_ConvertTo8BitInPlace(value);
  if (pc2mac != nullptr) pc2mac(value);
  const UpperKey upper(key, keyLength);
  if (KeyIs(upper, "COMMENT") && strcasecmp(value, "VORSTOPPARSING") == 0) {
    stop = true;
    return;
  }
  if ((secureSeen || proofSeen) && pendingMode[0] != '\0') {
    if (KeyBegins(upper, "JOB") && !ApplyPendingRequest()) return;
    // Applied, or dropped by any other command.
    pendingPassword[0] = '\0';
    pendingMode[0] = '\0';
  } else if (KeyBegins(upper, "SET COPIES") && (secureSeen || proofSeen) && builtIn) {
    // A secured or proof print is made once.
    WritePreparseKey(Context(), "numcopies", "1");
    dyxlibparse_set_jobconf(job, "numcopies", "1", &slot);
  }
  if (Table(key, upper, value)) return;
  if (builtIn) Store(key, upper, value);
}

}  // namespace

int32_t ScanPjl(void *context, DYXHeaderHandler handler, DYXReadFunction read, void *source) {
  auto scan = std::make_unique<Scan>();
  scan->context = context;
  scan->handler = handler;
  scan->builtIn = IsBuiltInHandler(handler);
  if (scan->builtIn) scan->job = scan->Context().job;
  scan->pc2mac = LookUpPc2Mac();

  Window &w = scan->window;
  for (int chunks = 0; !scan->stop;) {
    const int32_t count = read(source, w.bytes + w.fill, kChunkCapacity, 0);
    if (count <= 0) break;
    if (++chunks > kChunksExamined) break;
    scan->Chunk(count < kChunkCapacity ? static_cast<size_t>(count) : kChunkCapacity);
    scan->Carry(scan->Commands(false));
  }
  // The last line: the data ended, or the first 16384 bytes did.
  w.bytes[w.fill] = '\0';
  if (!scan->stop) scan->Commands(true);
  if (scan->slot != nullptr) S_Free(scan->slot);
  return 0;
}

}  // namespace dyx
