#include "core/db/database.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace orvex {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using test::TempDir;

using Rows = std::vector<std::vector<std::string>>;

// Every row of a query as text, NULL as "NULL".
Rows query(Database& db, const std::string& sql) {
    std::lock_guard guard(db.lock());
    Statement statement = db.prepare(sql);
    Rows rows;
    while (statement.step()) {
        auto& row = rows.emplace_back();
        for (int column = 0; column < statement.column_count(); ++column) {
            row.push_back(statement.column_optional_text(column).value_or("NULL"));
        }
    }
    return rows;
}

// Runs SQL on the file through a connection of its own, as another program would.
void run_raw(const fs::path& file, const char* sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    char* message = nullptr;
    int result = sqlite3_exec(raw, sql, nullptr, nullptr, &message);
    std::string error = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(raw);
    ASSERT_EQ(result, SQLITE_OK) << error;
}

// Each test has its own home folder, so the default download root is known.
class DatabaseTest : public ::testing::Test {
  protected:
    TempDir tmp;
    ScopedEnv home{"HOME", tmp.path().string()};
    fs::path file = tmp / "orvexdm.db";
    std::string root = (tmp / "Downloads" / "Orvex Downloads").string();

    Settings expected_defaults() const {
        return {
            {"language", "ar"},
            {"theme", "dark"},
            {"connections", 8},
            {"max_concurrent", 3},
            {"speed_limit_kbps", 0},
            {"eco_mode", false},
            {"min_free_mb", 500},
            {"default_dir", root},
            {"dirs",
             {{"video", root + "/video"},
              {"audio", root + "/audio"},
              {"archives", root + "/archives"},
              {"documents", root + "/documents"},
              {"programs", root + "/programs"},
              {"images", root + "/images"},
              {"other", root + "/other"}}},
            {"use_category_dirs", true},
            {"notify", true},
            {"close_to_tray", true},
            {"resume_on_start", true},
            {"schedule_enabled", false},
            {"schedule_start", "01:00"},
            {"schedule_stop", "07:00"},
            {"proxy", ""},
            {"check_updates", true},
            {"max_retries", 6},
            {"when_all_done", "nothing"},
            {"done_program", ""},
            {"done_args", "{file}"},
            {"watch_clipboard", false},
            {"watch_clipboard_types",
             {"zip", "rar", "7z",  "tar", "gz",  "bz2", "xz",   "iso",     "img",  "exe",
              "msi", "deb", "rpm", "apk", "dmg", "pdf", "epub", "mp3",     "flac", "m4a",
              "ogg", "wav", "mp4", "mkv", "avi", "mov", "webm", "appimage"}},
            {"rpc_enabled", false},
            {"rpc_port", 6800},
            {"rpc_listen_all", false},
            {"use_netrc", false},
            {"ca_file", ""},
        };
    }
};

