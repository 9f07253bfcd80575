// dyxq set: changes one field of a job, and the print times that set and
// submit --at give.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "tools/dyxq.h"

namespace dyxq {
namespace {

// Sets one field of a job and prints what the record holds afterwards. RunSet finds the field's
// row in kFields, whose kind decides how the value is parsed and which setter runs, and does both
// before and after opening the library respectively. It then reads the record back, so the printed
// value is the stored one. Print times have no setter in the table: they go through
// SchedulePrintTime, which stores the time and adjusts its alert. That function and ParsePrintTime
// also serve submit --at.
int32_t ParseMode(const std::string &text) {
  if (const int32_t named = dyxviews::ModeByName(text); named >= 0) return named;
  int32_t mode = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mode, 10);
  // from_chars stops at the first character that does not fit, so "12x" parses as 12 with end at
  // the x and is refused here.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    UsageError("bad mode \"" + text + "\" (a number, or print, fax, mailbox, print+fax, form)");
  return mode;
}

enum class Kind { Text, Count, Mode, Time };  // a count is 0 or more

// One field an operator changes: how it is set, and how it reads back from
// the record once the library has stored it (cut to the field).
struct FieldSpec {
  const char *name;
  Kind kind;
  // Filled for Text rows and null for the others; RunSet picks the pointer by kind without testing
  // it, so a row's kind and setter must agree.
  int32_t (*setText)(int32_t job, const char *text);
  // Filled for Count and Mode rows. Time rows leave both setters null.
  int32_t (*setNumber)(int32_t job, int32_t value);
  std::string (*stored)(const DYXJobRecord &r);
};

// The lambda captures nothing, which lets it convert to the plain function pointer in FieldSpec.
// The size is that of the record's own member, so each reader is bounded by its field.
#define DYXQ_TEXT(field) [](const DYXJobRecord &r) { return FieldText(r.field, sizeof r.field); }

// The operator's names need not match the record's: "ticket" and "lpdhost" are written as custom
// fields 3 and 4 but read back from JobTicket and LPDMachineName. The row order is also the order
// in the unknown-field message.
const FieldSpec kFields[] = {
    {"name", Kind::Text, DYXSetUserDescriptor, nullptr, DYXQ_TEXT(UserDescriptor)},
    {"document", Kind::Text, DYXSetJobDescriptor, nullptr, DYXQ_TEXT(JobDescriptor)},
    {"cust1", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 1, t); }, nullptr,
     DYXQ_TEXT(Cust1)},
    {"cust2", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 2, t); }, nullptr,
     DYXQ_TEXT(Cust2)},
    {"ticket", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 3, t); }, nullptr,
     DYXQ_TEXT(JobTicket)},
    {"lpdhost", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 4, t); }, nullptr,
     DYXQ_TEXT(LPDMachineName)},
    {"cust5", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 5, t); }, nullptr,
     DYXQ_TEXT(Cust5)},
    {"cust6", Kind::Text, [](int32_t j, const char *t) { return DYXSetCust(j, 6, t); }, nullptr,
     DYXQ_TEXT(Cust6)},
    {"device", Kind::Text, DYXSetOutputDevice, nullptr, DYXQ_TEXT(outputDevName)},
    {"pages", Kind::Count, nullptr, DYXSetNumPages,
     [](const DYXJobRecord &r) { return std::to_string(r.numPages); }},
    {"mode", Kind::Mode, nullptr, DYXSetModeField,
     [](const DYXJobRecord &r) { return ModeText(r.outputMode); }},
    {"error", Kind::Text, DYXSetJobError, nullptr, DYXQ_TEXT(JobError)},
    {"printtime", Kind::Time, nullptr, nullptr,
     [](const DYXJobRecord &r) {
       return r.jobPrintTime > 0 ? PrintTimeText(r.jobPrintTime) : std::string("none");
     }},
};

#undef DYXQ_TEXT

// The reference points into the static table, so it stays valid for the caller.
const FieldSpec &FindField(const std::string &name) {
  for (const FieldSpec &f : kFields)
    if (name == f.name) return f;
  std::string names;
  for (const FieldSpec &f : kFields) names += std::string(names.empty() ? "" : " ") + f.name;
  UsageError("unknown field \"" + name + "\" (fields: " + names + ")");
}

DYXJobRecord ReadRecord(int32_t job) {
  DYXJobRecord record{};
  if (const int32_t rc = DYXReadJobRecord(job, &record); rc != 0)
    Fail("cannot read job " + std::to_string(job) + ": " + CodeText(rc));
  return record;
}

}  // namespace

