// The peer of the record store's write benchmark: SQLite in WAL mode, one
// table of 10000 1848-byte blobs by id, changed by a prepared UPDATE.
#pragma once

#include <cstdint>
#include <vector>

namespace dyxbench {

enum class SqliteMode {
  NormalAutocommit,  // synchronous=NORMAL, each UPDATE its own transaction
  FullAutocommit,    // synchronous=FULL, each UPDATE its own transaction
  NormalBatched,     // synchronous=NORMAL, 1000 UPDATEs per transaction
};

// Changes of the rows `ids` (in the order given, cycled) per second; a fresh
// database for each call, on the disk of the temporary directory. 0 on failure.
double SqliteUpdatesPerSecond(SqliteMode mode, const std::vector<int32_t> &ids, int32_t updates);

}  // namespace dyxbench