TEST_F(DatabaseTest, FreshFileHasExactlyTheThreeTables) {
    Database db(file);
    EXPECT_EQ(query(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (Rows{{"downloads"}, {"settings"}, {"traffic"}}));

    // name, declared type, NOT NULL, default, primary key
    const Rows downloads = {
        {"id", "INTEGER", "1", "NULL", "1"},
        {"kind", "VARCHAR(10)", "1", "NULL", "0"},
        {"url", "TEXT", "1", "NULL", "0"},
        {"filename", "TEXT", "1", "NULL", "0"},
        {"dest_dir", "TEXT", "1", "NULL", "0"},
        {"path", "TEXT", "1", "NULL", "0"},
        {"size", "INTEGER", "0", "NULL", "0"},
        {"downloaded", "INTEGER", "1", "NULL", "0"},
        {"status", "VARCHAR(12)", "1", "NULL", "0"},
        {"error", "TEXT", "1", "NULL", "0"},
        {"connections", "INTEGER", "1", "NULL", "0"},
        {"category", "VARCHAR(12)", "1", "NULL", "0"},
        {"added_at", "FLOAT", "1", "NULL", "0"},
        {"completed_at", "FLOAT", "0", "NULL", "0"},
        {"scheduled_at", "FLOAT", "0", "NULL", "0"},
        {"queue_order", "INTEGER", "1", "NULL", "0"},
        {"sha256", "VARCHAR(64)", "1", "NULL", "0"},
        {"extra", "TEXT", "1", "NULL", "0"},
    };
    const Rows settings = {{"key", "VARCHAR(64)", "1", "NULL", "1"},
                           {"value", "TEXT", "1", "NULL", "0"}};
    const Rows traffic = {{"day", "VARCHAR(10)", "1", "NULL", "1"},
                          {"bytes", "INTEGER", "1", "NULL", "0"}};
    const std::pair<const char*, const Rows*> tables[] = {
        {"downloads", &downloads}, {"settings", &settings}, {"traffic", &traffic}};
    for (auto [table, columns] : tables) {
        EXPECT_EQ(query(db, std::string("SELECT name, type, \"notnull\", dflt_value, pk "
                                        "FROM pragma_table_info('") +
                                table + "') ORDER BY cid"),
                  *columns)
            << table;
    }
    EXPECT_EQ(query(db, "PRAGMA journal_mode"), (Rows{{"wal"}}));
    EXPECT_EQ(query(db, "PRAGMA synchronous"), (Rows{{"1"}})) << "NORMAL";
    EXPECT_EQ(query(db, "SELECT * FROM downloads"), Rows{});
    EXPECT_EQ(query(db, "SELECT * FROM settings"), Rows{});
    EXPECT_EQ(query(db, "SELECT * FROM traffic"), Rows{});
}

TEST_F(DatabaseTest, DownloadIdIsTheRowIdWithoutAutoincrement) {
    Database db(file);
    std::lock_guard guard(db.lock());
    const char* insert =
        "INSERT INTO downloads (id, kind, url, filename, dest_dir, path, size, downloaded, "
        "status, error, connections, category, added_at, completed_at, scheduled_at, "
        "queue_order, sha256, extra) VALUES (?, 'http', ?, '', '', '', NULL, 0, 'queued', '', 8, "
        "'other', 0.0, NULL, NULL, 0, '', '{}')";
    auto add = [&](std::optional<std::int64_t> id, const std::string& url) {
        db.prepare(insert).bind_all(id, url).run();
        return db.last_insert_rowid();
    };
    EXPECT_EQ(add(7, "http://a/"), 7);
    EXPECT_EQ(add(std::nullopt, "http://b/"), 8);
    db.prepare("DELETE FROM downloads WHERE id = 8").run();
    EXPECT_EQ(add(std::nullopt, "http://c/"), 8) << "largest id present plus one";
    EXPECT_EQ(query(db, "SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'"), Rows{});
    EXPECT_THROW(db.prepare(insert).bind_all(9, nullptr).run(), DatabaseError) << "url NOT NULL";
}

TEST_F(DatabaseTest, FreshDatabaseLoadsExactlyTheDefaults) {
    Database db(file);
    EXPECT_EQ(db.load_settings(), expected_defaults());
}

TEST_F(DatabaseTest, DefaultRootIsComputedOnEveryLoad) {
    Database db(file);
    ScopedEnv other_home("HOME", "/elsewhere");
    EXPECT_EQ(db.load_settings().at("default_dir"), "/elsewhere/Downloads/Orvex Downloads");
}

TEST_F(DatabaseTest, SavedSettingReplacesItsDefaultOnly) {
    {
        Database db(file);
        db.save_setting("max_concurrent", 5);
        db.save_setting("max_concurrent", 4);
    }
    Database db(file);
    Settings expected = expected_defaults();
    expected["max_concurrent"] = 4;
    EXPECT_EQ(db.load_settings(), expected);
    EXPECT_EQ(query(db, "SELECT key, value FROM settings"), (Rows{{"max_concurrent", "4"}}));
}

TEST_F(DatabaseTest, SavesJsonTextWithAsciiEscapesAndPythonSeparators) {
    struct Case {
        const char* key;
        json value;
        std::string stored;
    };
    const Case cases[] = {
        {"default_dir", "/home/u/تنزيلات",
         R"("/home/u/\u062a\u0646\u0632\u064a\u0644\u0627\u062a")"},
        {"dirs",
         {{"video", "/v/فيديو"}, {"audio", "/a"}},
         R"({"audio": "/a", "video": "/v/\u0641\u064a\u062f\u064a\u0648"})"},
        {"eco_mode", true, "true"},
        {"proxy", "", R"("")"},
        {"window", json::array({1, 2.5, nullptr}), "[1, 2.5, null]"},
    };
    Database db(file);
    for (const auto& c : cases) {
        db.save_setting(c.key, c.value);
        EXPECT_EQ(query(db, std::string("SELECT value FROM settings WHERE key = '") + c.key + "'"),
                  (Rows{{c.stored}}))
            << c.key;
        EXPECT_EQ(Database(file).load_settings().at(c.key), c.value) << c.key;
    }
}

TEST_F(DatabaseTest, StoredRowsAreTakenAsFound) {
    {
        Database db(file);
        std::lock_guard guard(db.lock());
        const std::pair<const char*, const char*> rows[] = {
            {"theme", "{not json"},
            {"language", ""},
            {"proxy", "\"http://p:3128\" trailing"},
            {"window_geometry", "[10, 20]"},
            {"dirs", R"({"video": "/v"})"},
            {"notify", "false"},
        };
        for (auto [key, value] : rows) {
            db.prepare("INSERT INTO settings (key, value) VALUES (?, ?)")
                .bind_all(key, value)
                .run();
        }
    }
    Database db(file);
    Settings expected = expected_defaults();
    expected["window_geometry"] = {10, 20};
    expected["dirs"] = {{"video", "/v"}};
    expected["notify"] = false;
    EXPECT_EQ(db.load_settings(), expected);
}

TEST_F(DatabaseTest, TrafficIsCountedPerDay) {
    Database db(file);
    EXPECT_EQ(db.total_traffic(), 0);
    EXPECT_EQ(db.day_traffic("2026-03-04"), 0);

    db.add_traffic("2026-03-04", 0);
    db.add_traffic("2026-03-04", -5);
    EXPECT_EQ(query(db, "SELECT * FROM traffic"), Rows{}) << "nothing to count, no row";

    db.add_traffic("2026-03-04", 100);
    db.add_traffic("2026-03-04", 50);
    db.add_traffic("2026-03-05", 7);
    EXPECT_EQ(query(db, "SELECT day, bytes FROM traffic ORDER BY day"),
              (Rows{{"2026-03-04", "150"}, {"2026-03-05", "7"}}));
    EXPECT_EQ(db.day_traffic("2026-03-04"), 150);
    EXPECT_EQ(db.day_traffic("2026-03-06"), 0);
    EXPECT_EQ(db.total_traffic(), 157);
    db.add_traffic("2026-03-05", 5'000'000'000);
    EXPECT_EQ(db.total_traffic(), 5'000'000'157);
}

TEST_F(DatabaseTest, ExistingTablesAreUsedAsFound) {
    const char* settings = "CREATE TABLE settings (key TEXT, value TEXT, note TEXT)";
    const char* traffic = "CREATE TABLE traffic (day TEXT, bytes INTEGER)";
    run_raw(file, (std::string(settings) + "; " + traffic +
                   "; INSERT INTO settings VALUES ('language', '\"en\"', 'kept');")
                      .c_str());

    Database db(file);
    EXPECT_EQ(
        query(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name").at(1),
        (std::vector<std::string>{"settings", settings}));
    EXPECT_EQ(query(db, "SELECT sql FROM sqlite_master WHERE name = 'traffic'"), (Rows{{traffic}}));
    EXPECT_EQ(db.load_settings().at("language"), "en");

    db.save_setting("language", "fr");
    db.save_setting("theme", "light");
    db.add_traffic("2026-03-04", 10);
    db.add_traffic("2026-03-04", 10);
    EXPECT_EQ(query(db, "SELECT key, value, note FROM settings ORDER BY key"),
              (Rows{{"language", "\"fr\"", "kept"}, {"theme", "\"light\"", "NULL"}}));
    EXPECT_EQ(query(db, "SELECT day, bytes FROM traffic"), (Rows{{"2026-03-04", "20"}}));
}

TEST_F(DatabaseTest, OpeningFailuresAreTypedErrors) {
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    try {
        Database db(file);
        FAIL() << "opened a file that is no database";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), SQLITE_NOTADB) << e.what();
    }
    try {
        Database db(tmp / "missing" / "orvexdm.db");
        FAIL() << "opened a file in a missing folder";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), SQLITE_CANTOPEN) << e.what();
    }
}

