// Start-up of the library: configuration from the system dictionary, the
// queue table, and the record store's file.
#pragma once

#include <cstdint>

namespace dyx {

constexpr const char *kStartUpFailureLog = "/scsi0/tmp/dyxfailed";

// Runs once successfully (an initialised mark guards it); 0 or the code of
// the step that failed. Called by DYXInitialize under the library lock.
int32_t RunStartUp();

// What DYXInitialize sets up after the start-up, whatever its outcome.
void InitialiseAfterStartUp();

// Creates the failure log anew and writes the message into it unchanged.
void LogStartUpFailure(const char *message);

}  // namespace dyx
