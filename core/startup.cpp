#include "core/startup.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/component_procs.h"
#include "core/queue_setup.h"
#include "core/queue_table.h"
#include "core/record_image.h"
#include "core/record_store.h"
#include "core/recovery.h"
#include "core/settings.h"
#include "dyx/dyx.h"
#include "dyx/runtime.h"
#include "dyxcall/src/feature_actions.h"
#include "platform/runtime_internal.h"
#include "spool/orphan_files.h"
#include "spool/spool_listing.h"
#include "spool/spool_names.h"

namespace dyx {
namespace {

bool gStartUpDone = false;  // the initialised mark; changed under the library lock

int32_t Fail(const char *message, int32_t code) {
  LogStartUpFailure(message);
  gStartUpDone = false;
  return code;
}

// Per-queue keys: queue 0 uses the word itself, queue q the number in front.
std::string QueueKey(int32_t q, const char *word) {
  return q == 0 ? std::string(word) : std::to_string(q) + word;
}

std::optional<std::string> QueueValue(int32_t q, const char *word) {
  return SystemValue(QueueKey(q, word).c_str());
}

// The configuration word of a queue type; -2 for a word that names none.
int32_t TypeOfWord(const std::string &word) {
  static const struct {
    const char *word;
    int32_t type;
  } kWords[] = {{"hold", kQueueHold},       {"error", kQueueError},
                {"direct", kQueueDirect},   {"printed", kQueuePrinted},
                {"invisible", kQueueInvisible}, {"ripped", kQueueRipped},
                {"archive", kQueueArchive}, {"Korvo", kQueueKorvo}};
  for (const auto &w : kWords)
    if (strcasecmp(word.c_str(), w.word) == 0) return w.type;
  return -2;
}

// Sets the queue's directory, creating it when missing. 0, or -4.
int32_t SetQueueDirectory(QueueDescriptor &d, const std::string &path) {
  if (path.size() >= sizeof d.directory) return DYX_E_DIR;  // a cut path would name another folder
  // Asked again only after a creation: a folder that was there is there.
  if (S_FileExists(path.c_str()) != 0) {
    S_DirectoryCreate(path.c_str());
    if (S_FileExists(path.c_str()) != 0) return DYX_E_DIR;
  }
  S_Strlcpy(d.directory, path.c_str(), sizeof d.directory);
  return 0;
}

// A root has one owner process: a second one would hand out the same job
// numbers from its own copy of the cache, index and queue table, and remove
// files that the owner had just spooled. Claimed before anything reads the
// record file, and held until the process ends.
int32_t ClaimSpoolRoot() {
  int32_t owner = 0;
  const int32_t rc = rt::TakeRootLock(kRootLockFile, &owner);
  if (rc == 0) return 0;
  if (rc < 0)
    return Fail((std::string("Failed to lock the spool root (") + kRootLockFile + ")\n").c_str(),
                DYX_E_DIR);
  const std::string by = owner > 0 ? "process " + std::to_string(owner) : "another process";
  return Fail(("Failed to take the spool root: in use by " + by + "\n").c_str(),
              DYX_E_ACCESS_DENIED);
}

// The three settings that every spool root's system dictionary holds. Read
// before anything of the root is opened or created: on a folder that is no
// laid-out root (DYX_ROOT forgotten, or pointing at the wrong place) the
// start-up fails without leaving a lock file or a folder behind, and says
// which folder it looked at.
int32_t ReadRequiredSettings(LibrarySettings &s) {
  const struct {
    const char *key;
    const char *failure;
    std::string *into;
  } required[] = {
      {"DYXREC", "Failed to find DYXREC in system dictionary\n", &s.recordPath},
      {"DYXQSTAT", "Failed to find DYXSTAT in system dictionary\n", &s.statistics},
      {"DYXPASSWD", "Failed to find DYXPASSWD in system dictionary\n", &s.passwordSetting},
  };
  for (const auto &r : required) {
    auto value = SystemValue(r.key);
    if (value) {
      *r.into = *value;
      continue;
    }
    if (S_FileExists(kSystemDictFile) != 0)
      return Fail(("Not a spool root: " + rt::HostRoot() + " has no system dictionary (" +
                   kSystemDictFile + "); set DYX_ROOT to a laid-out root\n")
                      .c_str(),
                  DYX_E_NO_DATABASE);
    return Fail(r.failure, DYX_E_NO_DATABASE);
  }
  return 0;
}

using CreatorNameFn = int32_t (*)(...);
ComponentProc<CreatorNameFn> gCreatorName("userauth_getCreatorName");

// One queue's configuration. 1 when it completed, 0 when the queue is skipped,
// or a failure code.
int32_t ConfigureQueue(int32_t q) {
  LibrarySettings &s = Settings();
  QueueTable &table = QueueTable::Instance();
  QueueDescriptor &d = table.Queue(q);

  if (auto dir = QueueValue(q, "PSQUEUEDIR")) {
    if (SetQueueDirectory(d, *dir) != 0) return Fail("Failed to set Queue Directory\n", DYX_E_MISC);
  } else if (q >= 1) {
    return 0;
  }

  if (auto sort = QueueValue(q, "QUEUESORT")) {
    if (strcasecmp(sort->c_str(), "print time") == 0) d.sortOrder = 1;
    else if (strcasecmp(sort->c_str(), "priority") == 0) d.sortOrder = 2;
    else d.sortOrder = 0;
  }

  d.type = q == 0 ? kQueueDirect : kQueueNormal;
  if (auto word = QueueValue(q, "QUEUETYPE")) {
    switch (TypeOfWord(*word)) {
      case kQueueHold:
        if (!s.enableHold) {
          d.type = kQueueOff;
          table.Refresh(q);
          return 0;
        }
        d.type = kQueueHold;
        break;
      case kQueuePrinted: {
        d.type = kQueuePrinted;
        table.printedQueue = q;
        int32_t limit = 10, stored = 0;
        if (dictReadLong(kSystemDict, "MAXPRINTED", &stored) == 0) limit = stored;
        table.maxPrinted = s.enablePrinted ? limit : 0;
        break;
      }
      case kQueueInvisible:
        d.type = kQueueInvisible;
        table.invisibleQueue = q;
        break;
      case kQueueArchive:
        if (s.enableArchive) d.type = kQueueArchive;
        break;
      case -2:
        break;  // an unknown word leaves the default
      default:
        d.type = TypeOfWord(*word);
    }
  }
  table.Refresh(q);

  if (const int32_t rc = SetUpQueue(q); rc != 0) return Fail("Failed to setup queue\n", rc);

  if (auto attr = QueueValue(q, "QUEUEATTR")) {
    if (std::strncmp(attr->c_str(), "HoldQueue", 9) == 0) d.holdAttribute = 1;
    else if (std::strncmp(attr->c_str(), "NormalQueue", 11) == 0) d.holdAttribute = 0;
    else return Fail("Failed to set queue attributes\n", DYX_E_BAD_UAM);
  }
  table.numQueues = q;
  return 1;
}

}  // namespace

void LogStartUpFailure(const char *message) {
  const S_FileHandle f = S_FileOpen(kStartUpFailureLog, S_FILE_CREATE_RW);
  if (f == 0) {
    // No folder for the log (a folder that is no spool root): folders are
    // never made for it, so the message goes where the process's user sees it.
    std::fprintf(stderr, "dyx: %s", message);
    return;
  }
  S_FileWrite(f, message, static_cast<int32_t>(std::strlen(message)));
  S_FileClose(f);
}

int32_t RunStartUp() {
  if (gStartUpDone) return 0;
  gStartUpDone = true;
  LibrarySettings &s = Settings();
  if (const int32_t rc = ReadRequiredSettings(s); rc != 0) return rc;
  if (const int32_t rc = ClaimSpoolRoot(); rc != 0) return rc;
  // The spool's directories are listed meanwhile: nothing before the
  // recovery adds a file to them.
  SpoolListing listing;
  listing.ListAhead(kSpoolRoot);
  QueueTable &table = QueueTable::Instance();

  tqz_init();
  // The record file is read once, here; everything up to the end of the
  // start-up works from this image, which the store keeps up to date.
  RecordImage image;
  CheckRecordLinks(image);  // repairs what it can; the start-up goes on whatever it finds
  struct ImageInUse {
    ~ImageInUse() { RecordStore::Instance().EndStartUp(); }
  } imageInUse;
  table.Reset();
  if (auto word = DictValue("LCDLANGDICT", "UNKNOWN")) s.placeholder = *word;

  RecordStore::Instance().SetPath(s.recordPath);
  // A key that names no file the store can open ("", a folder, a path that
  // leaves the disk) would leave the library running with every stored job
  // out of sight and every creation failing.
  if (RecordStore::Instance().Initialise(image.Loaded() ? &image : nullptr) != 0)
    return Fail("Failed to open the record file named by DYXREC\n", DYX_E_NO_DATABASE);

  s.enableDirect = SystemFlag("ENABLEDIRECT");
  s.enableQueues = SystemFlag("ENABLEQUEUES");
  s.enableHold = SystemFlag("ENABLEHOLD");
  s.enablePrinted = SystemFlag("ENABLEPRINTED");
  s.enableArchive = SystemFlag("ENABLEARCHIVE");
  if (auto v = SystemValue("HIGHMINMEM")) s.highMinMem = static_cast<uint32_t>(S_StringToLong(v->c_str()));

  for (int32_t q = 0; q < kNumQueues; ++q) {
    if (q == 0 && !s.enableDirect) continue;
    if (q >= 1 && !s.enableQueues) break;
    const int32_t rc = ConfigureQueue(q);
    if (rc < 0) return rc;
  }

  int32_t limbo = 0;
  s.limboQueue = dictReadInt(kSystemDict, "LimboJobQueue", &limbo) == 0 ? limbo : -1;
  if (s.limboQueue != -1 && !table.Valid(s.limboQueue)) {
    // Recovery would fail to link every job it sends there and destroy it.
    LogStartUpFailure("LimboJobQueue is not a configured queue; no limbo queue is used\n");
    s.limboQueue = -1;
  }
  s.allToLimbo = SystemFlag("AllToLimbo");

  if (RecoverJobs(listing) != 0) {
    gStartUpDone = false;
    return DYX_E_MISC;
  }
  FixUpPrintedQueue();
  RecountRealJobUsers();
  RepairQueueLists();
  RemoveOrphanFiles(listing);

  BuildFeatureSearchSet();
  gCreatorName.Get();  // a missing user-authentication component is not an error
  return 0;
}

void InitialiseAfterStartUp() { Local_DYXSubFileInitalize(); }

}  // namespace dyx
