// The engine thread against a real HTTP server on 127.0.0.1: runs, the scheduler's rules on a
// fake clock, pause, resume, removal, shutdown and link replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "core/engine/errors.hpp"
#include "core/engine/resume_meta.hpp"
#include "core/log/log_capture.hpp"
#include "core/manager/credentials.hpp"
#include "fixture_server.hpp"
#include "manager_env.hpp"
#include "scoped_env.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using namespace std::chrono_literals;
using test::find_item;
using test::FixtureServer;
using test::ManagerEnv;

// A decimal megabyte (1,000,000 bytes), not 1,048,576. The piece sizes asserted below depend on
// this.
constexpr std::int64_t kMegabyte = 1'000'000;

// Each test gets its own ManagerEnv (database, folders, fake clock), a local fixture server, and a
// manager opened in SetUp. The engine thread only runs once a test calls start(). TearDown stops
// the manager unless the test has already reset it.
class EngineTest : public testing::Test {
  protected:
    void SetUp() override { open_manager(); }
    void TearDown() override {
        if (manager) {
            manager->stop();
        }
    }

    // The listener may run on the engine thread, so it only copies the kind, id and status under
    // events_mu.
    void open_manager() {
        manager = env.make();
        manager->on([this](ListenerEvent kind, const Item& item) {
            std::lock_guard guard(events_mu);
            events.push_back({kind, item.id, item.status});
        });
    }

    // A file served at `rate` bytes per second (0: at full speed).
    std::string serve(const std::string& path, std::int64_t size, std::uint32_t seed,
                      std::int64_t rate = 0) {
        test::FileOptions o;
        o.bytes_per_second = rate;
        server.add_file(path, size, seed, o);
        return server.url(path);
    }

    // Asks for four connections unless the test gives another number.
    Item add(const std::string& url, const std::string& name, int connections = 4) {
        AddOptions o;
        o.filename = name;
        o.connections = connections;
        return manager->add(url, o);
    }

    Status status_of(std::int64_t id) { return find_item(*manager, id)->status; }

    // Polls the item's status for up to 30 s of real time by default. Returns false if the status
    // never matches.
    bool reaches(std::int64_t id, Status s,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return eventually([&] { return status_of(id) == s; }, limit);
    }

    // Lets `n` more scheduler ticks run.
    void let_ticks_pass(std::uint64_t n = 3) {
        // The target is taken from the current count, so at least n ticks really happen after the
        // call. The ASSERT here only returns from this helper on failure; it does not end the
        // calling test.
        const std::uint64_t target = manager->ticks() + n;
        ASSERT_TRUE(eventually([&] { return manager->ticks() >= target; }));
    }

    int count(Status s) {
        int n = 0;
        // All statuses come from one snapshot, so the count is consistent at a single moment.
        for (const Item& i : manager->snapshot()) {
            n += i.status == s ? 1 : 0;
        }
        return n;
    }

    // Gives strings such as "added:queued" or "completed:completed", in the order the listener saw
    // them. An id reused by a later item collects both items' events.
    std::vector<std::string> events_of(std::int64_t id) {
        std::lock_guard guard(events_mu);
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.id == id) {
                out.push_back(std::string(event_name(e.kind)) + ":" +
                              std::string(status_name(e.status)));
            }
        }
        return out;
    }

    // Events of the engine thread follow the change they report: wait for them.
    bool last_event_is(std::int64_t id, const std::string& expected) {
        return eventually([&] {
            const auto seen = events_of(id);
            return !seen.empty() && seen.back() == expected;
        });
    }

    // The first byte asked for by each ranged request of `path` (the probe's "bytes=0-0" left out).
    std::vector<std::int64_t> range_starts(const std::string& path) {
        std::vector<std::int64_t> out;
        for (const auto& r : server.requests_for(path)) {
            // The range "bytes=524288-1048575" gives 524288, because stoll stops at the '-'.
            if (r.range && *r.range != "bytes=0-0" && r.range->starts_with("bytes=")) {
                out.push_back(std::stoll(r.range->substr(6)));
            }
        }
        return out;
    }

    // The status is copied when the event fires, so later changes to the item do not alter the
    // record.
    struct Event {
        ListenerEvent kind;
        std::int64_t id;
        Status status;
    };

    ManagerEnv env;
    FixtureServer server;
    // A unique_ptr, so tests can stop and reset the manager and then open another one on the same
    // database.
    std::unique_ptr<Manager> manager;
    // Guards events, which the engine thread writes and the test thread reads.
    std::mutex events_mu;
    std::vector<Event> events;
};

