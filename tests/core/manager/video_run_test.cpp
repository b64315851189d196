// Video downloads run by the engine: yt-dlp against a local media server.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "manager_env.hpp"
#include "media_server.hpp"
#include "scoped_env.hpp"
#include "test_media.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::find_item;

class VideoRunTest : public testing::Test {
  protected:
    void SetUp() override {
        manager = env.make();
        // Slow enough to be caught in the middle.
        manager->set_setting("speed_limit_kbps", 16);
    }
    void TearDown() override { manager->stop(); }

    Item add_video(const std::string& path) {
        AddOptions o;
        o.kind = ItemKind::video;
        o.filename = "clip";
        o.connections = 1;
        o.allow_duplicate = true;
        return manager->add(server.url(path), o);
    }

    Status status_of(std::int64_t id) { return find_item(*manager, id)->status; }

    test::ManagerEnv env;
    test::MediaServer server{test::media_dir()};
    std::unique_ptr<Manager> manager;
    const std::int64_t clip_size =
        static_cast<std::int64_t>(fs::file_size(test::media_dir() / "clip.mp4"));
};

TEST_F(VideoRunTest, PauseStopsTheRunAndResumeFinishesIt) {
    const Item item = add_video("/clip.mp4");
    manager->start();
    ASSERT_TRUE(eventually([&] { return find_item(*manager, item.id)->downloaded > 0; },
                           std::chrono::seconds(60)));
    EXPECT_EQ(status_of(item.id), Status::downloading);
    EXPECT_GT(manager->stats().session_bytes, 0);
    manager->pause(item.id);
    ASSERT_TRUE(eventually([&] { return status_of(item.id) == Status::paused; }));
    EXPECT_EQ(find_item(*manager, item.id)->error, "");

    manager->set_setting("speed_limit_kbps", 0);
    manager->resume(item.id);
    ASSERT_TRUE(eventually([&] { return status_of(item.id) == Status::completed; },
                           std::chrono::seconds(60)));
    const Item done = *find_item(*manager, item.id);
    EXPECT_EQ(done.path, (env.downloads() / "clip [clip].mp4").string());
    EXPECT_EQ(done.filename, "clip [clip].mp4");
    EXPECT_EQ(done.size, clip_size);
    EXPECT_EQ(done.downloaded, clip_size);
    EXPECT_EQ(test::read_text(done.path), test::read_text(test::media_dir() / "clip.mp4"));
}

TEST_F(VideoRunTest, RemovingARunningVideoEndsItsRunAndKeepsItsFiles) {
    const Item item = add_video("/clip.mp4");
    manager->start();
    ASSERT_TRUE(eventually([&] { return find_item(*manager, item.id)->downloaded > 0; },
                           std::chrono::seconds(60)));
    manager->remove(item.id);
    EXPECT_FALSE(find_item(*manager, item.id).has_value());
    // yt-dlp's partial file is the video module's business: the registry leaves it alone.
    bool partial = false;
    for (const auto& entry : fs::directory_iterator(env.downloads())) {
        partial = partial || entry.path().string().ends_with(".part");
    }
    EXPECT_TRUE(partial);
}

TEST_F(VideoRunTest, AFailingVideoEndsWithItsCode) {
    const Item item = add_video("/no-such-page");
    manager->start();
    ASSERT_TRUE(
        eventually([&] { return status_of(item.id) == Status::error; }, std::chrono::seconds(60)));
    // A video error keeps its own code; "error:" would mean an unexpected failure.
    const std::string error = find_item(*manager, item.id)->error;
    EXPECT_NE(error.find(':'), std::string::npos) << error;
    EXPECT_FALSE(error.starts_with("error:")) << error;
}

TEST(VideoShutdownTest, StopEndsAYtDlpThatReportsNothingAtOnce) {
    // yt-dlp stuck in a merge or on a stalled connection: it writes nothing for a long time.
    test::ManagerEnv env;
    const fs::path bin = env.root() / "bin";
    fs::create_directories(bin);
    const fs::path pid_file = env.root() / "ytdlp.pid";
    std::ofstream(bin / "yt-dlp") << "#!/bin/sh\necho $$ > '" << pid_file.string()
                                  << "'\nexec sleep 60\n";
    fs::permissions(bin / "yt-dlp", fs::perms::owner_all);
    test::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));

    auto manager = env.make();
    AddOptions o;
    o.kind = ItemKind::video;
    o.filename = "stuck";
    manager->start();
    const Item item = manager->add("http://127.0.0.1:9/stuck", o);
    ASSERT_TRUE(eventually([&] { return fs::exists(pid_file) && fs::file_size(pid_file) > 0; }));
    const pid_t pid = std::stoi(test::read_text(pid_file));

    // Stopping and destroying the manager waits for the worker; the cancel reaches yt-dlp at
    // once instead of at a progress line that never comes.
    auto stopped = std::async(std::launch::async, [&] {
        manager->stop();
        manager.reset();
    });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_NE(::kill(pid, 0), 0);
    Manager again(env.db_path(), env.options());
    EXPECT_EQ(find_item(again, item.id)->status, Status::queued);
}

}  // namespace
}  // namespace orvex
