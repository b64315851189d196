/*
 * Tests RotatingFileHandler. It appends formatted records to a file and rotates it into numbered
 * backups when the current size plus the next record reaches 1,000,000 bytes, keeping three
 * backups. It never rotates an empty file, leaves every file readable by the owner alone, and
 * shares a path and its rotation with other handlers. The helpers build info records, read and
 * write whole files in binary mode, and name backups by appending ".N".
 */
#include "core/log/rotating_file.hpp"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace orvex {
namespace {

using test::TempDir;

// Each record is stamped with the current time, so lines of equal text differ only in their first
// 23 characters.
LogRecord record(std::string message) {
    return {std::chrono::system_clock::now(), LogLevel::info, "orvexdm", std::move(message), {}};
}

// A record of about 600,000 bytes: two of them never fit in one file.
LogRecord big_record(char marker) {
    return record(std::string(600'000, marker));
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

fs::path backup(const fs::path& file, int index) {
    return fs::path(file.string() + "." + std::to_string(index));
}

TEST(RotatingFile, RotatesWhenSizePlusRecordReachesTheLimit) {
    struct Case {
        std::uintmax_t size_plus_record;
        bool rotates;
    };
    // The three cases straddle the limit: exactly 1,000,000 rotates, 999,999 does not and
    // 1,000,001 does, so the check is size plus record at or above the limit.
    for (const Case c : {Case{1'000'000, true}, Case{999'999, false}, Case{1'000'001, true}}) {
        TempDir tmp;
        fs::path file = tmp / "orvexdm.log";
        LogRecord r = record("the record that decides");
        const std::string line = format_record(r);
        // What another run left on disk counts toward the size.
        const std::string earlier(c.size_plus_record - line.size(), 'p');
        write(file, earlier);

        // The file already exists when the handler opens, so the size check must count the bytes
        // already on disk rather than start at zero.
        RotatingFileHandler handler(file);
        handler.handle(r);

        if (c.rotates) {
            EXPECT_EQ(read(backup(file, 1)), earlier) << c.size_plus_record;
            EXPECT_EQ(read(file), line) << c.size_plus_record;
        } else {
            EXPECT_FALSE(fs::exists(backup(file, 1))) << c.size_plus_record;
            EXPECT_EQ(read(file), earlier + line) << c.size_plus_record;
        }
    }
}

TEST(RotatingFile, LogFilesAreReadableByTheUserAlone) {
    TempDir tmp;
    const fs::path file = tmp / "orvexdm.log";
    const fs::path older = tmp / "older.log";
    write(older, "left by an older version\n");
    // The older file starts readable by group and others, and reopening it through a handler must
    // narrow it to the owner alone.
    fs::permissions(older, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    {
        RotatingFileHandler fresh(file);
        fresh.handle(big_record('a'));
        // 600,000 plus 600,000 bytes passes the limit, so the second record forces a rotation and
        // a newly created file.
        fresh.handle(big_record('b'));  // rotates: a new file is made
        RotatingFileHandler reopened(older);
        reopened.handle(record("x"));
    }
    const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
    for (const fs::path& p : {file, backup(file, 1), older}) {
        // Masking with perms::all leaves out any special bits, so only the nine read/write/execute
        // bits are compared.
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, owner_only) << p;
    }
}

TEST(RotatingFile, FourRotationsLoseTheFirstFile) {
    TempDir tmp;
    fs::path file = tmp / "orvexdm.log";
    RotatingFileHandler handler(file);
    // The first record goes into an empty file. Each later one rotates: after '5', .1 holds '4',
    // .2 holds '3' and .3 holds '2', and '1' has been pushed past .3 and dropped.
    for (char marker : {'1', '2', '3', '4', '5'}) {
        handler.handle(big_record(marker));
    }
    // Past the 23 characters of the time stamp, the file holds exactly the newest record.
    EXPECT_EQ(read(file).substr(23), format_record(big_record('5')).substr(23));
    const std::pair<int, char> kept[] = {{1, '4'}, {2, '3'}, {3, '2'}};
    for (auto [index, marker] : kept) {
        std::string text = read(backup(file, index));
        EXPECT_NE(text.find(std::string(600'000, marker)), std::string::npos) << index;
    }
    EXPECT_FALSE(fs::exists(backup(file, 4)));
    int files = 0;
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
        ++files;
        // A run of 1000 '1' characters is searched for because time stamps can hold the digit 1 on
        // their own.
        EXPECT_EQ(read(entry.path()).find(std::string(1000, '1')), std::string::npos)
            << entry.path() << " holds a record of the first file";
    }
    // Four files remain: the current one and three backups.
    EXPECT_EQ(files, 4);
}

TEST(RotatingFile, NeverRotatesAnEmptyFile) {
    TempDir tmp;
    fs::path file = tmp / "orvexdm.log";
    RotatingFileHandler handler(file);
    // At 1,200,000 bytes this record passes the limit alone, but the file is empty, so it is
    // written whole without rotating. The next record then rotates it, because the size is already
    // past the limit.
    LogRecord huge = record(std::string(1'200'000, 'h'));
    handler.handle(huge);
    EXPECT_FALSE(fs::exists(backup(file, 1)));
    EXPECT_EQ(fs::file_size(file), format_record(huge).size());

    handler.handle(record("after"));
    EXPECT_EQ(fs::file_size(backup(file, 1)), format_record(huge).size());
}

TEST(RotatingFile, TwoWritersShareOneFileAndItsRotation) {
    TempDir tmp;
    fs::path file = tmp / "orvexdm.log";
    RotatingFileHandler first(file);
    RotatingFileHandler second(file);

    first.handle(big_record('a'));
    // The size check sees the 600,000 bytes the other handler wrote, plus its own 600,000, so it
    // rotates.
    second.handle(big_record('b'));  // counts the other writer's bytes and rotates
    // first must notice the rotation and write into the new file, not into the renamed .1 it had
    // open.
    first.handle(record("after the other rotated"));

    std::string rotated = read(backup(file, 1));
    std::string current = read(file);
    EXPECT_NE(rotated.find("aaaa"), std::string::npos);
    EXPECT_EQ(rotated.find("after the other rotated"), std::string::npos);
    EXPECT_NE(current.find("bbbb"), std::string::npos);
    EXPECT_TRUE(current.ends_with(": after the other rotated\n"));
}

TEST(RotatingFile, FailsToOpenWithTheFileSystemError) {
    TempDir tmp;
    // The handler does not create a missing parent folder, so construction fails with the
    // file-system error.
    EXPECT_THROW(RotatingFileHandler(tmp / "missing" / "orvexdm.log"), fs::filesystem_error);
}

}  // namespace
}  // namespace orvex