TEST_F(EngineTest, DownloadsAFileAndCountsItsTraffic) {
    const std::string url = serve("/f.bin", 3 * kMegabyte, 7);
    manager->start();
    const Item item = add(url, "f.bin");
    ASSERT_TRUE(reaches(item.id, Status::completed));
    const Item done = *find_item(*manager, item.id);
    EXPECT_EQ(done.size, 3 * kMegabyte);
    EXPECT_EQ(done.downloaded, 3 * kMegabyte);
    EXPECT_EQ(done.error, "");
    EXPECT_EQ(done.speed, 0.0);
    EXPECT_EQ(done.active_conn, 0);
    // Nothing in this test moves the fake clock, so the completion time is exactly its current
    // reading.
    EXPECT_DOUBLE_EQ(*done.completed_at, env.clock().now());
    EXPECT_EQ(test::sha256_hex(test::read_text(item.path)), test::content_sha256(3 * kMegabyte, 7));
    EXPECT_FALSE(fs::exists(item.path + ".orvexpart"));
    EXPECT_FALSE(fs::exists(item.path + ".orvexmeta"));
    ASSERT_TRUE(last_event_is(item.id, "completed:completed"));
    // Exactly these three events and no others, for example no extra "changed" event for progress.
    EXPECT_EQ(events_of(item.id), (std::vector<std::string>{"added:queued", "changed:downloading",
                                                            "completed:completed"}));
    const Stats s = manager->stats();
    // The session total and the day's total both count the 3,000,000 bytes received.
    EXPECT_EQ(s.session_bytes, 3 * kMegabyte);
    EXPECT_EQ(s.today_bytes, 3 * kMegabyte);
}

TEST_F(EngineTest, FailuresBecomeTheItemsError) {
    // With no retries, the 404 turns into an error at once instead of being tried again.
    manager->set_setting("max_retries", 0);
    manager->start();
    const Item missing = add(server.url("/missing.bin"), "missing.bin");
    ASSERT_TRUE(reaches(missing.id, Status::error));
    // The error is a category prefix followed by the reason.
    EXPECT_EQ(find_item(*manager, missing.id)->error, "link:HTTP 404");
    EXPECT_TRUE(last_event_is(missing.id, "error:error"));
}

