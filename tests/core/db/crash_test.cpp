// A writer process killed with SIGKILL in the middle of its commits must leave a sound database
// that holds every commit it acknowledged.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::vector<std::string> args = {ORVEX_DB_CRASH_WRITER, file.string(), prefix, day};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    Acked acked;
    std::string pending;
    char buffer[4096];
    while (acked.last + 1 < wanted) {
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            acked.last = std::stol(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_fds[0]);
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