int32_t ParsePrintTime(const std::string &text, bool allowNone) {
  const auto bad = [&]() -> int32_t {
    UsageError("bad time \"" + text + "\" (seconds of the clock, +SECONDS from now" +
               (allowNone ? std::string(", or none)") : std::string(")")));
  };
  // Zero is the value that clears a print time, so it is returned only where the caller allows
  // "none".
  if (allowNone && text == "none") return 0;
  const bool relative = !text.empty() && text[0] == '+';
  const char *first = text.data() + (relative ? 1 : 0);
  const char *last = text.data() + text.size();
  // Wider than the result, so that a number such as 3000000000 still parses and is then refused by
  // the range check instead of being cut by the cast.
  int64_t value = 0;
  // Digits only: from_chars takes a minus sign, which no time has.
  if (first == last || *first < '0' || *first > '9') return bad();
  const auto [end, ec] = std::from_chars(first, last, value, 10);
  if (ec != std::errc() || end != last) return bad();
  // With the clock at 1000, "+60" gives 1060, while "60" without the sign means second 60 of the
  // clock itself.
  if (relative) value += S_Time(nullptr);
  // A time of 0 would clear the print time instead of setting it.
  if (value <= 0 || value > std::numeric_limits<int32_t>::max()) return bad();
  return static_cast<int32_t>(value);
}

// A time of 0 clears the print time. The alert is touched only if the time was stored, and a
// failure of either call ends in Fail, so callers get no code to check.
void SchedulePrintTime(int32_t job, int32_t time) {
  const std::string label = std::to_string(job);
  int32_t rc = DYXSetJobPrintTime(job, time);
  // The alert follows the stored time: armed for it, or cancelled with it.
  if (rc == 0) rc = DYXActivateJobCron(job, time);
  // Tested before the general case, which would otherwise catch this code too; it may come from
  // either call.
  if (rc == DYX_E_NOT_SUPPORTED)
    Fail("print-time scheduling is not available on this server (FEATURE34)");
  if (rc != 0) Fail("cannot set the print time of job " + label + ": " + CodeText(rc));
}

std::string PrintTimeText(int32_t time) {
  return FormatTime(time) + " (" + std::to_string(time) + ")";
}

// Expects three positional arguments, the job, the field and the value, and does not check their
// number.
int RunSet(const Context &, const Args &args) {
  const int32_t job = ParseNumber(args.positional[0]);
  const FieldSpec &field = FindField(args.positional[1]);
  const std::string &value = args.positional[2];
  // The value is checked before the library starts: a bad one changes nothing.
  int32_t number = 0;
  if (field.kind == Kind::Count) {
    number = ParseNumber(value);
    if (number < 0) UsageError(std::string(field.name) + " must be 0 or more, not " + value);
  }
  if (field.kind == Kind::Mode) number = ParseMode(value);
  if (field.kind == Kind::Time) number = ParsePrintTime(value, true);

  Library library;
  // Read before the change, so a job that cannot be read fails here with nothing set; its queue is
  // needed again for the note at the end.
  const JobInfo info = ReadJob(job);
  const std::string label = std::to_string(job);
  int32_t rc = 0;
  switch (field.kind) {
    case Kind::Text: rc = field.setText(job, value.c_str()); break;
    case Kind::Count:
    case Kind::Mode: rc = field.setNumber(job, number); break;
    // Reports its own failures, so rc stays 0 on this path.
    case Kind::Time: SchedulePrintTime(job, number); break;
  }
  if (rc != 0) Fail("cannot set " + std::string(field.name) + " of job " + label + ": " + CodeText(rc));

  // Read back because the library may shorten a text to fit its field; the value given is not
  // proof of the value kept.
  const std::string stored = field.stored(ReadRecord(job));
  if (field.kind == Kind::Text) {
    std::printf("job %d: %s set to \"%s\"", static_cast<int>(job), field.name,
                dyxviews::TerminalText(stored).c_str());
    // Fewer bytes stored than given means the text was cut: 32 kept of 40 prints "cut to 32 of 40
    // bytes".
    if (stored.size() < value.size())
      std::printf(" (cut to %zu of %zu bytes)", stored.size(), value.size());
    std::printf("\n");
  } else if (field.kind == Kind::Time && number == 0) {
    // Only "none" leads here, since ParsePrintTime refuses any other input that comes to 0.
    std::printf("job %d: print time cleared\n", static_cast<int>(job));
  } else {
    std::printf("job %d: %s set to %s\n", static_cast<int>(job),
                field.kind == Kind::Time ? "print time" : field.name, stored.c_str());
  }
  // The time is stored and its alert armed all the same; this only adds a note, and the command
  // still succeeds.
  if (field.kind == Kind::Time && number != 0 && DYXGetQueueType(info.queue) != DYX_QTYPE_HOLD) {
    // The alert moves a job out of a hold queue only.
    std::printf("note: job %d is not in a hold queue, so its print time will not move it "
                "(move it to one, or submit with --at)\n",
                static_cast<int>(job));
  }
  return 0;
}

}  // namespace dyxq
