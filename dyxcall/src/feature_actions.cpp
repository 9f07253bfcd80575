// The keyword actions: what the maker's PPD keywords mean for the job (its
// mode, job script, passwords, secure name and copy count), and the values
// they record instead of the option as it came.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "attributes/record_edit.h"
#include "core/frame.h"
#include "dyx/dyx.h"
#include "dyxcall/src/feature_actions.h"

namespace dyx {
namespace {

// Each recorded feature passes through ApplyFeatureActions, whose tests on name and value are
// mostly independent, so one feature can trigger several actions. An action changes the job
// through its setters or a record edit, writes the copy count, or yields a new text that stands in
// for the value. The feature scan records that text, or the value as it came when there is none,
// and then frees it. Features act in the order they are scanned, and some build on what earlier
// ones left in the job and dictionary.
bool Is(const char *a, const char *b) {
  return std::strcmp(a, b) == 0;
}
bool BeginsNoCase(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Allocates with S_Malloc because the scan releases the result with S_Free. On nullptr the scan
// records the original value.
char *Copy(const std::string &text) {
  char *out = static_cast<char *>(S_Malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// A later replacement takes the place of an earlier one.
void Replace(char *&current, char *next) {
  S_Free(current);
  current = next;
}

// Only the key's presence counts; its value is not looked at.
bool SystemKeyPresent(const char *key) {
  int32_t size = 0;
  return dictReadEx("KW9_SYSTEM", key, nullptr, &size) == 0;
}

void SetCopies(int32_t job, void **slot, const char *dictionary, const char *count) {
  dictWriteEx(dictionary, "numcopies", count);
  dyxlibparse_set_jobconf(job, "numcopies", count, slot);
}

// N is deduced from the array, so a text too long for the field is cut to N - 1 characters and
// still terminated.
template <size_t N>
void SetText(char (&field)[N], const char *value) {
  std::snprintf(field, N, "%s", value);
}

// The password and secure name have no setter of their own: the record is
// changed under the library lock, as a field setter changes it.
template <typename Change>
void ChangeJob(int32_t job, Change &&change) {
  FramedCode(DYX_E_SHUT_DOWN, [&] { return ChangeRecord(job, change); });
}

void SetPersonalPassword(int32_t job, const char *value) {
  ChangeJob(job, [&](JobRecord &r) { SetText(r.persPassword, value); });
}

void SecuredPrint(int32_t job, void **slot, const char *dictionary) {
  DYXSetModeField(job, 5);
  DYXSetJobScript(job, 4);
  SetCopies(job, slot, dictionary, "1");
  ChangeJob(job, [](JobRecord &r) {
    // A name set by an earlier "*SecureName" is kept; the job descriptor only fills an empty one.
    if (r.secureName[0] == '\0') SetText(r.secureName, FieldText(r.JobDescriptor).text);
  });
}

// A proof is one copy printed now; the rest of the count waits for release.
char *ProofPrint(int32_t job, void **slot, const char *dictionary, const char *value) {
  if (Is(value, "True")) DYXSetModeField(job, 6);
  int32_t mode = 0;
  // The mode is read back because an earlier feature may have set 5 or 6, which counts here even
  // when this value is not "True".
  DYXGetModeField(job, &mode);
  if (mode != 5 && mode != 6) {
    SetPersonalPassword(job, "");
    return nullptr;
  }
  DYXSetJobScript(job, 4);
  int32_t size = 0;
  if (mode != 6 || dictReadEx(dictionary, "numcopies", nullptr, &size) != 0 || size <= 0)
    return nullptr;
  std::string copies(static_cast<size_t>(size), '\0');
  dictReadEx(dictionary, "numcopies", copies.data(), &size);
  const std::string lowered = std::to_string(std::atoi(copies.c_str()) - 1);
  dictWriteEx(dictionary, "numcopies", lowered.c_str());
  // With "numcopies" at "5", the dictionary and the returned text get "4" while the job
  // configuration gets "1".
  dyxlibparse_set_jobconf(job, "numcopies", "1", slot);
  return Copy(lowered);
}

char *Scale(const char *value) {
  float scale = 0;
  // Text that is no number, such as "ZVScaleDEF", stays as it came, and so does anything above 2,
  // such as "150". Writing the test as a negated <= also turns away NaN.
  if (std::sscanf(value, "%f", &scale) != 1 || !(scale <= 2.0f)) return nullptr;
  char text[64];
  // A factor becomes a whole percentage: "0.5" gives "50" and "1.414" gives "141".
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(scale) * 100);
  return Copy(text);
}

char *WithoutTrailingSpaces(const char *value) {
  std::string text(value);
  text.erase(text.find_last_not_of(' ') + 1);
  return Copy(text);
}

}  // namespace

char *ApplyFeatureActions(int32_t job, void **slot, const char *device, const char *dictionary,
                          const char *name, const char *value) {
  char *replacement = nullptr;
  // The name is not tested, so any feature with exactly one of these values is changed, "A4"
  // becoming "A4.Transverse".
  if (SystemKeyPresent("USE_TRANSVERSE") &&
      (Is(value, "Letter") || Is(value, "A4") || Is(value, "A5") || Is(value, "B5")))
    Replace(replacement, Copy(std::string(value) + ".Transverse"));

  if ((Is(name, "*Copies") || Is(name, "NumCopies") || Is(name, "*NumCopies")) && !Is(value, "0"))
    SetCopies(job, slot, dictionary, value);
  if (Is(name, "*ZVScale")) {
    // The replacement is touched only on success, since a nullptr here would discard an earlier
    // one.
    if (char *scaled = Scale(value)) Replace(replacement, scaled);
  }
  if (Is(name, "*ZVDocServer") && BeginsNoCase(value, "True")) DYXSetModeField(job, 5);
  if (Is(name, "*ZVMailBox") && BeginsNoCase(value, "True")) DYXSetModeField(job, 2);
  if (Is(name, "*ZVFormRegister") && BeginsNoCase(value, "True")) DYXSetModeField(job, 4);
  if (Is(name, "*ZVDestination")) {
    if (BeginsNoCase(value, "Mailbox"))
      DYXSetModeField(job, 2);
    else if (BeginsNoCase(value, "SecuredPrint"))
      SecuredPrint(job, slot, dictionary);
  }
  if (Is(name, "*SecureName")) ChangeJob(job, [&](JobRecord &r) { SetText(r.secureName, value); });
  if (Is(name, "*JobPassword")) SetPersonalPassword(job, value);
  if (Is(name, "*ZVProofPrint")) {
    if (char *count = ProofPrint(job, slot, dictionary, value)) Replace(replacement, count);
  }
  // Nine characters cover just the prefix, so longer names beginning with it match too.
  if (std::strncmp(name, "*ZVRaster", 9) == 0) {
    if (BeginsNoCase(value, "RipNHold"))
      DYXSetJobScript(job, 1);
    else if (Is(value, "True"))
      DYXSetJobScript(job, 2);
  }
  if ((Is(name, "*ZVCreateMaster") || Is(name, "*ZVUseMaster")) &&
      std::strncmp(value, "form", 4) == 0)
    Replace(replacement, WithoutTrailingSpaces(value));
  if (Is(name, "*ZVOutProfile"))
    Replace(replacement, DescribeColourProfile(value, kColourOutput, device));
  if (Is(name, "*ZVRGBOverride"))
    Replace(replacement, DescribeColourProfile(value, kColourRgbSource, device));
  if (Is(name, "*ZVSimulation"))
    Replace(replacement, DescribeColourProfile(value, kColourSimulation, device));
  return replacement;
}

}  // namespace dyx