TEST_F(EngineTest, TooLittleDiskSpacePausesInsteadOfFailing) {
    // A free-space minimum no disk can meet, so the check before the run always fails.
    manager->set_setting("min_free_mb", 1'000'000'000);
    manager->start();
    const Item item = add(serve("/big.bin", 2 * kMegabyte, 5), "big.bin");
    ASSERT_TRUE(reaches(item.id, Status::paused));
    EXPECT_TRUE(find_item(*manager, item.id)->error.starts_with("space:"))
        << find_item(*manager, item.id)->error;
    EXPECT_TRUE(last_event_is(item.id, "changed:paused"));
    // Later ticks leave the item paused; the scheduler does not start it again by itself.
    let_ticks_pass();
    EXPECT_EQ(status_of(item.id), Status::paused);
}

TEST_F(EngineTest, TheCapLimitsRunsAndALoweredCapStopsNothing) {
    manager->set_setting("max_concurrent", 2);
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i) {
        const std::string path = "/slow" + std::to_string(i);
        // Each file is 2,000,000 bytes at 100,000 bytes per second, so all four are still running
        // or waiting while the cap changes.
        ids.push_back(add(serve(path, 2 * kMegabyte, i, 100'000), "s" + std::to_string(i)).id);
    }
    manager->start();
    ASSERT_TRUE(eventually([&] { return count(Status::downloading) == 2; }));
    // The first two added are the first two to start.
    EXPECT_EQ(status_of(ids[0]), Status::downloading);
    EXPECT_EQ(status_of(ids[1]), Status::downloading);
    let_ticks_pass();
    EXPECT_EQ(count(Status::downloading), 2);
    EXPECT_EQ(count(Status::queued), 2);

    manager->set_setting("eco_mode", true);  // cap 1 while two run
    let_ticks_pass();
    // Lowering the cap leaves both running downloads alone; it only stops new ones from starting.
    EXPECT_EQ(count(Status::downloading), 2);

    manager->pause(ids[0]);
    ASSERT_TRUE(reaches(ids[0], Status::paused));
    let_ticks_pass();
    // One download is left, which equals the lowered cap, so neither queued item starts.
    EXPECT_EQ(count(Status::downloading), 1);  // still at the cap of 1

    manager->set_setting("eco_mode", false);
    ASSERT_TRUE(eventually([&] { return count(Status::downloading) == 2; }));
    // With the cap back at 2, the next item in order of adding starts and the last one keeps
    // waiting.
    EXPECT_EQ(status_of(ids[2]), Status::downloading);
    EXPECT_EQ(status_of(ids[3]), Status::queued);
}

TEST_F(EngineTest, TheDailyWindowStartsAndReschedulesRuns) {
    manager->set_setting("schedule_enabled", true);
    // At 00:59 the item stays queued and at 01:00 it starts. At 07:00 it is sent back to the
    // queue. This is the window in force under these settings.
    env.clock().set_time_of_day(0, 59);
    const std::string url = serve("/night.bin", 4 * kMegabyte, 3, 200'000);
    const Item item = add(url, "night.bin");
    manager->start();
    let_ticks_pass();
    EXPECT_EQ(status_of(item.id), Status::queued);

    env.clock().set_time_of_day(1, 0);
    ASSERT_TRUE(reaches(item.id, Status::downloading));
    // The metadata file must exist before the window closes, so that the stop has progress to
    // keep.
    ASSERT_TRUE(eventually([&] { return fs::exists(item.path + ".orvexmeta"); }));

    env.clock().set_time_of_day(7, 0);
    ASSERT_TRUE(reaches(item.id, Status::queued));
    const Item stopped = *find_item(*manager, item.id);
    EXPECT_GT(stopped.downloaded, 0);
    EXPECT_TRUE(last_event_is(item.id, "changed:queued"));
    let_ticks_pass();
    EXPECT_EQ(status_of(item.id), Status::queued);

    // The next night it continues from its metadata file.
    manager->set_setting("schedule_start", "22:00");
    manager->set_setting("schedule_stop", "02:00");
    env.clock().set_time_of_day(23, 30);
    ASSERT_TRUE(reaches(item.id, Status::downloading));
    // With the schedule off, the run goes on whatever the clock reads. Clearing the log leaves
    // only the continued requests for range_starts.
    manager->set_setting("schedule_enabled", false);
    server.clear_log();
    ASSERT_TRUE(reaches(item.id, Status::completed, std::chrono::seconds(60)));
    const auto starts = range_starts("/night.bin");
    ASSERT_FALSE(starts.empty());
    // Every request starts past byte 0, so the file was not fetched again from its beginning.
    EXPECT_GT(*std::min_element(starts.begin(), starts.end()), 0);
    EXPECT_EQ(test::sha256_hex(test::read_text(item.path)), test::content_sha256(4 * kMegabyte, 3));
}

TEST_F(EngineTest, ABadWindowFailsEveryTickWithoutStoppingTheScheduler) {
    manager->set_setting("schedule_enabled", true);
    // A window bound that the scheduler cannot use as a time.
    manager->set_setting("schedule_start", "1 o'clock");
    const Item item = add(serve("/w.bin", 1000, 1), "w.bin");
    // The capture is set up before start(), so it catches the first failing tick.
    LogCapture capture;
    manager->start();
    let_ticks_pass();
    EXPECT_EQ(status_of(item.id), Status::queued);
    int failures = 0;
    for (const LogRecord& r : capture.records()) {
        failures += r.message == "scheduler tick failed" ? 1 : 0;
    }
    // Two or more logged failures show that ticks go on after the first failure.
    EXPECT_GE(failures, 2);
    manager->set_setting("schedule_enabled", false);
    // Once the schedule is off, the item completes. The scheduler survived every failed tick.
    EXPECT_TRUE(reaches(item.id, Status::completed));
}

TEST_F(EngineTest, StartTimesHoldAnItemWhileOthersStart) {
    AddOptions later;
    later.filename = "later.bin";
    // One hour ahead on the fake clock. Only advancing that clock can release the item.
    later.scheduled_at = env.clock().now() + 3600;
    const Item first = manager->add(serve("/later.bin", 1000, 1), later);
    const Item second = add(serve("/now.bin", 1000, 2), "now.bin");
    manager->start();
    ASSERT_TRUE(reaches(second.id, Status::completed));
    // The held item waits even though the other item has already finished.
    EXPECT_EQ(status_of(first.id), Status::queued);
    env.clock().advance(1h);
    EXPECT_TRUE(reaches(first.id, Status::completed));
}

TEST_F(EngineTest, ResourceSaverModeRunsOneDownloadOverTwoConnections) {
    manager->set_setting("eco_mode", true);
    // Both items ask for 8 connections. The slower second file (300,000 bytes per second) is still
    // running when it is checked after the first one ends.
    const Item big = add(serve("/eco.bin", 4 * kMegabyte, 9), "eco.bin", 8);
    const Item other = add(serve("/eco2.bin", 3 * kMegabyte, 10, 300'000), "eco2.bin", 8);
    manager->start();
    int most_connections = 0;
    ASSERT_TRUE(eventually([&] {
        // Both items from one copy of the list: the other starts as soon as the big one has ended.
        const auto items = manager->snapshot();
        const auto item_of = [&](std::int64_t id) {
            return *std::find_if(items.begin(), items.end(),
                                 [id](const Item& i) { return i.id == id; });
        };
        const Item now = item_of(big.id);
        // The highest connection count seen over all polls of the big item.
        most_connections = std::max(most_connections, now.active_conn);
        if (now.status != Status::completed) {
            // While the big item is unfinished, the other one must not download: only one runs at
            // a time.
            EXPECT_NE(item_of(other.id).status, Status::downloading);
        }
        return now.status == Status::completed;
    }));
    EXPECT_GE(most_connections, 1);
    // At most 2 connections, even though 8 were asked for.
    EXPECT_LE(most_connections, 2);
    EXPECT_TRUE(reaches(other.id, Status::downloading));
    // The item that started after the big one finished is the only one downloading.
    EXPECT_EQ(count(Status::downloading), 1);
}

TEST_F(EngineTest, PiecesAreCopiedForTheItemAskedForOnly) {
    const Item shown = add(serve("/shown.bin", 3 * kMegabyte, 21, 300'000), "shown.bin", 2);
    const Item other = add(serve("/other.bin", 3 * kMegabyte, 22, 300'000), "other.bin", 2);
    EXPECT_FALSE(manager->pieces(shown.id));  // before the engine runs: nothing is copied
    manager->start();

    // Each call hands back the copy the previous one asked for; the clock moves between copies
    // so that the pieces' speeds can be told.
    std::vector<PieceView> pieces;
    ASSERT_TRUE(eventually([&] {
        // Each poll moves the fake clock by 0.25 s, so two copies in a row differ in time and a
        // speed can be computed.
        env.clock().advance(0.25s);
        pieces = manager->pieces(shown.id).value_or(std::vector<PieceView>{});
        return std::any_of(pieces.begin(), pieces.end(), [](const PieceView& p) {
            return p.state == PieceState::active && p.speed > 0.0;
        });
    }));
    // 3,000,000 bytes over 2 connections: pieces of 524,288 bytes, the last one shorter.
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces.front().start, 0);
    EXPECT_EQ(pieces.back().end, 3 * kMegabyte - 1);
    // Each piece starts right after the previous one ends: no gaps and no overlaps.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].start, pieces[i - 1].end + 1);
    }
    // No more pieces are active than there are connections.
    EXPECT_LE(std::count_if(pieces.begin(), pieces.end(),
                            [](const PieceView& p) { return p.state == PieceState::active; }),
              2);

    // The copy held is the shown item's: asking for another item starts afresh.
    EXPECT_FALSE(manager->pieces(other.id));
    // A later call hands back the copy that was asked for on behalf of the other item.
    ASSERT_TRUE(eventually([&] { return manager->pieces(other.id).has_value(); }));

    // A paused item runs no job: its pieces are those its metadata file records, none busy.
    manager->pause(shown.id);
    ASSERT_TRUE(reaches(shown.id, Status::paused));
    const Item paused = *find_item(*manager, shown.id);
    // Reads the saved chunks, passing the item's link and part file path.
    const std::optional<ResumeState> stored =
        read_meta_file(paused.path + ".orvexmeta", paused.url, paused.path + ".orvexpart");
    ASSERT_TRUE(stored);
    // The result is thrown away. The call only asks for a fresh copy after the pause, and the
    // calls below pick it up.
    manager->pieces(shown.id);
    ASSERT_TRUE(eventually([&] {
        pieces = manager->pieces(shown.id).value_or(std::vector<PieceView>{});
        return !pieces.empty() &&
               std::none_of(pieces.begin(), pieces.end(),
                            [](const PieceView& p) { return p.state == PieceState::active; });
    }));
    ASSERT_EQ(pieces.size(), stored->chunks.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Chunk& chunk = stored->chunks[i];
        EXPECT_EQ(pieces[i].start, chunk.start);
        EXPECT_EQ(pieces[i].end, chunk.end);
        EXPECT_EQ(pieces[i].pos, chunk.pos);
        // A chunk whose position has passed its end is done; any other chunk is waiting.
        EXPECT_EQ(pieces[i].state, chunk.pos > chunk.end ? PieceState::done : PieceState::waiting);
    }

    // Without its metadata file (a removed download, a single stream) there is nothing to show.
    std::filesystem::remove(paused.path + ".orvexmeta");
    // Asks for a new copy now that the metadata file is gone. A later call returns it as an empty
    // list.
    manager->pieces(shown.id);
    EXPECT_TRUE(eventually([&] {
        const auto copy = manager->pieces(shown.id);
        return copy && copy->empty();
    }));
}

TEST_F(EngineTest, PauseAndResumeARunningDownload) {
    const std::string url = serve("/p.bin", 3 * kMegabyte, 11, 400'000);
    const Item item = add(url, "p.bin");
    manager->start();
    // Waits for more than 200,000 bytes so that the pause has progress to keep.
    ASSERT_TRUE(eventually([&] { return find_item(*manager, item.id)->downloaded > 200'000; }));
    manager->pause(item.id);
    ASSERT_TRUE(reaches(item.id, Status::paused));
    const Item paused = *find_item(*manager, item.id);
    EXPECT_GT(paused.downloaded, 0);
    EXPECT_EQ(paused.speed, 0.0);
    EXPECT_EQ(paused.error, "");
    EXPECT_TRUE(fs::exists(item.path + ".orvexpart"));
    // Pausing keeps both the part file and the metadata file for the resume.
    EXPECT_TRUE(fs::exists(item.path + ".orvexmeta"));
    EXPECT_TRUE(last_event_is(item.id, "changed:paused"));
    let_ticks_pass();
    EXPECT_EQ(status_of(item.id), Status::paused);

    // Only the requests made after the resume stay in the log.
    server.clear_log();
    manager->resume(item.id);
    ASSERT_TRUE(reaches(item.id, Status::completed, std::chrono::seconds(60)));
    const auto starts = range_starts("/p.bin");
    ASSERT_FALSE(starts.empty());
    // The resumed run asked only for ranges past byte 0.
    EXPECT_GT(*std::min_element(starts.begin(), starts.end()), 0);
    EXPECT_EQ(test::sha256_hex(test::read_text(item.path)),
              test::content_sha256(3 * kMegabyte, 11));
}

TEST_F(EngineTest, RemovingARunningDownloadDeletesItsPartialData) {
    const Item item = add(serve("/r.bin", 3 * kMegabyte, 12, 300'000), "r.bin");
    manager->start();
    ASSERT_TRUE(eventually([&] { return fs::exists(item.path + ".orvexmeta"); }));
    manager->remove(item.id);
    // The item is gone and its files are deleted as soon as remove returns.
    EXPECT_FALSE(find_item(*manager, item.id).has_value());
    EXPECT_FALSE(fs::exists(item.path + ".orvexpart"));
    EXPECT_FALSE(fs::exists(item.path + ".orvexmeta"));
    // The removal event reports the status "paused".
    EXPECT_EQ(events_of(item.id).back(), "removed:paused");
    let_ticks_pass();
    // Even after more ticks, the finished file never appears.
    EXPECT_FALSE(fs::exists(item.path));
    manager->stop();
    manager.reset();
    Manager again(env.db_path(), env.options());
    // A manager opened on the same database finds an empty list, so the removal was stored.
    EXPECT_TRUE(again.snapshot().empty());
}

TEST_F(EngineTest, StopStoresRunningDownloadsQueuedWithTheirProgress) {
    // Even with resume_on_start off, a clean stop leaves both items "queued" in the stored list.
    manager->set_setting("resume_on_start", false);
    const Item a = add(serve("/a.bin", 3 * kMegabyte, 13, 300'000), "a.bin");
    const Item b = add(serve("/b.bin", 3 * kMegabyte, 14, 300'000), "b.bin");
    manager->start();
    ASSERT_TRUE(eventually([&] {
        return find_item(*manager, a.id)->downloaded > 100'000 &&
               find_item(*manager, b.id)->downloaded > 100'000;
    }));
    manager->stop();
    manager.reset();
    Manager again(env.db_path(), env.options());
    const std::vector<Item> stored = again.snapshot();
    ASSERT_EQ(stored.size(), 2u);
    for (const Item& i : stored) {
        EXPECT_EQ(i.status, Status::queued) << i.id;
        EXPECT_GT(i.downloaded, 100'000) << i.id;
        // Each item keeps its byte count and metadata file, so a later run can continue from them.
        EXPECT_TRUE(fs::exists(i.path + ".orvexmeta")) << i.id;
    }
}

// Answers the server is sending at this moment.
int answers_in_flight(const FixtureServer& server, std::string_view path) {
    // Counts ranged requests other than the probe that have neither finished nor been dropped by
    // the client. These are the answers still streaming.
    const auto log = server.requests_for(path);
    return static_cast<int>(std::count_if(log.begin(), log.end(), [](const auto& r) {
        return r.range && *r.range != "bytes=0-0" && !r.finished && !r.client_left;
    }));
}

TEST_F(EngineTest, LimitsChangeForWaitingAndRunningDownloadsAndAreStored) {
    // Eight pieces of 2 MiB for two connections, each answer at 1 MiB/s.
    const std::string url = serve("/lim.bin", 16 * 1048576, 15, 1048576);
    const Item item = add(url, "lim.bin", 2);
    // A limit set while the item waits is stored with the item.
    manager->set_limits(item.id,
                        {.connections = std::nullopt, .speed_limit = 100'000});  // while queued
    EXPECT_EQ(speed_limit_of(*find_item(*manager, item.id)), 100'000);
    manager->set_limits(item.id, {.connections = std::nullopt, .speed_limit = 0});
    // A limit of 0 removes the key from extra instead of storing 0.
    EXPECT_FALSE(find_item(*manager, item.id)->extra->contains("speed_limit"));
    manager->start();
    // Two answers at once, one for each connection.
    ASSERT_TRUE(eventually([&] { return answers_in_flight(server, "/lim.bin") == 2; }));

    // More connections start on the waiting pieces without a restart.
    manager->set_limits(item.id, {.connections = 4, .speed_limit = std::nullopt});
    ASSERT_TRUE(eventually([&] { return answers_in_flight(server, "/lim.bin") == 4; }));
    // Five requests in all: the probe and four pieces. The two running answers were not restarted.
    EXPECT_EQ(server.requests_for("/lim.bin").size(), 5u);  // the probe and four pieces

    // A speed limit holds at once; it is measured once the bytes received before it are paid.
    const std::int64_t limit = 256 * 1024;
    manager->set_limits(item.id, {.connections = std::nullopt, .speed_limit = limit});
    std::this_thread::sleep_for(1s);
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    const std::int64_t d0 = find_item(*manager, item.id)->downloaded;
    std::this_thread::sleep_for(2s);
    const std::int64_t d1 = find_item(*manager, item.id)->downloaded;
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(status_of(item.id), Status::downloading);
    // Allows 10% over the limit. At 262,144 bytes per second over 2.0 s, that is 262,144 × 2 × 1.1
    // = 576,716.8 bytes.
    EXPECT_LE(static_cast<double>(d1 - d0), static_cast<double>(limit) * elapsed * 1.1);
    // The limited download still makes progress.
    EXPECT_GT(d1, d0);

    // Stored with the item: a new manager on the same list has them.
    manager->stop();
    manager.reset();
    Manager again(env.db_path(), env.options());
    const std::optional<Item> stored = find_item(again, item.id);
    ASSERT_TRUE(stored);
    // Both the connection count and the speed limit were stored. The stopped item is back to
    // "queued".
    EXPECT_EQ(stored->connections, 4);
    EXPECT_EQ(speed_limit_of(*stored), limit);
    EXPECT_EQ(stored->status, Status::queued);
}

TEST_F(EngineTest, ARefusedSignInFailsTheDownloadUntilCredentialsAreGiven) {
    const std::string url = serve("/private.bin", 2 * kMegabyte, 5);
    // Digest sign-in with fixed credentials. Requests without them are refused.
    server.require_sign_in(
        "/private.bin",
        test::SignInRule{
            .scheme = test::SignInRule::Scheme::digest, .user = "ann", .password = "pw"});
    manager->start();
    const Item item = add(url, "private.bin");
    ASSERT_TRUE(reaches(item.id, Status::error));
    EXPECT_EQ(find_item(*manager, item.id)->error, kSignInRefused);
    // A probe without credentials is refused too, and throws LinkError.
    EXPECT_THROW(manager->probe(url), LinkError);

    // A probe given the same credentials gets through and reads the size.
    const FileInfo info = manager->probe(url, {}, SignIn{.user = "ann", .password = "pw"});
    EXPECT_EQ(info.size, 2 * kMegabyte);
    // The credentials are stored with the item, so the resumed run can use them.
    manager->set_credentials(item.id, "ann", "pw");
    manager->resume(item.id);
    ASSERT_TRUE(reaches(item.id, Status::completed));
    EXPECT_EQ(test::sha256_hex(test::read_text(item.path)), test::content_sha256(2 * kMegabyte, 5));
}

TEST_F(EngineTest, NetrcIsReadOnlyWhenTheSettingIsOn) {
    test::TempDir home;
    // A .netrc entry for the server's host, inside a temporary home folder. HOME points there for
    // the rest of this test.
    test::write_text(home / ".netrc", "machine 127.0.0.1 login ann password pw\n");
    test::ScopedEnv env_home("HOME", home.path().string());
    const std::string url = serve("/netrc.bin", 1000, 5);
    server.require_sign_in("/netrc.bin", test::SignInRule{.scheme = test::SignInRule::Scheme::basic,
                                                          .user = "ann",
                                                          .password = "pw"});
    manager->start();
    const Item off = add(url, "off.bin");
    ASSERT_TRUE(reaches(off.id, Status::error));
    // Without use_netrc, the file is ignored and the server refuses the run.
    EXPECT_EQ(find_item(*manager, off.id)->error, kSignInRefused);

    manager->set_setting("use_netrc", true);
    // With the setting on, the probe signs in from .netrc.
    EXPECT_EQ(manager->probe(url).size, 1000);
    manager->resume(off.id);
    EXPECT_TRUE(reaches(off.id, Status::completed));
}

TEST_F(EngineTest, AnUnreadableCaFileFailsRunsWithItsReason) {
    // A CA file path that does not exist.
    manager->set_setting("ca_file", (env.root() / "missing-ca.pem").string());
    manager->set_setting("max_retries", 0);
    manager->start();
    const Item item = add(serve("/f.bin", 1000, 1), "f.bin");
    ASSERT_TRUE(reaches(item.id, Status::error));
    const std::string error = find_item(*manager, item.id)->error;
    // rfind at position 0 only matches a prefix, so this checks that the error starts with
    // "network:".
    EXPECT_EQ(error.rfind("network:", 0), 0u) << error;
    EXPECT_NE(error.find("cannot read the CA certificate file"), std::string::npos) << error;
    // The run fails before sending anything, so the server logs no request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(EngineTest, ProbeAnswersThroughTheEngine) {
    const std::string url = serve("/probe.bin", 12345, 1);
    manager->start();
    // The extra header is passed through to the request.
    const FileInfo info = manager->probe(url, {{"Referer", "http://ref/"}});
    EXPECT_EQ(info.size, 12345);
    EXPECT_TRUE(info.ranges);
    EXPECT_EQ(server.requests_for("/probe.bin").at(0).header("Referer"), "http://ref/");
    // A missing path throws LinkError from the probe.
    EXPECT_THROW(manager->probe(server.url("/nothing")), LinkError);
}

TEST_F(EngineTest, AProxyThatCurlRejectsFailsProbesAndRunsButNotTheScheduler) {
    // A proxy value that curl rejects.
    manager->set_setting("proxy", "::not a proxy::");
    manager->set_setting("max_retries", 0);
    const std::string url = serve("/x.bin", 1000, 1);
    manager->start();
    EXPECT_THROW(manager->probe(url), NetworkError);
    const Item item = add(url, "x.bin");
    ASSERT_TRUE(reaches(item.id, Status::error));
    EXPECT_TRUE(find_item(*manager, item.id)->error.starts_with("network:"));
    // Ticks still advance after the failures: the helper asserts this itself.
    let_ticks_pass();
}

TEST_F(EngineTest, UpdateUrlResumesUnderTheNewLinkWhenTheSizeMatches) {
    const std::int64_t size = 3 * kMegabyte;
    const Item item = add(serve("/old.bin", size, 21, 400'000), "u.bin");
    manager->start();
    // Waits for more than 300,000 bytes, so the metadata file records progress under the old link.
    ASSERT_TRUE(eventually([&] { return find_item(*manager, item.id)->downloaded > 300'000; }));
    manager->pause(item.id);
    ASSERT_TRUE(reaches(item.id, Status::paused));
    // Kept to show that refused updates leave the metadata file as it was.
    const std::string meta_before = test::read_text(item.path + ".orvexmeta");

    // Same seed, but one byte longer, so the size check fails.
    serve("/other-size.bin", size + 1, 21);
    try {
        manager->update_url(item.id, server.url("/other-size.bin"));
        // Reached only if update_url did not throw.
        FAIL() << "no error";
    } catch (const DownloadError& e) {
        EXPECT_STREQ(e.code(), "error");
        EXPECT_STREQ(e.what(), "the new link points to a file with a different size");
    }
    // A link with nothing behind it fails with LinkError.
    EXPECT_THROW(manager->update_url(item.id, server.url("/dead.bin")), LinkError);
    Item unchanged = *find_item(*manager, item.id);
    EXPECT_EQ(unchanged.url, server.url("/old.bin"));
    EXPECT_EQ(unchanged.status, Status::paused);
    // Neither refused update changed the link, the status or the metadata file.
    EXPECT_EQ(test::read_text(item.path + ".orvexmeta"), meta_before);

    const std::string fresh = serve("/fresh.bin", size, 21);
    server.clear_log();
    manager->update_url(item.id, fresh);
    // The accepted update rewrites the metadata file's link before the item runs again.
    const nlohmann::json meta = nlohmann::json::parse(test::read_text(item.path + ".orvexmeta"));
    EXPECT_EQ(meta["url"], fresh);
    ASSERT_TRUE(reaches(item.id, Status::completed, std::chrono::seconds(60)));
    EXPECT_EQ(find_item(*manager, item.id)->url, fresh);
    // The resumed run never asks the old link for anything.
    EXPECT_TRUE(server.requests_for("/old.bin").empty());
    const auto starts = range_starts("/fresh.bin");
    ASSERT_FALSE(starts.empty());
    // The run continues past byte 0 under the new link.
    EXPECT_GT(*std::min_element(starts.begin(), starts.end()), 0);
    EXPECT_EQ(test::sha256_hex(test::read_text(item.path)), test::content_sha256(size, 21));
}

// The engine thread held by the test: a listener blocks it at the start of a chosen item, so
// that cancellations posted to it wait until the test lets it go. The wait of `remove` runs on
// the manager's clock, which a helper thread moves on while the call lasts.
class RemovalRaceTest : public EngineTest {
  protected:
    void TearDown() override {
        // Releases first, so a listener still blocking the engine thread cannot hold up stop().
        // Calling release() twice is harmless.
        release();
        EngineTest::TearDown();
    }

    // Blocks the engine thread in the start of item `id` until release().
    void hold_engine_at_start_of(std::int64_t id) {
        // Added next to the fixture's listener. It blocks only on the "changed" event that reports
        // the chosen item as downloading. It sets held_ and waits until released_ is true.
        manager->on([this, id](ListenerEvent kind, const Item& item) {
            if (kind != ListenerEvent::changed || item.id != id ||
                item.status != Status::downloading) {
                return;
            }
            std::unique_lock guard(gate_mu_);
            held_ = true;
            gate_cv_.notify_all();
            gate_cv_.wait(guard, [this] { return released_; });
        });
    }
    bool engine_held() {
        std::unique_lock guard(gate_mu_);
        // Waits up to 20 s of real time for the listener to report that it holds the engine
        // thread.
        return gate_cv_.wait_for(guard, std::chrono::seconds(20), [this] { return held_; });
    }
    void release() {
        std::lock_guard guard(gate_mu_);
        released_ = true;
        gate_cv_.notify_all();
    }

    // Runs `body` while the manager's clock moves on by 0.25 s every 100 ms; returns how many
    // seconds of that clock passed.
    template <class Body>
    double on_moving_clock(Body body) {
        // remove waits on the manager's clock, which only moves when advanced. Without the mover
        // thread the call would never give up.
        std::atomic<bool> done{false};
        const double start = env.clock().monotonic();
        std::thread mover([&] {
            while (!done.load()) {
                env.clock().advance(0.25s);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        body();
        done = true;
        // Joined before returning, so the clock has stopped moving when the elapsed time is read.
        mover.join();
        return env.clock().monotonic() - start;
    }

    // Guards held_ and released_, which the listener on the engine thread and the test thread
    // share.
    std::mutex gate_mu_;
    std::condition_variable gate_cv_;
    bool held_ = false;
    bool released_ = false;
};

TEST_F(RemovalRaceTest, ARunThatOutlivesItsRemovalNeverTouchesTheItemThatReusesItsId) {
    // A cap of 3, so c can start while a is running.
    manager->set_setting("max_concurrent", 3);
    AddOptions held;
    held.filename = "c.bin";
    // c waits paused until the test resumes it. Its start is where the engine thread will be held.
    held.start = false;
    const Item c = manager->add(serve("/c.bin", 1 * kMegabyte, 30), held);
    const Item a = add(serve("/a.bin", 3 * kMegabyte, 31, 200'000), "a.bin");
    hold_engine_at_start_of(c.id);
    manager->start();
    // a must be running with saved progress before the engine thread is blocked.
    ASSERT_TRUE(eventually([&] { return fs::exists(a.path + ".orvexmeta"); }));
    manager->resume(c.id);
    ASSERT_TRUE(engine_held());

    // The cancellation cannot reach the run: the removal gives up after its wait.
    const double waited = on_moving_clock([&] { manager->remove(a.id); });
    // Two or more seconds of the manager's clock passed before remove gave up.
    EXPECT_GE(waited, 2.0);
    EXPECT_FALSE(find_item(*manager, a.id).has_value());
    // The run never ended, so the removal event reports the status "downloading".
    EXPECT_EQ(events_of(a.id).back(), "removed:downloading");

    // SQLite hands the freed row id to the next download; the old run still owns its path.
    AddOptions b_options;
    b_options.filename = "a.bin";
    b_options.start = false;
    const Item b = manager->add(serve("/b.bin", 2 * kMegabyte, 32), b_options);
    ASSERT_EQ(b.id, a.id);
    // The old run still holds a.bin, so the new item gets the next free name.
    EXPECT_EQ(b.filename, "a (1).bin");

    release();
    // The old run ends and its unfinished data goes with it.
    ASSERT_TRUE(eventually(
        [&] { return !fs::exists(a.path + ".orvexpart") && !fs::exists(a.path + ".orvexmeta"); }));
    let_ticks_pass();
    const Item now = *find_item(*manager, b.id);
    EXPECT_EQ(now.status, Status::paused);
    EXPECT_EQ(now.downloaded, 0);
    EXPECT_FALSE(now.size.has_value());
    EXPECT_EQ(now.filename, "a (1).bin");
    EXPECT_EQ(now.path, b.path);
    EXPECT_EQ(now.error, "");
    // The old run did not touch b. It is still paused, with no bytes, no size and no error, and no
    // file exists at either path.
    EXPECT_FALSE(fs::exists(b.path));
    EXPECT_FALSE(fs::exists(a.path));
    const auto seen = events_of(b.id);
    // events_of(b.id) also returns a's events, because they share the id. Exactly one
    // "added:paused", and it being last, shows the old run sent no event after b was added.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "added:paused"), 1) << seen.size();
    EXPECT_EQ(seen.back(), "added:paused");

    // The new item runs normally, under its own link.
    manager->resume(b.id);
    ASSERT_TRUE(reaches(b.id, Status::completed));
    EXPECT_EQ(test::sha256_hex(test::read_text(b.path)), test::content_sha256(2 * kMegabyte, 32));
}

TEST_F(RemovalRaceTest, RemovingSeveralRunningDownloadsWaitsOnceForAllOfThem) {
    // A cap of 4, so all three runs and c can start.
    manager->set_setting("max_concurrent", 4);
    AddOptions held;
    held.filename = "c.bin";
    held.start = false;
    const Item c = manager->add(serve("/c.bin", 1 * kMegabyte, 40), held);
    std::vector<Item> running;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "r" + std::to_string(i) + ".bin";
        running.push_back(add(serve("/" + name, 3 * kMegabyte, 41 + i, 200'000), name));
    }
    hold_engine_at_start_of(c.id);
    manager->start();
    ASSERT_TRUE(eventually([&] {
        return std::all_of(running.begin(), running.end(),
                           [](const Item& r) { return fs::exists(r.path + ".orvexmeta"); });
    }));
    manager->resume(c.id);
    ASSERT_TRUE(engine_held());

    // None of the three runs can end: one wait of about 2 s in all; a wait per run would take
    // at least 6 s of the clock.
    const double waited = on_moving_clock([&] {
        manager->remove({running[0].id, running[1].id, running[2].id});
    });
    EXPECT_GE(waited, 2.0);
    // Less than 6 s, so the three runs shared a single wait.
    EXPECT_LT(waited, 6.0);
    const auto left = manager->snapshot();
    ASSERT_EQ(left.size(), 1u);
    // The three removals take effect even though their runs are still blocked; only c is left.
    EXPECT_EQ(left[0].id, c.id);

    release();
    for (const Item& r : running) {
        EXPECT_TRUE(eventually([&] {
            // Once released, each old run deletes its own part and metadata files.
            return !fs::exists(r.path + ".orvexpart") && !fs::exists(r.path + ".orvexmeta");
        })) << r.filename;
    }
}

TEST_F(EngineTest, RemovingRunsThatEndInTimeWaitsForThemAndDeletesTheirData) {
    // There is no held engine thread here, so all three runs can end within remove's wait.
    manager->set_setting("max_concurrent", 3);
    std::vector<Item> items;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "q" + std::to_string(i) + ".bin";
        items.push_back(add(serve("/" + name, 3 * kMegabyte, 50 + i, 200'000), name));
    }
    manager->start();
    ASSERT_TRUE(eventually([&] {
        return std::all_of(items.begin(), items.end(),
                           [](const Item& r) { return fs::exists(r.path + ".orvexmeta"); });
    }));
    manager->remove({items[0].id, items[1].id, items[2].id});
    EXPECT_TRUE(manager->snapshot().empty());
    for (const Item& r : items) {
        // The runs ended within the wait, so their files are gone when the call returns.
        EXPECT_FALSE(fs::exists(r.path + ".orvexpart")) << r.filename;
        EXPECT_FALSE(fs::exists(r.path + ".orvexmeta")) << r.filename;
        // The runs ended before the removals, so each removal event reports "paused".
        EXPECT_EQ(events_of(r.id).back(), "removed:paused");
    }
    // No download is counted as active afterwards.
    EXPECT_EQ(manager->stats().active, 0);
}

}  // namespace
}  // namespace orvex
