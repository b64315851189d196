// A writer process killed with SIGKILL in the middle of its commits must leave a sound database
// that holds every commit it acknowledged.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "core/db/database.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace orvex {
namespace {

struct Acked {
    long last = -1;  // the highest commit number the writer reported
};

// Starts the writer, reads its acknowledgements until `wanted` arrived, then kills it.
Acked run_and_kill(const fs::path& file, const std::string& prefix, const std::string& day,
                   long wanted) {
    test::ChildOptions options;
    options.out = test::Stream::pipe();
    test::ChildProcess writer({ORVEX_DB_CRASH_WRITER, file.string(), prefix, day},
                              std::move(options));
    Acked acked;
    while (acked.last + 1 < wanted) {
        const std::optional<std::string> line = writer.read_line(std::chrono::seconds(60));
        if (!line) {
            break;
        }
        acked.last = std::stol(*line);
    }
    writer.signal(SIGKILL);
    const int status = writer.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended on its own, status " << status;
    return acked;
}

TEST(DatabaseCrash, KilledWriterLosesNoAcknowledgedCommit) {
    test::TempDir tmp;
    test::ScopedEnv home("HOME", tmp.path().string());
    fs::path file = tmp / "orvexdm.db";
    const long rounds[] = {150, 400, 273};
    std::vector<long> acked;
    for (size_t round = 0; round < std::size(rounds); ++round) {
        const std::string prefix = "round" + std::to_string(round);
        const std::string day = "2026-01-0" + std::to_string(round + 1);
        acked.push_back(run_and_kill(file, prefix, day, rounds[round]).last);
        ASSERT_GE(acked.back(), rounds[round] - 1);

        Database db(file);
        {
            std::lock_guard guard(db.lock());
            Statement check = db.prepare("PRAGMA integrity_check");
            ASSERT_TRUE(check.step());
            EXPECT_EQ(check.column_text(0), "ok");
        }
        Settings settings = db.load_settings();
        for (size_t r = 0; r <= round; ++r) {
            const std::string p = "round" + std::to_string(r);
            long stored = 0;
            while (settings.count(p + "." + std::to_string(stored))) {
                EXPECT_EQ(settings.at(p + "." + std::to_string(stored)), stored);
                ++stored;
            }
            EXPECT_GT(stored, acked[r]) << p << ": every acknowledged setting is there";
            // The kill may fall between a round's two commits, never before the first.
            std::int64_t bytes = db.day_traffic("2026-01-0" + std::to_string(r + 1));
            EXPECT_TRUE(bytes == stored || bytes == stored - 1)
                << p << ": " << stored << " settings, " << bytes << " bytes";
        }
    }
}

}  // namespace
}  // namespace orvex
