#pragma once
// The per-user SQLite database: the downloads list (its rows belong to the manager), the saved
// settings and the bytes counted per day. One connection is shared by every thread; `lock()` is
// held for each whole unit of work, from the first statement to the commit.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/db/database_error.hpp"
#include "core/db/settings.hpp"
#include "core/db/statement.hpp"

namespace orvex {

class Database {
  public:
    // Opens or creates the file and creates the missing tables. The journal is WAL with
    // synchronous=NORMAL; where WAL cannot be had (a file system without shared memory), the
    // journal SQLite keeps is used with synchronous=FULL, which is what keeps it safe on a crash.
    // The file and its -wal, -shm and -journal companions are readable by the user alone (0600);
    // the user's own files found open to others are closed. Throws DatabaseError (for example
    // SQLITE_NOTADB, SQLITE_CANTOPEN).
    explicit Database(const std::filesystem::path& path);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The re-entrant lock of every use of the connection, the manager's row operations included.
    std::recursive_mutex& lock() { return lock_; }

    // The defaults (with the default download root computed now), each replaced by its stored
    // value; stored keys without a default are added. Rows whose text is no JSON are skipped.
    Settings load_settings();
    // Stores the value as JSON text (non-ASCII as \u escapes) and commits.
    void save_setting(const std::string& key, const nlohmann::json& value);
    // Stores every value of `values` in one transaction: all of them, or none on a failure.
    void save_settings(const Settings& values);

    // Adds n bytes to the day's row ("YYYY-MM-DD", given by the caller); n <= 0 does nothing.
    void add_traffic(const std::string& day, std::int64_t n);
    std::int64_t total_traffic();
    std::int64_t day_traffic(const std::string& day);

    // "wal", or the journal mode SQLite kept when WAL could not be had.
    const std::string& journal_mode() const { return journal_mode_; }

    // Helpers for row operations; the caller holds lock() while using them and their results.
    Statement prepare(std::string_view sql);
    // A statement compiled once per connection and reused, reset and ready to bind. For the few
    // fixed statements run again and again; the caller runs it to its end before releasing lock().
    Statement& cached(std::string_view sql);
    std::int64_t last_insert_rowid();
    std::int64_t changes();
    // True while a transaction is open on the connection.
    bool in_transaction();

  private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::recursive_mutex lock_;
    std::unique_ptr<sqlite3, Closer> db_;
    std::string journal_mode_;
    // Declared after db_: finalized before the connection closes.
    std::map<std::string, Statement, std::less<>> cached_;
};

// One unit of work that changes the database: holds the lock and an immediate transaction until
// commit(); destroyed without commit() it rolls back. Inside another Transaction it joins the
// outer one (commit() and rollback are left to the outer one).
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& db_;
    std::unique_lock<std::recursive_mutex> guard_;
    bool owner_ = false;
};

}  // namespace orvex
