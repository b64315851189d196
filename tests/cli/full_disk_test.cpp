// orvexdm-get on a file system too small for the file: the download fails with "space:" and its
// own exit status, and the same command finishes the file once there is room. Needs root to mount
// the small file system; skipped elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli/get_options.hpp"
#include "core/engine/disk.hpp"
#include "fixture_server.hpp"
#include "get_output.hpp"
#include "small_disk.hpp"

extern char** environ;

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::body_bytes;
using test::FileOptions;
using test::FixtureServer;
using test::last_line;
using test::SmallDisk;

constexpr std::int64_t kMiB = 1048576;

// orvexdm-get started in `cwd` with its stderr in `stderr_path`.
pid_t start_get(const std::vector<std::string>& args, const std::string& cwd,
                const std::string& stderr_path) {
    std::vector<std::string> argv_text{ORVEXDM_GET};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        throw std::system_error(err, std::generic_category(), "posix_spawn");
    }
    return pid;
}

// The exit status, or -1 when the program did not exit by itself.
int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FullDiskTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!disk.mounted()) {
            GTEST_SKIP() << disk.why_not();
        }
    }
    int run(const std::vector<std::string>& args) {
        return wait_exit(start_get(args, disk.path().string(), err_path()));
    }
    std::string err_path() const { return logs.file("stderr.txt"); }
    std::string err_line() const { return last_line(test::read_text(err_path())); }

    SmallDisk disk{8 * kMiB};
    test::TempDir logs;  // off the small disk, which the test fills
    FixtureServer server;
};

TEST_F(FullDiskTest, AFileLargerThanTheDiskFailsWithSpaceAndFinishesAfterItGrows) {
    const std::int64_t size = 12 * kMiB;
    server.add_file("/big.bin", size, 41);
    const std::vector<std::string> args{"-q", "-x", "4", "-o", "big.bin", server.url("/big.bin")};

    EXPECT_EQ(run(args), cli::exit_status_for("space"));
    EXPECT_EQ(err_line().rfind("space:", 0), 0u) << err_line();
    EXPECT_FALSE(fs::exists(disk.file("big.bin")));
    // Refused before a byte of the body was asked for.
    EXPECT_EQ(body_bytes(server.requests_for("/big.bin")), 1);

    ASSERT_TRUE(disk.resize(16 * kMiB));
    EXPECT_EQ(run(args), 0) << err_line();
    EXPECT_EQ(sha256_file(disk.file("big.bin")), test::content_sha256(size, 41));
}

// The space check passes, then another file takes the rest of the disk. The part file's length
// was reserved at the start, so the data still fits: only the metadata saves meet the full disk,
// and they are not worth failing the download for.
TEST_F(FullDiskTest, TheDiskFillingUpMidDownloadDoesNotStopAFileWhoseSpaceWasReserved) {
    const std::int64_t size = 6 * kMiB;
    FileOptions slow;
    slow.bytes_per_second = kMiB;
    server.add_file("/mid.bin", size, 42, slow);
    const std::vector<std::string> args{"-q", "-x", "2", "-o", "mid.bin", server.url("/mid.bin")};

    const pid_t pid = start_get(args, disk.path().string(), err_path());
    ASSERT_TRUE(server.wait_until([](const auto& log) { return body_bytes(log) > kMiB; },
                                  std::chrono::seconds(20)));
    EXPECT_GT(disk.fill(), 0);
    EXPECT_LT(body_bytes(server.requests_for("/mid.bin")), size)
        << "complete before the disk filled";
    EXPECT_EQ(wait_exit(pid), 0) << err_line();
    EXPECT_EQ(sha256_file(disk.file("mid.bin")), test::content_sha256(size, 42));
    EXPECT_FALSE(fs::exists(disk.file("mid.bin.orvexpart")));
}

// A download of unknown length reserves nothing, so the data writes themselves meet the full disk.
TEST_F(FullDiskTest, AWriteThatFindsTheDiskFullFailsWithSpaceAndTheCommandFinishesLater) {
    const std::int64_t size = 12 * kMiB;
    FileOptions whole;
    whole.ranges = false;
    server.add_file("/stream.bin", size, 43, whole);
    // Neither the probe nor the download learns the length.
    server.add_faults("/stream.bin", {test::Fault::no_length().repeat(2)});
    const std::vector<std::string> args{"-q", "-o", "stream.bin", server.url("/stream.bin")};

    EXPECT_EQ(run(args), cli::exit_status_for("space"));
    EXPECT_EQ(err_line(), "space:disk full");
    EXPECT_FALSE(fs::exists(disk.file("stream.bin")));

    ASSERT_TRUE(disk.resize(16 * kMiB));
    EXPECT_EQ(run(args), 0) << err_line();
    EXPECT_EQ(sha256_file(disk.file("stream.bin")), test::content_sha256(size, 43));
}

}  // namespace
}  // namespace orvex
