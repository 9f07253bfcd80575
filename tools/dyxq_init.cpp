// dyxq init: lays out a spool root with its system dictionary and queues.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "tools/dyxq.h"

namespace fs = std::filesystem;

namespace dyxq {
namespace {

// Lays out a spool root and then prints what it set up, read back from the system dictionary.
// RunInit notes whether the root was initialised, creates the folders, has LayOutRoot write the
// contents and only then opens the Library, which the closing report of queues relies on. A key
// that cannot be read shows as empty text and is not an error.
std::string SystemValue(const std::string &key) {
  char value[DICT_READ_MAX];
  if (dictRead("KW9_SYSTEM", key.c_str(), value) != 0) return {};
  return value;
}

std::string QueueTable() {
  Table table({"Queue", "Type", "Jobs", "Directory"}, {true, false, true, false});
  for (int32_t q = 0; q < DYX_NUM_QUEUES; ++q) {
    const bool valid = DYXIsValidQueue(q) == 1;
    // Queue 0 has no number in its key: it reads "PSQUEUEDIR", queue 3 reads "3PSQUEUEDIR".
    const std::string key = (q == 0 ? std::string() : std::to_string(q)) + "PSQUEUEDIR";
    table.Add({std::to_string(q), valid ? QueueTypeName(DYXGetQueueType(q)) : "off",
               valid ? std::to_string(QueueJobs(q).size()) : "-", dyxviews::TerminalText(SystemValue(key))});
  }
  return table.Render("    ");
}

}  // namespace

int RunInit(const Context &ctx, const Args &args) {
  const bool force = args.Has("--force");
  // Taken before the layout, since afterwards the root would count as initialised in either case.
  const bool existed = RootInitialised(ctx.root);
  if (existed && !force) {
    std::printf("root %s is already initialised; nothing changed (--force writes its system "
                "dictionary anew)\n",
                ctx.root.c_str());
    return 0;
  }
  std::error_code ec;
  // A folder that already exists is no error, which --force depends on.
  fs::create_directories(ctx.root, ec);
  if (ec) Fail("cannot create root " + ctx.root + ": " + ec.message());

  LayOutRoot(existed);
  Library library;
  std::printf("%s spool root %s\n", existed ? "re-initialised" : "initialised", ctx.root.c_str());
  std::printf("  system dictionary  /scsi0/dev0/dicts/KW9_SYSTEM.dict\n");
  std::printf("  record file        %s\n", dyxviews::TerminalText(SystemValue("DYXREC")).c_str());
  std::printf("  queues (submit uses queue 1 unless told otherwise; the printed queue keeps at "
              "most %s jobs):\n",
              dyxviews::TerminalText(SystemValue("MAXPRINTED")).c_str());
  std::fputs(QueueTable().c_str(), stdout);
  return 0;
}

}  // namespace dyxq
