// Downloads of the manager on a file system too small for them: the item ends "paused" with a
// "space:" error, and a resume once there is room finishes the file. The database on a full file
// system: what it could not write stays in memory and is written once there is room. The small
// file system is mounted as root, or in a user namespace of the test's own.
#include <gtest/gtest.h>

#include <numeric>

#include "ci_skip.hpp"
#include "core/engine/disk.hpp"
#include "core/log/log_capture.hpp"
#include "fixture_server.hpp"
#include "manager_env.hpp"
#include "small_disk.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1048576;

std::int64_t body_bytes(const std::vector<test::RequestRecord>& requests) {
    return std::accumulate(
        requests.begin(), requests.end(), std::int64_t{0},
        [](std::int64_t sum, const test::RequestRecord& r) { return sum + r.body_bytes_sent; });
}

class ManagerFullDiskTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!disk.mounted()) {
            test::skip_or_fail_in_ci(disk.why_not());
            return;
        }
        ManagerOptions options;  // the real clock: the job saves its metadata once a second
        options.seal_key_path = env.key_path();
        manager = std::make_unique<Manager>(env.db_path(), options);
        manager->set_setting("default_dir", disk.path().string());
        manager->set_setting("use_category_dirs", false);
        manager->set_setting("min_free_mb", 0);
        manager->start();
    }
    void TearDown() override {
        if (manager) {
            manager->stop();
        }
    }

    Item add(const std::string& path, const std::string& name) {
        AddOptions add;
        add.filename = name;
        add.connections = 2;
        return manager->add(server.url(path), add);
    }
    Item wait_for(std::int64_t id, Status status) {
        EXPECT_TRUE(
            test::eventually([&] { return test::find_item(*manager, id)->status == status; },
                             std::chrono::seconds(60)))
            << "status " << status_name(test::find_item(*manager, id)->status) << ", error "
            << test::find_item(*manager, id)->error;
        return *test::find_item(*manager, id);
    }

    test::ManagerEnv env;
    test::SmallDisk disk{8 * kMiB};  // before the threads of the server and the manager
    test::FixtureServer server;
    std::unique_ptr<Manager> manager;
};

TEST_F(ManagerFullDiskTest, AFileLargerThanTheDiskPausesWithSpaceAndFinishesAfterItGrows) {
    const std::int64_t size = 12 * kMiB;
    server.add_file("/big.bin", size, 51);
    const Item added = add("/big.bin", "big.bin");

    const Item paused = wait_for(added.id, Status::paused);
    EXPECT_EQ(paused.error.rfind("space:", 0), 0u) << paused.error;
    EXPECT_FALSE(fs::exists(disk.file("big.bin")));

    ASSERT_TRUE(disk.resize(16 * kMiB));
    manager->resume(added.id);
    const Item done = wait_for(added.id, Status::completed);
    EXPECT_EQ(done.error, "");
    EXPECT_EQ(sha256_file(disk.file("big.bin")), test::content_sha256(size, 51));
}

// The space check passes, then another file takes the rest of the disk: the part file's length was
// reserved at the start, so the download still completes.
TEST_F(ManagerFullDiskTest, TheDiskFillingUpMidDownloadDoesNotStopAFileWhoseSpaceWasReserved) {
    const std::int64_t size = 6 * kMiB;
    test::FileOptions slow;
    slow.bytes_per_second = kMiB;
    server.add_file("/mid.bin", size, 52, slow);
    const Item added = add("/mid.bin", "mid.bin");

    ASSERT_TRUE(server.wait_until([](const auto& log) { return body_bytes(log) > kMiB; },
                                  std::chrono::seconds(20)));
    EXPECT_GT(disk.fill(), 0);
    EXPECT_LT(body_bytes(server.requests_for("/mid.bin")), size)
        << "complete before the disk filled";
    wait_for(added.id, Status::completed);
    EXPECT_EQ(sha256_file(disk.file("mid.bin")), test::content_sha256(size, 52));
}