// Mode bits of a file, or -1 when it is missing.
int mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST_F(DatabaseTest, FilesAreTheUsersAloneInAFolderOpenToOthers) {
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const mode_t old_mask = ::umask(022);
    {
        Database db(file);
        db.save_setting("language", "en");
        for (const char* name : {"", "-wal", "-shm"}) {
            EXPECT_EQ(mode_of(file.string() + name), 0600) << "orvexdm.db" << name;
        }
    }
    // Files left open to others (an earlier version, a crash that left the WAL) are closed,
    // whoever else has the database open.
    fs::remove(file);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1)",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    for (const char* name : {"", "-wal", "-shm"}) {
        ASSERT_EQ(mode_of(file.string() + name), 0644) << "orvexdm.db" << name;
    }
    {
        Database db(file);
        for (const char* name : {"", "-wal", "-shm"}) {
            EXPECT_EQ(mode_of(file.string() + name), 0600) << "orvexdm.db" << name;
        }
    }
    sqlite3_close(other);
    ::umask(old_mask);
}

TEST_F(DatabaseTest, StatementsBindAndReadEveryColumnType) {
    Database db(file);
    std::lock_guard guard(db.lock());
    Statement select = db.prepare("SELECT ?, ?, ?, ?, ?, ?, ?");
    select.bind_all(std::int64_t{1} << 40, 2.5, std::string("نص"), "view", nullptr,
                    std::optional<double>(), true);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_count(), 7);
    EXPECT_EQ(select.column_int64(0), std::int64_t{1} << 40);
    EXPECT_EQ(select.column_double(1), 2.5);
    EXPECT_EQ(select.column_text(2), "نص");
    EXPECT_EQ(select.column_text(3), "view");
    EXPECT_TRUE(select.column_is_null(4));
    EXPECT_EQ(select.column_optional_double(5), std::nullopt);
    EXPECT_EQ(select.column_optional_int64(6), 1);
    EXPECT_FALSE(select.step());

    select.reset();
    select.bind(1, std::optional<std::int64_t>(3));
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_optional_int64(0), 3) << "reset keeps the other bindings";
    EXPECT_EQ(select.column_text(3), "view");

    try {
        db.prepare("SELEKT 1");
        FAIL() << "bad SQL compiled";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), SQLITE_ERROR);
        EXPECT_NE(std::string(e.what()).find("SELEKT"), std::string::npos) << e.what();
    }
}

