#include "core/db/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "core/db/schema.hpp"
#include "core/paths/paths.hpp"
#include "core/utils/json_text.hpp"
#include "core/utils/posix_io.hpp"

namespace orvex {
namespace {

// Matches the default of the usual SQLite bindings: a file briefly locked by another process
// (a second copy of the program, a backup tool) is waited for instead of failing at once.
constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);

// Sets a file that the user owns to the user's access alone; others' files and links are left.
void close_to_others(const std::filesystem::path& path, int flags) {
    const UniqueFd fd(
        ::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return;  // missing, a link, or not ours to open: SQLite reports what matters
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 0077) != 0) {
        ::fchmod(fd.get(), info.st_mode & 0700);
    }
}

// The database holds every link, Referer and folder of the user's downloads. SQLite gives its
// -wal, -shm and -journal files the mode of the database file, so a database file made 0600
// before SQLite opens it keeps them private too; files found open to others (left by an earlier
// version or made by hand) are closed.
void keep_private(const std::filesystem::path& path) {
    if (path.empty() || path == ":memory:") {
        return;  // SQLite's names for a database that never touches the disk
    }
    close_to_others(path, O_CREAT);
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        close_to_others(path.string() + companion, 0);
    }
}

}  // namespace

void Database::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Database::Database(const std::filesystem::path& path) {
    keep_private(path);
    sqlite3* raw = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
    db_.reset(raw);
    if (result != SQLITE_OK) {
        throw DatabaseError(result & 0xff, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(result));
    }
    sqlite3_busy_timeout(raw, static_cast<int>(kBusyTimeout.count()));
    std::lock_guard guard(lock_);
    {
        Statement wal = prepare("PRAGMA journal_mode=WAL");
        journal_mode_ = wal.step() ? wal.column_text(0) : std::string();
    }
    // NORMAL is crash-safe only with WAL; any other journal needs FULL.
    prepare(journal_mode_ == "wal" ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL").run();
    Transaction transaction(*this);
    for (const char* sql : kCreateTables) {
        prepare(sql).run();
    }
    transaction.commit();
}

Statement Database::prepare(std::string_view sql) {
    return Statement(db_.get(), sql);
}

Statement& Database::cached(std::string_view sql) {
    auto it = cached_.find(sql);
    if (it == cached_.end()) {
        it = cached_.emplace(std::string(sql), prepare(sql)).first;
    }
    it->second.reset();
    return it->second;
}

std::int64_t Database::last_insert_rowid() {
    return sqlite3_last_insert_rowid(db_.get());
}

std::int64_t Database::changes() {
    return sqlite3_changes64(db_.get());
}

bool Database::in_transaction() {
    return sqlite3_get_autocommit(db_.get()) == 0;
}

Settings Database::load_settings() {
    Settings settings = default_settings(default_download_root());
    std::lock_guard guard(lock_);
    Statement rows = prepare("SELECT key, value FROM settings");
    while (rows.step()) {
        if (rows.column_is_null(0) || rows.column_is_null(1)) {
            continue;
        }
        auto value = nlohmann::json::parse(rows.column_text(1), nullptr, false);
        if (!value.is_discarded()) {
            settings[rows.column_text(0)] = std::move(value);
        }
    }
    return settings;
}

void Database::save_setting(const std::string& key, const nlohmann::json& value) {
    std::string text = dump_json(value);
    Transaction transaction(*this);
    // Update first: a settings table found without a unique key still gets one row per key.
    cached("UPDATE settings SET value = ? WHERE key = ?").bind_all(text, key).run();
    if (changes() == 0) {
        cached("INSERT INTO settings (key, value) VALUES (?, ?)").bind_all(key, text).run();
    }
    transaction.commit();
}

void Database::save_settings(const Settings& values) {
    Transaction transaction(*this);
    for (const auto& [key, value] : values) {
        save_setting(key, value);  // joins this transaction
    }
    transaction.commit();
}

void Database::add_traffic(const std::string& day, std::int64_t n) {
    if (n <= 0) {
        return;
    }
    Transaction transaction(*this);
    cached("UPDATE traffic SET bytes = bytes + ? WHERE day = ?").bind_all(n, day).run();
    if (changes() == 0) {
        cached("INSERT INTO traffic (day, bytes) VALUES (?, ?)").bind_all(day, n).run();
    }
    transaction.commit();
}

std::int64_t Database::total_traffic() {
    std::lock_guard guard(lock_);
    Statement sum = prepare("SELECT COALESCE(SUM(bytes), 0) FROM traffic");
    sum.step();
    return sum.column_int64(0);
}

std::int64_t Database::day_traffic(const std::string& day) {
    std::lock_guard guard(lock_);
    Statement row = prepare("SELECT bytes FROM traffic WHERE day = ?");
    row.bind_all(day);
    return row.step() ? row.column_int64(0) : 0;
}

Transaction::Transaction(Database& db) : db_(db), guard_(db.lock()) {
    if (!db_.in_transaction()) {
        db_.cached("BEGIN IMMEDIATE").run();
        owner_ = true;
    }
}

Transaction::~Transaction() {
    if (owner_ && db_.in_transaction()) {
        // Nothing to report from a destructor: the failure that skipped commit() is on its way.
        try {
            db_.cached("ROLLBACK").run();
        } catch (const DatabaseError&) {
        }
    }
}

void Transaction::commit() {
    if (owner_) {
        db_.cached("COMMIT").run();
        owner_ = false;
    }
}

}  // namespace orvex