// A download of unknown length reserves nothing: a data write meets the full disk. The item pauses
// with "space:", keeps its part file, and a resume once there is room finishes the file.
TEST_F(ManagerFullDiskTest, AWriteThatFindsTheDiskFullPausesWithSpaceAndResumesAfterItGrows) {
    const std::int64_t size = 12 * kMiB;
    test::FileOptions whole;
    whole.ranges = false;
    server.add_file("/stream.bin", size, 53, whole);
    server.add_faults("/stream.bin", {test::Fault::no_length().repeat(2)});
    const Item added = add("/stream.bin", "stream.bin");

    const Item paused = wait_for(added.id, Status::paused);
    EXPECT_EQ(paused.error, "space:disk full");
    EXPECT_TRUE(fs::exists(disk.file("stream.bin.orvexpart")));

    ASSERT_TRUE(disk.resize(16 * kMiB));
    manager->resume(added.id);
    wait_for(added.id, Status::completed);
    EXPECT_EQ(sha256_file(disk.file("stream.bin")), test::content_sha256(size, 53));
}

// The database alone on the small file system; the downloads go elsewhere.
class DatabaseFullDiskTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!disk.mounted()) {
            test::skip_or_fail_in_ci(disk.why_not());
        }
    }

    std::unique_ptr<Manager> open_manager() {
        ManagerOptions options;
        options.seal_key_path = env.key_path();
        auto manager = std::make_unique<Manager>(disk.file("orvexdm.db"), options);
        manager->set_setting("default_dir", env.downloads().string());
        manager->set_setting("use_category_dirs", false);
        manager->set_setting("min_free_mb", 0);
        return manager;
    }

    // The error text of the first record of `message`; absent while there is none.
    std::optional<std::string> logged(const std::string& message) const {
        for (const LogRecord& record : logs.records()) {
            if (record.message == message && record.level == LogLevel::error && record.error) {
                try {
                    std::rethrow_exception(record.error);
                } catch (const std::exception& e) {
                    return std::string(e.what());
                }
            }
        }
        return std::nullopt;
    }

    test::ManagerEnv env;
    test::SmallDisk disk{8 * kMiB};  // before the threads of the server and the manager
    test::FixtureServer server;
    LogCapture logs;
};

TEST_F(DatabaseFullDiskTest, WhatASaveAndATrafficFlushCouldNotWriteIsWrittenOnceThereIsRoom) {
    const std::int64_t size = 300000;
    server.add_file("/a.bin", size, 61);
    std::unique_ptr<Manager> manager = open_manager();
    AddOptions options;
    options.filename = "a.bin";
    const Item added = manager->add(server.url("/a.bin"), options);
    ASSERT_GT(disk.fill(), 0);

    // The download runs and ends; its row and its bytes find no room.
    manager->start();
    const std::string finished = "saving a finished run failed";
    const std::string traffic = "saving the traffic failed";
    ASSERT_TRUE(test::eventually([&] { return logged(finished) && logged(traffic); },
                                 std::chrono::seconds(60)));
    for (const std::string& message : {finished, traffic}) {
        EXPECT_NE(logged(message)->find("full"), std::string::npos) << *logged(message);
    }
    const Item done = *test::find_item(*manager, added.id);
    EXPECT_EQ(done.status, Status::completed);
    EXPECT_EQ(done.downloaded, size);
    EXPECT_EQ(manager->stats(Manager::FreeSpace::skip).total_bytes, size);
    EXPECT_TRUE(manager->stats(Manager::FreeSpace::skip).unsaved);

    // Room again: the engine's next periodic save writes everything that waited, and the
    // window's warning goes.
    disk.remove_filler();
    EXPECT_TRUE(test::eventually([&] { return !manager->stats(Manager::FreeSpace::skip).unsaved; },
                                 std::chrono::seconds(60)));
    manager->stop();
    EXPECT_FALSE(logged("saving at shutdown failed"));
    EXPECT_FALSE(logged("saving the downloads failed"));
    manager.reset();
    std::unique_ptr<Manager> reopened = open_manager();
    const std::optional<Item> stored = test::find_item(*reopened, added.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, Status::completed);
    EXPECT_EQ(stored->downloaded, size);
    EXPECT_EQ(reopened->stats(Manager::FreeSpace::skip).total_bytes, size);
    EXPECT_EQ(sha256_file((env.downloads() / "a.bin").string()), test::content_sha256(size, 61));
}

}  // namespace
}  // namespace orvex
