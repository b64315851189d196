// orvexdm-get on a file system too small for the file: the download fails with "space:" and its
// own exit status, and the same command finishes the file once there is room. The small file
// system is mounted as root, or in a user namespace of the test's own; the child inherits it.
#include <gtest/gtest.h>

#include <filesystem>

#include "ci_skip.hpp"
#include "cli/get_options.hpp"
#include "core/engine/disk.hpp"
#include "fixture_server.hpp"
#include "get_run.hpp"
#include "small_disk.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::body_bytes;
using test::FileOptions;
using test::FixtureServer;
using test::last_line;
using test::SmallDisk;

constexpr std::int64_t kMiB = 1048576;

class FullDiskTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!disk.mounted()) {
            test::skip_or_fail_in_ci(disk.why_not());
            return;
        }
    }
    int run(const std::vector<std::string>& args) {
        const int status = test::exit_code(start(args).wait());
        EXPECT_TRUE(server.wait_until_idle());
        return status;
    }
    test::ChildProcess start(const std::vector<std::string>& args) {
        return test::start_get(args, disk.path(), err_path());
    }
    std::string err_path() const { return logs.file("stderr.txt"); }
    std::string err_line() const { return last_line(test::read_text(err_path())); }

    SmallDisk disk{8 * kMiB};  // first: the server's threads would keep a namespace out of reach
    test::TempDir logs;        // off the small disk, which the test fills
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

    test::ChildProcess get = start(args);
    ASSERT_TRUE(server.wait_until([](const auto& log) { return body_bytes(log) > kMiB; },
                                  std::chrono::seconds(20)));
    EXPECT_GT(disk.fill(), 0);
    EXPECT_LT(body_bytes(server.requests_for("/mid.bin")), size)
        << "complete before the disk filled";
    EXPECT_EQ(test::exit_code(get.wait()), 0) << err_line();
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