TEST_F(DatabaseTest, TransactionsCommitRollBackAndNest) {
    Database db(file);
    auto count = [&] { return query(db, "SELECT COUNT(*) FROM traffic").at(0).at(0); };
    auto insert = [&](const char* day) {
        db.prepare("INSERT INTO traffic (day, bytes) VALUES (?, 1)").bind_all(day).run();
    };
    {
        Transaction transaction(db);
        insert("a");
    }
    EXPECT_EQ(count(), "0") << "no commit, rolled back";
    {
        Transaction outer(db);
        insert("b");
        db.add_traffic("c", 5);  // joins the outer transaction
        EXPECT_TRUE(db.in_transaction());
    }
    EXPECT_EQ(count(), "0") << "the inner work went with the outer rollback";
    {
        Transaction outer(db);
        insert("d");
        {
            Transaction inner(db);
            db.save_setting("theme", "light");
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(count(), "1");
    EXPECT_EQ(Database(file).load_settings().at("theme"), "light");
    {
        Transaction transaction(db);
        insert("e");
        EXPECT_THROW(insert("e"), DatabaseError) << "duplicate key";
    }
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(count(), "1");
}

TEST_F(DatabaseTest, JournalIsWalOrSafeWithoutIt) {
    struct Case {
        std::string path;
        std::string mode;
        std::string synchronous;  // 1 NORMAL, 2 FULL
    };
    // An in-memory database cannot have WAL: the journal it keeps needs FULL.
    const Case cases[] = {{file.string(), "wal", "1"}, {":memory:", "memory", "2"}};
    for (const Case& c : cases) {
        Database db(c.path);
        EXPECT_EQ(db.journal_mode(), c.mode) << c.path;
        EXPECT_EQ(query(db, "PRAGMA synchronous").at(0).at(0), c.synchronous) << c.path;
    }
}

TEST_F(DatabaseTest, InMemoryDatabaseLeavesNoFileBehind) {
    const fs::path here = fs::current_path();
    fs::current_path(tmp.path());
    {
        Database db(":memory:");
        EXPECT_EQ(db.journal_mode(), "memory");
    }
    fs::current_path(here);
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "a file named after SQLite's in-memory name";
}

TEST_F(DatabaseTest, CachedStatementsAreCompiledOnceAndRunAgain) {
    Database db(file);
    std::lock_guard guard(db.lock());
    Statement& first = db.cached("INSERT INTO traffic (day, bytes) VALUES (?, ?)");
    first.bind_all("a", 1).run();
    Statement& again = db.cached("INSERT INTO traffic (day, bytes) VALUES (?, ?)");
    EXPECT_EQ(&again, &first);
    again.bind_all("b", 2).run();
    EXPECT_THROW(db.cached("INSERT INTO traffic (day, bytes) VALUES (?, ?)").bind_all("b", 3).run(),
                 DatabaseError);
    // A failed run leaves the statement fit for the next one.
    db.cached("INSERT INTO traffic (day, bytes) VALUES (?, ?)").bind_all("c", 4).run();
    EXPECT_EQ(db.total_traffic(), 7);
}

TEST_F(DatabaseTest, ThreadsShareTheConnectionUnderTheLock) {
    Database db(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&db, t] {
            for (int i = 0; i < 100; ++i) {
                db.add_traffic("2026-03-04", 1);
                db.save_setting("thread." + std::to_string(t), i);
                std::lock_guard guard(db.lock());  // re-entrant: operations inside still work
                db.add_traffic("2026-03-05", 2);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(db.day_traffic("2026-03-04"), 400);
    EXPECT_EQ(db.day_traffic("2026-03-05"), 800);
    Settings loaded = db.load_settings();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(loaded.at("thread." + std::to_string(t)), 99);
    }
}

}  // namespace
}  // namespace orvex
