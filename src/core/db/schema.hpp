#pragma once
// The tables of the database file. Each statement creates its table only when it is missing: a
// table that exists is used as found. `id` is the row id (no AUTOINCREMENT), and no column has a
// DEFAULT clause: the program fills in every value it inserts.
namespace orvex {

inline constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS downloads ("
    "id INTEGER NOT NULL PRIMARY KEY, "
    "kind VARCHAR(10) NOT NULL, "
    "url TEXT NOT NULL, "
    "filename TEXT NOT NULL, "
    "dest_dir TEXT NOT NULL, "
    "path TEXT NOT NULL, "
    "size INTEGER, "
    "downloaded INTEGER NOT NULL, "
    "status VARCHAR(12) NOT NULL, "
    "error TEXT NOT NULL, "
    "connections INTEGER NOT NULL, "
    "category VARCHAR(12) NOT NULL, "
    "added_at FLOAT NOT NULL, "
    "completed_at FLOAT, "
    "scheduled_at FLOAT, "
    "queue_order INTEGER NOT NULL, "
    "sha256 VARCHAR(64) NOT NULL, "
    "extra TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS settings ("
    "key VARCHAR(64) NOT NULL PRIMARY KEY, "
    "value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS traffic ("
    "day VARCHAR(10) NOT NULL PRIMARY KEY, "
    "bytes INTEGER NOT NULL)",
};

}  // namespace orvex
