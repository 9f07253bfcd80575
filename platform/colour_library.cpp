// The colour library's property store: the dictionary "COLR" (a boot file
// "COLR.dict" fills it), one key per property. A property whose value is
// "icc:" and a controller path stands for that ICC profile's own
// description, read with lcms2.
#include <lcms2.h>

#include <cstring>
#include <string>

#include "platform/stand_ins.h"

namespace {

constexpr const char *kStore = "COLR";
constexpr const char *kIccPrefix = "icc:";
constexpr int32_t kProfileLimit = 64 << 20;

int gSessionToken;  // what an open session points at

bool ReadProperty(const char *name, std::string &value) {
  int32_t size = 0;
  if (dictReadEx(kStore, name, nullptr, &size) != 0 || size <= 0) return false;
  value.assign(static_cast<size_t>(size), '\0');
  if (dictReadEx(kStore, name, value.data(), &size) != 0) return false;
  value.resize(std::strlen(value.c_str()));
  return true;
}

// The profile's description tag ('desc'), English where it has a choice.
bool ProfileDescription(const char *path, std::string &description) {
  std::string bytes;
  if (!dyx::rt::ReadControllerFile(path, bytes, kProfileLimit) || bytes.empty()) return false;
  cmsHPROFILE profile =
      cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (profile == nullptr) return false;
  const cmsUInt32Number needed =
      cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", nullptr, 0);
  bool ok = false;
  if (needed > 1) {
    std::string text(needed, '\0');
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), needed);
    text.resize(std::strlen(text.c_str()));
    ok = !text.empty();
    if (ok) description = text;
  }
  cmsCloseProfile(profile);
  return ok;
}

}  // namespace

extern "C" int32_t COLR_openSession(const char *, const char *, const char *, const char *,
                                    const char *, const char *, void **session) {
  if (session == nullptr) return -1;
  *session = nullptr;
  if (dictExists(kStore) != 1) return -1;
  *session = &gSessionToken;
  return 0;
}

extern "C" int32_t COLR_getProperty(void *session, const char *name, char **value) try {
  if (value == nullptr) return -1;
  *value = nullptr;
  if (session != &gSessionToken || name == nullptr) return -1;
  std::string text;
  if (!ReadProperty(name, text)) return -1;
  if (text.rfind(kIccPrefix, 0) == 0) {
    std::string description;
    if (!ProfileDescription(text.c_str() + std::strlen(kIccPrefix), description)) return -1;
    text = description;
  }
  char *out = static_cast<char *>(S_Malloc(text.size() + 1));
  if (out == nullptr) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *value = out;
  return 0;
} catch (...) {
  return -1;
}

extern "C" void COLR_closeSession(void **session) {
  if (session != nullptr) *session = nullptr;
}
