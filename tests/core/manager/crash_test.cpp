// A manager killed with SIGKILL in the middle of a download: the next manager shows the item
// "queued" (or "paused" when "resume_on_start" is false) and finishes it from its part and
// metadata files.
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.hpp"
#include "fixture_server.hpp"
#include "manager_env.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The child downloads the file over four connections until it is killed. The killed child's
// database, part file and metadata file are then reopened by three managers in turn.
TEST(CrashTest, AKilledManagerResumesFromItsPartAndMetadataFiles) {
    test::ManagerEnv env;
    test::FixtureServer server;
    constexpr std::int64_t kSize = 4'000'000;
    test::FileOptions slow;
    slow.bytes_per_second = 100'000;
    // Seed 31 fixes the content, and content_sha256(kSize, 31) checks the finished file at the
    // end. The throttle of 100,000 bytes per second keeps the download running long enough to kill
    // it part way through.
    server.add_file("/crash.bin", kSize, 31, slow);
    const fs::path dest = env.downloads() / "crash.bin";

    test::ChildProcess child({ORVEX_CRASH_CHILD, env.db_path().string(), env.key_path().string(),
                              env.downloads().string(), server.url("/crash.bin"), "crash.bin"});

    // Sums the body bytes the server sent over every request for the file. A total below kSize
    // shows the child died before it had the whole file.
    auto sent = [&] {
        std::int64_t n = 0;
        for (const auto& r : server.requests_for("/crash.bin")) {
            n += r.body_bytes_sent;
        }
        return n;
    };
    // Killed once the metadata file records progress.
    auto saved_progress = [&] {
        const auto meta =
            nlohmann::json::parse(test::read_text(dest.string() + ".orvexmeta"), nullptr, false);
        if (!meta.is_object() || !meta.contains("chunks")) {
            return false;
        }
        // Each chunk is read as an array: element 0 is its start and element 2 its position. A
        // position past the start means bytes of that chunk were recorded.
        for (const auto& chunk : meta["chunks"]) {
            if (chunk.at(2).get<std::int64_t>() > chunk.at(0).get<std::int64_t>()) {
                return true;
            }
        }
        return false;
    };
    // The result is only checked after the kill and wait, so the child is killed even when the
    // progress never shows.
    const bool mid_download = test::eventually(saved_progress, std::chrono::seconds(60));
    child.signal(SIGKILL);
    const int status = child.wait();
    ASSERT_TRUE(mid_download);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_LT(sent(), kSize);

    {
        Manager after(env.db_path(), env.options());
        const auto items = after.snapshot();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].status, Status::queued);
        // This setting is stored in the database. The next manager opened on it shows the same
        // item "paused" instead of "queued".
        after.set_setting("resume_on_start", false);
    }
    std::int64_t id = 0;
    {
        Manager after(env.db_path(), env.options());
        const Item item = after.snapshot().at(0);
        EXPECT_EQ(item.status, Status::paused);
        id = item.id;
    }
    // Only the resumed manager's requests stay in the log.
    server.clear_log();
    Manager manager(env.db_path(), env.options());
    manager.resume(id);
    manager.start();
    ASSERT_TRUE(
        test::eventually([&] { return test::find_item(manager, id)->status == Status::completed; },
                         std::chrono::seconds(60)));
    manager.stop();
    EXPECT_EQ(test::sha256_hex(test::read_text(dest)), test::content_sha256(kSize, 31));
    // Starts at kSize and drops to the lowest start of any ranged request, leaving out the probe.
    // substr(6) skips "bytes=", so "bytes=1048576-" gives 1048576. A start of 0 would mean some
    // piece was fetched from the beginning again.
    std::int64_t first = kSize;
    for (const auto& r : server.requests_for("/crash.bin")) {
        if (r.range && *r.range != "bytes=0-0") {
            first = std::min<std::int64_t>(first, std::stoll(r.range->substr(6)));
        }
    }
    EXPECT_GT(first, 0) << "the download started over";
}

}  // namespace
}  // namespace orvex
