// Colour settings of PPD features turned into the description of the ICC
// profile that the device's colour management associates with them.
#include <cstdio>
#include <cstring>

#include "dyx/runtime.h"
#include "dyxcall/src/feature_actions.h"
#include "platform/stand_ins.h"

namespace dyx {
namespace {

// Two formats used one after the other: the setting's value fills the first, and the text found
// under that name fills the second.
struct KindProperties {
  const char *association;
  const char *description;
};
// Indexed directly by kind, so the order matters, and the 0 to 2 check in DescribeColourProfile
// has to change with the number of rows.
constexpr KindProperties kKinds[] = {
    {"SYSTEM.ARCH.APP.ICCM.SIMULATION.ASSOC.%s", "ICC.SIMULATION.%s.DESC"},
    {"SYSTEM.ARCH.APP.ICCM.RGBSOURCE.ASSOC.%s", "ICC.RGBSOURCE.%s.DESC"},
    {"SYSTEM.ARCH.APP.ICCM.OUTPUT.ASSOC.%s", "ICC.OUTPUT.%s.DESC"},
};

constexpr const char *kAccess = "DYXRO";
constexpr const char *kClient = "\xEF\xBB\xBFVOR DYX";

char *Copy(const char *text) {
  const size_t n = std::strlen(text) + 1;
  char *out = static_cast<char *>(S_Malloc(n));
  if (out != nullptr) std::memcpy(out, text, n);
  return out;
}

// The description text, or nullptr when the colour library has none.
char *LookUp(void *session, const KindProperties &kind, const char *value) {
  char name[256];
  // With kind 2 and value "X" this asks for "SYSTEM.ARCH.APP.ICCM.OUTPUT.ASSOC.X"; if the answer
  // is "P", the second query is "ICC.OUTPUT.P.DESC".
  std::snprintf(name, sizeof name, kind.association, value);
  char *association = nullptr;
  if (COLR_getProperty(session, name, &association) != 0 || association == nullptr) return nullptr;
  if (std::strcmp(association, "NONE") == 0) {
    S_Free(association);
    return nullptr;
  }
  std::snprintf(name, sizeof name, kind.description, association);
  // Freed only now, because the second name was built from it.
  S_Free(association);
  char *description = nullptr;
  if (COLR_getProperty(session, name, &description) != 0 || description == nullptr) return nullptr;
  char *copy = Copy(description);
  S_Free(description);
  return copy;
}

}  // namespace

// Falls back to a copy of the value itself when the kind is out of range, the session does not
// open or no description is found. The result is a separate S_Malloc block in each case, which the
// caller has to free; it is nullptr for a null value or when memory runs out.
char *DescribeColourProfile(const char *value, int kind, const char *device) {
  if (value == nullptr) return nullptr;
  if (kind < 0 || kind > 2) return Copy(value);
  void *session = nullptr;
  if (COLR_openSession(device != nullptr ? device : "", "SYST", kAccess, "en", kClient, "",
                       &session) != 0)
    return Copy(value);
  char *description = LookUp(session, kKinds[kind], value);
  COLR_closeSession(&session);
  return description != nullptr ? description : Copy(value);
}

}  // namespace dyx
