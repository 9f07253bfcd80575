// Start-up of the library: configuration from the system dictionary, the
// queue table, and the record store's file.
#pragma once

#include <cstdint>

namespace dyx {

constexpr const char *kStartUpFailureLog = "/scsi0/tmp/dyxfailed";
// The boot file of the system dictionary: a laid-out root has one.
constexpr const char *kSystemDictFile = "/scsi0/dev0/dicts/KW9_SYSTEM.dict";
// The lock file whose holder owns the spool root; it holds the owner's process id.
constexpr const char *kRootLockFile = "/scsi0/spool/dyx.lock";

// Runs once successfully (an initialised mark guards it); 0 or the code of
// the step that failed. It first reads the settings that make a folder a
// spool root (nothing of the root is created before), then takes the spool
// root for this process and fails with -10 when another process owns it.
// Called by DYXInitialize under the library lock.
int32_t RunStartUp();

// What DYXInitialize sets up after the start-up, whatever its outcome.
void InitialiseAfterStartUp();

// Creates the failure log anew and writes the message into it unchanged.
void LogStartUpFailure(const char *message);

}  // namespace dyx
