/*
 * Measures how many row updates per second SQLite manages in a throwaway database. The table is
 * filled before the clock starts; then the prepared UPDATE runs over the ids in turn, with
 * explicit transactions in batched mode alone. A failed step stops the ones after it through the
 * && chain and `ok`, and the rate then stays 0.
 */
#include "sqlite_peer.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace dyxbench {
namespace {

// Ids must lie below this: an UPDATE that matches no row still ends in SQLITE_DONE and would be
// counted as a change.
constexpr int kRows = 10000;
constexpr int kBlob = 1848;
constexpr int kBatch = 1000;

bool Exec(sqlite3 *db, const char *sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

double SqliteUpdatesPerSecond(SqliteMode mode, const std::vector<int32_t> &ids, int32_t updates) {
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "dyxbench-sqlite.XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || ids.empty()) return 0;
  sqlite3 *db = nullptr;
  double rate = 0;
  sqlite3_stmt *insert = nullptr, *update = nullptr;
  if (sqlite3_open((dir + "/peer.db").c_str(), &db) == SQLITE_OK &&
      Exec(db, "PRAGMA journal_mode=WAL") &&
      Exec(db, mode == SqliteMode::FullAutocommit ? "PRAGMA synchronous=FULL"
                                                  : "PRAGMA synchronous=NORMAL") &&
      Exec(db, "CREATE TABLE record(id INTEGER PRIMARY KEY, bytes BLOB NOT NULL)") &&
      sqlite3_prepare_v2(db, "INSERT INTO record VALUES(?, ?)", -1, &insert, nullptr) ==
          SQLITE_OK &&
      sqlite3_prepare_v2(db, "UPDATE record SET bytes = ? WHERE id = ?", -1, &update, nullptr) ==
          SQLITE_OK) {
    char blob[kBlob];
    std::memset(blob, 0, sizeof blob);
    bool ok = Exec(db, "BEGIN");
    for (int id = 0; ok && id < kRows; ++id) {
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_blob(insert, 2, blob, kBlob, SQLITE_STATIC);
      ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    // Moves the filled rows from the log into the database file and empties the log, so the timed
    // updates don't start with that work pending.
    ok = ok && Exec(db, "COMMIT") && Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    const bool batched = mode == SqliteMode::NormalBatched;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; ok && i < updates; ++i) {
      if (batched && i % kBatch == 0) ok = Exec(db, "BEGIN");
      std::memcpy(blob + 4, &i, sizeof i);  // every UPDATE changes the row
      sqlite3_bind_blob(update, 1, blob, kBlob, SQLITE_STATIC);
      sqlite3_bind_int(update, 2, ids[static_cast<size_t>(i) % ids.size()]);
      ok = ok && sqlite3_step(update) == SQLITE_DONE && sqlite3_reset(update) == SQLITE_OK;
      // The last batch may be short: 2500 updates commit after i = 999, 1999 and 2499.
      if (ok && batched && (i % kBatch == kBatch - 1 || i + 1 == updates)) ok = Exec(db, "COMMIT");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok && seconds > 0) rate = updates / seconds;
  }
  // Statements go before the connection, since sqlite3_close refuses to close while one is open;
  // null is accepted by all three calls.
  sqlite3_finalize(insert);
  sqlite3_finalize(update);
  sqlite3_close(db);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return rate;
}

}  // namespace dyxbench
