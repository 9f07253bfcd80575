// The library's result codes with their names and messages, as operators and
// logs show them.
#include <cstdint>

#include "dyx/dyx.h"

namespace {

struct ErrorEntry {
  int32_t code;
  const char *name;
  const char *message;
};

constexpr int32_t kEndCode = -10000;
constexpr int kTableRoom = 100;

constexpr ErrorEntry kErrors[kTableRoom] = {
    {0, "NoError", "No Error"},
    {-1, "ParamErr", "Parameter Error"},
    {-2, "JobNotFound", "Job Not Found"},
    {-3, "NoDatabase", "Database Error"},
    {-4, "DirErr", "Directory Error"},
    {-5, "MiscErr", "Miscellaneous Error"},
    {-6, "CallNotSupported", "Call Not Supported"},
    {-7, "NoMemErr", "Insufficient Memory"},
    {-8, "BadUAM", "Bad Authentication Method"},
    {-9, "UserNotAuth", "User Not Authenticated"},
    {-10, "AccessDenied", "Access Denied"},
    {-11, "ObjectNotFound", "Object Not Found"},
    {-12, "BadQueueNum", "Invalid Queue Number"},
    {-13, "NoJobNums", "No Free Job Numbers"},
    {-14, "QueueAttrError", "Queue Attribute Error"},
    {-15, "FieldNotDefined", "Field Not Defined"},
    {kEndCode, nullptr, nullptr},
};

const ErrorEntry *Find(int32_t code) {
  // A positive code is taken as its negative; INT32_MIN has no positive twin and matches nothing.
  if (code > 0) code = -code;
  for (int i = 0; i < kTableRoom && kErrors[i].code != kEndCode; ++i)
    if (kErrors[i].code == code) return &kErrors[i];
  return nullptr;
}

}  // namespace

extern "C" DYX_EXPORT const char *DYXGetErrorName(int32_t code) {
  const ErrorEntry *e = Find(code);
  return e ? e->name : "Unregistered";
}

extern "C" DYX_EXPORT const char *DYXGetErrorMessage(int32_t code) {
  const ErrorEntry *e = Find(code);
  return e ? e->message : nullptr;
}
