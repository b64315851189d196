// The download job against the fixture server on 127.0.0.1: ranged and single transfers,
// resume, fall-back, retries, verification and finalisation.
#include "core/engine/job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <thread>

#include <unistd.h>

#include "core/engine/disk.hpp"
#include "core/engine/errors.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/probe.hpp"
#include "core/engine/rate_limiter.hpp"
#include "core/engine/resume_meta.hpp"
#include "core/log/log_capture.hpp"
#include "fake_monotonic_clock.hpp"
#include "fixture_server.hpp"
#include "run_async.hpp"
#include "temp_dir.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::Fault;
using test::FileOptions;
using test::FixtureServer;
using test::RequestRecord;
using test::run_async;

// Sums the body bytes the server sent across the given requests. A probe's one-byte answer to
// bytes=0-0 counts too, which is why full ranged runs expect size + 1.
std::int64_t body_bytes(const std::vector<RequestRecord>& requests) {
    return std::accumulate(
        requests.begin(), requests.end(), std::int64_t{0},
        [](std::int64_t sum, const RequestRecord& r) { return sum + r.body_bytes_sent; });
}

// A request counts as ranged when it carried a Range header at all, whatever its value.
bool has_range(const RequestRecord& r) {
    return r.range.has_value();
}

// Each test gets its own log capture, fixture server, temporary folder and event loop. The shared
// client is built on that loop's executor, so loop must stay declared before client, and client is
// destroyed first.
class JobTest : public testing::Test {
  protected:
    // Retry, rename and space-watch delays are cut to milliseconds so back-off paths run quickly.
    // Tests that need a visible back-off raise retry_base_delay themselves.
    JobOptions options(int connections = 4) {
        JobOptions o;
        o.client = client.get();
        o.connections = connections;
        o.retry_base_delay = Seconds(0.001);
        o.rename_retry_delay = Seconds(0.001);
        o.space_watch_interval = Seconds(0.02);
        return o;
    }

    // Paths inside the per-test temporary folder. The job's part and metadata files sit beside
    // this path with .orvexpart and .orvexmeta suffixes, as the resume tests write them by hand.
    std::string dest(const std::string& name = "file.bin") const { return dir.file(name); }

    // Runs the job to its end on the test's loop; returns its result or throws its failure.
    std::string run(Job& job) {
        // The completion handler fills both. result is set even when the run fails, with an empty
        // path, so result alone marks the end of the run.
        std::optional<std::string> result;
        std::exception_ptr failure;
        asio::co_spawn(loop, job.run(), [&](std::exception_ptr e, std::string path) {
            failure = e;
            result = std::move(path);
        });
        // An earlier run() or run_one() that ran out of work leaves the context stopped, and
        // run_one would then return at once without progress.
        loop.restart();
        // Handlers run one at a time until the job's own completion handler has fired. Other work
        // still queued on the loop stays for later calls.
        while (!result) {
            loop.run_one();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return *result;
    }

    // The error a run ends with; fails the test when it succeeds.
    template <class E>
    E failure(Job& job) {
        // Anything thrown that is not an E passes straight through, so an unexpected error type
        // shows up as its own test failure.
        try {
            run(job);
        } catch (const E& e) {
            return e;
        }
        // Reached only when the run succeeded. The throw keeps the caller from going on with a
        // made-up value.
        ADD_FAILURE() << "the job did not fail as expected";
        throw std::logic_error("no failure");
    }

    // Runs the job until `stop` holds, then cancels it; returns what the run ended with.
    std::exception_ptr run_then_cancel(Job& job, const std::function<bool()>& stop) {
        // The signal is bound to the completion handler's cancellation slot, so emitting it
        // reaches the job's coroutine and the operation it is waiting on.
        asio::cancellation_signal cancel;
        bool done = false;
        std::exception_ptr outcome;
        asio::co_spawn(
            loop, job.run(),
            asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, std::string) {
                done = true;
                outcome = e;
            }));
        loop.restart();
        // run_one_for with a short limit returns even when nothing is ready, so stop is polled at
        // least every 5 ms rather than only after events.
        while (!done && !stop()) {
            loop.run_one_for(std::chrono::milliseconds(5));
        }
        // Terminal cancellation is emitted only if the job has not ended by itself. The loop below
        // then lets the job unwind and report its aborted outcome.
        if (!done) {
            cancel.emit(asio::cancellation_type::terminal);
        }
        while (!done) {
            loop.run_one();
        }
        return outcome;
    }

    // Probes the fixture path on the test's loop ahead of the job. Tests pass the result as
    // JobOptions::info so the job skips its own probe, and often clear the server log afterwards
    // so only the job's requests remain.
    FileInfo probe_now(const std::string& path) {
        return run_async(loop, probe(*client, server.url(path)));
    }

    // Needs an exact match on the whole warning text, not a substring.
    bool has_warning(const std::string& text) const {
        for (const LogRecord& r : logs.records()) {
            if (r.level == LogLevel::warning && r.message == text) {
                return true;
            }
        }
        return false;
    }

    // rfind from position 0 can only match at the start, so this is a prefix test over every
    // captured record, whatever its level.
    std::vector<std::string> messages_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const LogRecord& r : logs.records()) {
            if (r.message.rfind(prefix, 0) == 0) {
                out.push_back(r.message);
            }
        }
        return out;
    }

    // Declared first, so it is in place before anything below can log and outlives all of it.
    LogCapture logs;
    FixtureServer server;
    test::TempDir dir;
    asio::io_context loop;
    std::unique_ptr<HttpClient> client = make_client(loop.get_executor());
};

TEST_F(JobTest, RangedDownloadWritesEveryPieceAndVerifies) {
    // The third argument selects the content; test::content_sha256 and test::make_content rebuild
    // the same bytes from the same two numbers.
    server.add_file("/a.bin", 5000000, 7);
    JobOptions o = options(3);
    std::string digest = test::content_sha256(5000000, 7);
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    o.expected_sha256 = digest;  // any letter case
    std::int64_t counted = 0;
    Job job(server.url("/a.bin"), dest(), o);
    job.on_bytes = [&](std::int64_t n) { counted += n; };

    EXPECT_EQ(run(job), dest());

    EXPECT_EQ(sha256_file(dest()), test::content_sha256(5000000, 7));
    EXPECT_FALSE(fs::exists(job.part_path()));
    EXPECT_FALSE(fs::exists(job.meta_path()));
    EXPECT_EQ(job.downloaded(), 5000000);
    EXPECT_EQ(job.size(), 5000000);
    EXPECT_EQ(counted, 5000000);
    EXPECT_EQ(job.active_connections(), 0);
    EXPECT_EQ(job.speed(), 0.0);
    EXPECT_FALSE(job.eta());
    // Three connections over 5,000,000 bytes are asserted to plan ten pieces, so pieces outnumber
    // workers and each worker must take several in turn.
    ASSERT_EQ(job.chunks().size(), 10u);
    // The probe, then one request per piece, each with If-Range carrying the ETag.
    const auto requests = server.requests_for("/a.bin");
    // Eleven requests: one probe plus exactly one per piece, so no piece was asked for twice.
    ASSERT_EQ(requests.size(), 11u);
    EXPECT_EQ(requests[0].range, "bytes=0-0");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_TRUE(requests[i].range) << i;
        EXPECT_EQ(requests[i].header("If-Range"), "\"7-5000000\"");
    }
    // The probe's answer to bytes=0-0 is one byte, hence size + 1. Any refetched byte would push
    // the total higher.
    EXPECT_EQ(body_bytes(requests), 5000000 + 1);
    // Each worker keeps its connection from piece to piece: the probe's, then one per worker.
    EXPECT_LE(server.connections_accepted(), 4);
}

TEST_F(JobTest, JobWithoutAClientMakesAndClosesItsOwn) {
    server.add_file("/own.bin", 1200000, 21);
    JobOptions o = options(2);
    // With no shared client the job builds its own. The test then checks that the job also closes
    // every connection it pooled.
    o.client = nullptr;
    o.headers = {{"Referer", "http://127.0.0.1/page"}};
    Job job(server.url("/own.bin"), dest("sub/folder/own.bin"), o);

    EXPECT_EQ(run(job), dest("sub/folder/own.bin"));  // missing folders are made

    EXPECT_EQ(sha256_file(dest("sub/folder/own.bin")), test::content_sha256(1200000, 21));
    // The caller's headers reach every request, the probe included.
    for (const auto& r : server.requests_for("/own.bin")) {
        EXPECT_EQ(r.header("Referer"), "http://127.0.0.1/page");
    }
    // Its pooled connections were closed with it.
    for (int i = 0; i < 500 && server.connections_open() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.connections_open(), 0);
}

// With no ETag the Last-Modified value goes out as If-Range. With neither validator the piece
// request carries no If-Range but is still ranged.
TEST_F(JobTest, IfRangeFallsBackToLastModifiedThenToNothing) {
    FileOptions lm_only;
    lm_only.etag = "";
    lm_only.last_modified = "Tue, 01 Dec 2026 10:00:00 GMT";
    server.add_file("/lm.bin", 2000, 1, lm_only);
    FileOptions neither;
    neither.etag = "";
    neither.last_modified = "";
    server.add_file("/none.bin", 2000, 2, neither);

    Job with_lm(server.url("/lm.bin"), dest("lm.bin"), options(1));
    run(with_lm);
    const auto lm_requests = server.requests_for("/lm.bin");
    // Two requests each: the probe, then one piece, since one connection over 2000 bytes asks for
    // the whole file as bytes=0-1999.
    ASSERT_EQ(lm_requests.size(), 2u);
    EXPECT_EQ(lm_requests[1].header("If-Range"), "Tue, 01 Dec 2026 10:00:00 GMT");

    Job without(server.url("/none.bin"), dest("none.bin"), options(1));
    run(without);
    const auto plain = server.requests_for("/none.bin");
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_FALSE(plain[1].header("If-Range"));
    EXPECT_EQ(plain[1].range, "bytes=0-1999");
}

TEST_F(JobTest, CancelSavesPositionsAndTheNextRunFetchesOnlyTheRest) {
    const std::int64_t size = 3 * 1048576;
    FileOptions slow;
    // Slowed to 1 MiB/s so the cancel lands mid-transfer, soon after 600,000 bytes are recorded.
    slow.bytes_per_second = 1048576;
    server.add_file("/r.bin", size, 3, slow);
    Job first(server.url("/r.bin"), dest(), options(2));
    const std::exception_ptr outcome =
        run_then_cancel(first, [&] { return first.downloaded() > 600000; });
    ASSERT_TRUE(outcome);
    // Cancellation surfaces as a std::system_error, not as one of the download error types.
    EXPECT_THROW(std::rethrow_exception(outcome), std::system_error);

    // The metadata holds exactly the positions reached.
    const auto saved = read_meta_file(first.meta_path(), server.url("/r.bin"), first.part_path());
    ASSERT_TRUE(saved);
    std::int64_t recorded = 0;
    for (const Chunk& c : saved->chunks) {
        // Per piece, pos - start is the count of bytes already written. For example, a piece
        // starting at 0 with pos 300,000 contributes 300,000.
        recorded += c.pos - c.start;
    }
    EXPECT_EQ(saved->chunks, first.chunks());
    EXPECT_EQ(recorded, first.downloaded());
    EXPECT_GT(recorded, 600000);
    // The part file is laid out at full size up front, not grown as bytes arrive.
    EXPECT_EQ(file_length(first.part_path()), size);

    server.clear_log();
    Job second(server.url("/r.bin"), dest(), options(2));
    EXPECT_EQ(run(second), dest());
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 3));
    const auto requests = server.requests_for("/r.bin");
    // No probe on resume, and no recorded byte is asked for again.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const RequestRecord& r) { return r.range == "bytes=0-0"; }),
              0);
    // Only the unrecorded bytes are transferred, and with no probe there is no extra byte, so the
    // sum is exactly size - recorded.
    EXPECT_EQ(body_bytes(requests), size - recorded);
}

TEST_F(JobTest, ResumeAsksForTheMissingRangesOnly) {
    const std::int64_t size = 4 * 1048576;
    server.add_file("/m.bin", size, 9);
    const std::string url = server.url("/m.bin");
    // The planner is asserted to split 4 MiB into eight pieces with these arguments. The test then
    // fills in their progress by hand.
    std::vector<Chunk> chunks = plan_chunks(size, true, 2);
    ASSERT_EQ(chunks.size(), 8u);
    // Six pieces done, one half way, one untouched; the part file holds exactly those bytes.
    for (int i = 0; i < 6; ++i) {
        // A piece counts as done when pos is end + 1, one past its last byte.
        chunks[i].pos = chunks[i].end + 1;
    }
    chunks[6].pos = chunks[6].start + 1000;
    // Bytes beyond what the pieces record are left zero, so any byte the job wrongly skipped would
    // spoil the digest check.
    std::string part(static_cast<std::size_t>(size), '\0');
    const std::string content = test::make_content(size, 9);
    std::copy_n(content.begin(), chunks[6].pos, part.begin());
    test::write_text(dest() + ".orvexpart", part);
    ResumeState state;
    state.url = url;
    state.final_url = url;
    state.size = size;
    // Built the way the fixture forms its ETag for this content and size, so the stored validator
    // still matches the server.
    state.etag = "\"9-" + std::to_string(size) + "\"";
    state.chunks = chunks;
    write_meta_file(dest() + ".orvexmeta", state);

    // Eight connections, yet only two pieces remain, so only two requests go out.
    Job job(url, dest(), options(8));
    run(job);

    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 9));
    auto requests = server.requests_for("/m.bin");
    std::vector<std::string> ranges;
    for (const auto& r : requests) {
        // value_or("none") makes any unranged request, a probe included, show up as a mismatch.
        ranges.push_back(r.range.value_or("none"));
    }
    // Sorted because the two workers' requests can reach the log in either order.
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(
        ranges,
        (std::vector<std::string>{
            "bytes=" + std::to_string(chunks[6].pos) + "-" + std::to_string(chunks[6].end),
            "bytes=" + std::to_string(chunks[7].start) + "-" + std::to_string(chunks[7].end)}));
}

TEST_F(JobTest, InvalidMetadataMakesTheJobStartAfresh) {
    server.add_file("/s.bin", 2000000, 4);
    ResumeState stale;
    // The stored URL names another file, so this metadata and its part file must be ignored.
    stale.url = server.url("/other.bin");
    stale.final_url = stale.url;
    stale.size = 2000000;
    stale.chunks = {Chunk{0, 1999999, 1999999}};
    write_meta_file(dest() + ".orvexmeta", stale);
    // Filled with 'z' so that keeping any of it would fail the digest check.
    test::write_text(dest() + ".orvexpart", std::string(2000000, 'z'));

    Job job(server.url("/s.bin"), dest(), options(2));
    run(job);
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(2000000, 4));
    // The first request is a new probe, so the stale state was not used.
    EXPECT_EQ(server.requests_for("/s.bin").front().range, "bytes=0-0");  // probed again
}

TEST_F(JobTest, MetadataOfAnotherSizeThanTheProbesIsNotTrusted) {
    // The link matches and the part file has the stored size, every piece done: only the probe
    // given to the job says the file is another one.
    const std::int64_t size = 1500000;
    server.add_file("/t.bin", size, 8);
    JobOptions o = options(2);
    o.info = probe_now("/t.bin");
    ResumeState other;
    other.url = server.url("/t.bin");
    other.final_url = other.url;
    // The stored size is one byte short. Its single piece has pos = end + 1, so it is complete and
    // matches the part file's length.
    other.size = size - 1;
    other.chunks = {Chunk{0, size - 2, size - 1}};
    write_meta_file(dest() + ".orvexmeta", other);
    test::write_text(dest() + ".orvexpart", std::string(static_cast<std::size_t>(size - 1), 'z'));

    Job job(server.url("/t.bin"), dest(), o);
    run(job);

    // A correct digest shows the job fetched the file again instead of finishing from the stale
    // part.
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 8));
}

TEST_F(JobTest, RangeIgnoredMidTransferRestartsAsOneStream) {
    const std::int64_t size = 2 * 1048576;
    server.add_file("/f.bin", size, 5);
    JobOptions o = options(1);
    o.info = probe_now("/f.bin");
    server.clear_log();
    // Added after the probe, so the probe saw range support and the job starts ranged before the
    // server stops honouring ranges.
    server.add_faults("/f.bin", {Fault::ignore_range()});
    Job job(server.url("/f.bin"), dest(), o);

    run(job);

    EXPECT_TRUE(has_warning("server stopped honouring ranges, restarting as single stream: " +
                            server.url("/f.bin")));
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 5));
    // ranges() turns false once the job has fallen back.
    EXPECT_FALSE(job.ranges());
    EXPECT_EQ(job.downloaded(), size);
    const auto requests = server.requests_for("/f.bin");
    // Exactly the failed ranged request and the one unranged stream that replaced it.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(has_range(requests[0]));
    EXPECT_FALSE(has_range(requests[1]));
    // A single stream leaves no metadata behind after success.
    EXPECT_FALSE(fs::exists(job.meta_path()));
}

TEST_F(JobTest, FallBackDropsTheStaleMetadataSoAPauseCannotResumeFromIt) {
    const std::int64_t size = 2 * 1048576;
    FileOptions slow;
    slow.bytes_per_second = 1048576;
    server.add_file("/fb.bin", size, 5, slow);
    JobOptions o = options(2);
    o.info = probe_now("/fb.bin");
    // The pause must land during the single stream, so the 1 MiB/s limit keeps that stream running
    // long enough to catch.
    server.add_faults("/fb.bin", {Fault::ignore_range()});
    Job job(server.url("/fb.bin"), dest(), o);

    // Paused during the single stream that follows the fall-back. The cancelled ranged worker's
    // request may reach the log after the single stream's, so look at every request.
    const std::exception_ptr outcome = run_then_cancel(job, [&] {
        const auto requests = server.requests_for("/fb.bin");
        const bool single_stream_started =
            std::any_of(requests.begin(), requests.end(),
                        [&](const test::RequestRecord& r) { return !has_range(r); });
        // All three conditions hold only after the fall-back has switched modes and the single
        // stream has made progress.
        return single_stream_started && !job.ranges() && job.downloaded() > 100000;
    });
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(job.ranges());
    // Neither the metadata nor its temporary copy survives, so nothing describes the abandoned
    // ranged layout.
    EXPECT_FALSE(fs::exists(job.meta_path()));
    EXPECT_FALSE(fs::exists(job.meta_path() + ".tmp"));

    // With nothing to resume from, the next run starts afresh with a probe.
    server.add_file("/fb.bin", size, 5);
    server.clear_log();
    Job again(server.url("/fb.bin"), dest(), options(2));
    run(again);
    EXPECT_EQ(server.requests_for("/fb.bin").front().range, "bytes=0-0");
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 5));
}

TEST_F(JobTest, EveryWrittenByteGoesThroughTheSharedLimiter) {
    server.add_file("/lim.bin", 1048576, 3);
    test::FakeMonotonicClock clock;  // never moves: every byte stays booked as debt
    const std::int64_t rate = 1000000000;
    // Every block the job writes is booked on this limiter. Since the clock stands still, none of
    // it is paid off.
    auto limiter = std::make_shared<RateLimiter>(rate, clock.fn());
    JobOptions o = options(2);
    o.limiter = limiter;
    Job job(server.url("/lim.bin"), dest(), o);

    run(job);

    // A zero-byte reservation reports the wait still owed: 1,048,576 bytes at 10^9 bytes per
    // second, 0.001048576 s. So exactly the written bytes passed through the limiter, and the
    // probe's byte did not.
    EXPECT_DOUBLE_EQ(limiter->reserve(0).count(), 1048576.0 / rate);
}

TEST_F(JobTest, ASpeedLimitHoldsInEveryOneSecondWindowFromTheStart) {
    // Two connections share 512 KiB/s over 1.5 MiB: about three seconds.
    const std::int64_t rate = 512 * 1024;
    // 3 × 524,288 = 1,572,864 bytes, so the limit alone stretches the transfer to about three
    // seconds.
    const std::int64_t size = 3 * rate;
    server.add_file("/rate.bin", size, 6);
    JobOptions o = options(2);
    o.info = probe_now("/rate.bin");
    o.limiter = std::make_shared<RateLimiter>(rate);
    Job job(server.url("/rate.bin"), dest(), o);
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<Clock::time_point, std::int64_t>> blocks;
    // Timestamps each written block as the job reports it.
    job.on_bytes = [&](std::int64_t n) { blocks.emplace_back(Clock::now(), n); };

    run(job);

    ASSERT_EQ(sha256_file(dest()), test::content_sha256(size, 6));
    // The most bytes of the blocks written within any span shorter than one second, the first
    // block's own bytes included.
    std::int64_t worst = 0;
    std::int64_t in_window = 0;
    std::size_t first = 0;
    // Sliding window: each block in turn is added at the back, then blocks at least one second
    // older than it leave from the front.
    for (std::size_t last = 0; last < blocks.size(); ++last) {
        in_window += blocks[last].second;
        while (blocks[last].first - blocks[first].first >= std::chrono::seconds(1)) {
            in_window -= blocks[first++].second;
        }
        worst = std::max(worst, in_window);
    }
    // Allows 10% over the rate: 524,288 + 52,428 = 576,716 bytes in any window.
    EXPECT_LE(worst, rate + rate / 10);
}

// Answers the server is sending at this moment.
int answers_in_flight(const FixtureServer& server, std::string_view path) {
    const std::vector<RequestRecord> log = server.requests_for(path);
    return static_cast<int>(std::count_if(log.begin(), log.end(), [](const RequestRecord& r) {
        // Unranged requests are not counted, only piece answers.
        return has_range(r) && !r.finished && !r.client_left;
    }));
}

TEST_F(JobTest, ConnectionsChangeAtTheNextPieceWithoutARestart) {
    // Eight pieces of 512 KiB, each answer at 2 MiB/s: a quarter of a second per piece.
    const std::int64_t size = 4 * 1048576;
    FileOptions slow;
    slow.bytes_per_second = 2 * 1048576;
    server.add_file("/conn.bin", size, 8, slow);
    JobOptions o = options(2);
    o.info = probe_now("/conn.bin");
    // Probed in advance and the log cleared, so only piece requests are counted below.
    server.clear_log();
    Job job(server.url("/conn.bin"), dest(), o);
    bool done = false;
    std::exception_ptr outcome;
    asio::co_spawn(loop, job.run(), [&](std::exception_ptr e, std::string) {
        done = true;
        outcome = e;
    });
    loop.restart();
    // Runs handlers in 5 ms slices until the job ends or reached holds.
    auto run_until = [&](const std::function<bool()>& reached) {
        while (!done && !reached()) {
            loop.run_one_for(std::chrono::milliseconds(5));
        }
    };
    // Counts the pieces with bytes still to fetch.
    auto incomplete = [&] {
        return std::count_if(job.chunks().begin(), job.chunks().end(),
                             [](const Chunk& c) { return c.remaining() > 0; });
    };

    // Both initial workers are mid-answer, so the change below lands while most pieces are still
    // waiting.
    run_until([&] { return answers_in_flight(server, "/conn.bin") == 2; });
    ASSERT_EQ(job.chunks().size(), 8u);
    // Raised while the job runs; the running pieces go on without being restarted.
    job.set_connections(4);
    // More connections start on waiting pieces at once, beside the two still running.
    run_until([&] { return answers_in_flight(server, "/conn.bin") == 4; });
    ASSERT_FALSE(done);
    EXPECT_EQ(job.active_connections(), 4);

    // Fewer: the surplus connections finish the piece they hold, then stop, while pieces remain.
    job.set_connections(1);
    run_until([&] { return job.active_connections() <= 1; });
    // With at least three pieces still unfinished, the drop in workers took effect before the work
    // ran out, not merely at its end.
    EXPECT_GE(incomplete(), 3);
    int most_after = 0;
    // Tracks the peak worker count for the rest of the run; it must never rise above one again.
    while (!done) {
        loop.run_one_for(std::chrono::milliseconds(5));
        most_after = std::max(most_after, job.active_connections());
    }
    EXPECT_EQ(most_after, 1);

    ASSERT_FALSE(outcome);
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 8));
    // Each piece asked for once and answered to its end: nothing restarted or cut short.
    ASSERT_TRUE(server.wait_until([](const std::vector<RequestRecord>& log) {
        return std::all_of(log.begin(), log.end(),
                           [](const RequestRecord& r) { return r.finished || r.client_left; });
    }));
    const std::vector<RequestRecord> log = server.requests_for("/conn.bin");
    // Eight requests for eight pieces: changing the connection count neither restarted nor split
    // any piece.
    EXPECT_EQ(log.size(), 8u);
    EXPECT_TRUE(
        std::none_of(log.begin(), log.end(), [](const RequestRecord& r) { return r.client_left; }));
    EXPECT_EQ(body_bytes(log), size);
}

TEST_F(JobTest, RedirectLoopPassesThroughWithoutRetry) {
    FileOptions plain;
    plain.ranges = false;
    server.add_file("/loop", 1000, 1, plain);
    JobOptions o = options();
    o.info = probe_now("/loop");
    // After the probe the path redirects to itself, so the job's request loops until the redirect
    // limit.
    server.add_redirect("/loop", "/loop");
    server.clear_log();
    Job job(server.url("/loop"), dest(), o);

    // Too many redirects ends the job as an HttpFailure of that kind, with no retry.
    EXPECT_EQ(failure<HttpFailure>(job).kind(), HttpFailureKind::too_many_redirects);
    const auto first_try = server.requests_for("/loop").size();
    EXPECT_GT(first_try, 1u);
    EXPECT_LE(first_try, 25u);  // one attempt's redirects, no second attempt
}

TEST_F(JobTest, BadContentRangeFallsBackAndStarTotalIsAccepted) {
    const std::int64_t size = 600000;
    server.add_file("/bad.bin", size, 6);
    server.add_file("/star.bin", size, 6);
    JobOptions bad = options(1);
    bad.info = probe_now("/bad.bin");
    JobOptions star = options(1);
    star.info = probe_now("/star.bin");
    server.clear_log();
    // This answer's Content-Range starts at byte 7, so the job rejects it and falls back to a
    // single unranged stream.
    server.add_faults("/bad.bin", {Fault::content_range("bytes 7-599999/600000")});
    // A Content-Range whose total is * is still accepted as a valid partial answer.
    server.add_faults("/star.bin", {Fault::star_total()});

    Job fallen(server.url("/bad.bin"), dest("bad.bin"), bad);
    run(fallen);
    EXPECT_EQ(sha256_file(dest("bad.bin")), test::content_sha256(size, 6));
    EXPECT_FALSE(has_range(server.requests_for("/bad.bin").back()));

    Job accepted(server.url("/star.bin"), dest("star.bin"), star);
    run(accepted);
    EXPECT_EQ(sha256_file(dest("star.bin")), test::content_sha256(size, 6));
    const auto requests = server.requests_for("/star.bin");
    // One request, and ranged: the answer was kept with no fall-back.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(has_range(requests[0]));
}

TEST_F(JobTest, AnAnswerLongerThanThePieceAskedForIsCutAtThePiecesEnd) {
    // The first piece's answer runs on into bytes of another file: written or counted, they
    // would spoil the next piece or the progress. Pieces of 625,001 bytes end inside a block
    // that the client hands over, so the last block of a piece brings surplus bytes with it.
    const std::int64_t size = 5000001;
    server.add_file("/long.bin", size, 8);
    JobOptions o = options(2);
    o.info = probe_now("/long.bin");
    server.clear_log();
    server.add_faults("/long.bin", {Fault::long_body(400000)});
    std::int64_t counted = 0;
    Job job(server.url("/long.bin"), dest(), o);
    job.on_bytes = [&](std::int64_t n) { counted += n; };

    run(job);

    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 8));
    // The callback sees exactly the file size, so the surplus bytes were neither written nor
    // counted.
    EXPECT_EQ(counted, size);
    for (const Chunk& chunk : job.chunks()) {
        // Every piece ends at exactly end + 1, so none overran into its neighbour.
        EXPECT_EQ(chunk.pos, chunk.end + 1) << chunk.start;
    }
    ASSERT_FALSE(server.requests_for("/long.bin").empty());
    // The first answer was still a 206, so the cut happens on an accepted partial answer, not
    // through a fall-back.
    EXPECT_EQ(server.requests_for("/long.bin")[0].status, 206);
}

TEST_F(JobTest, PieceRetriesBusyServerAndLogsEachRetry) {
    server.add_file("/busy.bin", 300000, 8);
    JobOptions o = options(1);
    o.info = probe_now("/busy.bin");
    // Three 503s, then success. With one connection, every one of them hits the single piece.
    server.add_faults("/busy.bin", {Fault::status_code(503).repeat(3)});
    Job job(server.url("/busy.bin"), dest(), o);

    run(job);

    EXPECT_EQ(sha256_file(dest()), test::content_sha256(300000, 8));
    // With a base delay of 0.001 s each wait prints as 0.0s at one decimal. Retries are numbered
    // from 1, and the HTTP status is named.
    EXPECT_EQ(messages_starting("chunk 0-299999 retry"),
              (std::vector<std::string>{"chunk 0-299999 retry 1 in 0.0s (HTTP 503)",
                                        "chunk 0-299999 retry 2 in 0.0s (HTTP 503)",
                                        "chunk 0-299999 retry 3 in 0.0s (HTTP 503)"}));
}

TEST_F(JobTest, ProbeRetriesABusyServerAndGivesUpAfterTheRetries) {
    struct Case {
        const char* name;
        Fault fault;
        int max_retries;
        std::size_t requests;  // probes and the piece
        const char* failure;   // empty: the download completes
    };
    // Busy twice: two failed probes, a third that succeeds, then the piece, making 4 requests.
    // Beyond the retries: max_retries 2 allows 3 probes before HTTP 503 ends the job. Statuses 404
    // and 405 fail on the first probe.
    const Case cases[] = {
        {"busy twice", Fault::status_code(503).repeat(2), 6, 4, ""},
        {"too many requests once", Fault::status_code(429), 6, 3, ""},
        {"busy beyond the retries", Fault::status_code(503).repeat(9), 2, 3, "HTTP 503"},
        {"gone: never retried", Fault::status_code(404).repeat(9), 6, 1, "HTTP 404"},
        {"refused: never retried", Fault::status_code(405).repeat(9), 6, 1, "HTTP 405"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own path and file, so one case's faults and logs never touch
        // another's.
        const std::string path = "/probe" + std::to_string(n) + ".bin";
        const std::string file = "probe" + std::to_string(n++) + ".bin";
        server.add_file(path, 300000, 8);
        server.add_faults(path, {c.fault});
        JobOptions o = options(1);
        o.max_retries = c.max_retries;
        Job job(server.url(path), dest(file), o);
        try {
            run(job);
            EXPECT_STREQ(c.failure, "") << c.name;
            EXPECT_EQ(sha256_file(dest(file)), test::content_sha256(300000, 8)) << c.name;
        } catch (const DownloadError& e) {
            EXPECT_STREQ(e.what(), c.failure) << c.name;
        }
        EXPECT_EQ(server.requests_for(path).size(), c.requests) << c.name;
    }
    // Probe retries are logged with their own prefix and numbering, like piece retries.
    EXPECT_EQ(messages_starting("probe retry").front(), "probe retry 1 in 0.0s (HTTP 503)");
}

TEST_F(JobTest, PieceThatKeepsFailingEndsTheJobAndKeepsItsMetadata) {
    server.add_file("/down.bin", 300000, 8);
    JobOptions o = options(1);
    o.info = probe_now("/down.bin");
    o.max_retries = 2;
    server.clear_log();
    // Ten 416 answers outlast max_retries 2. One try plus two retries makes three requests, then
    // the job fails.
    server.add_faults("/down.bin", {Fault::status_code(416).repeat(10)});
    Job job(server.url("/down.bin"), dest(), o);

    EXPECT_STREQ(failure<NetworkError>(job).what(), "HTTP 416");
    EXPECT_EQ(server.requests_for("/down.bin").size(), 3u);
    // Metadata and part file both stay, so a later run can resume.
    EXPECT_TRUE(fs::exists(job.meta_path()));
    EXPECT_TRUE(fs::exists(job.part_path()));
}

TEST_F(JobTest, ProgressResetsThePieceRetryCount) {
    server.add_file("/drop.bin", 400000, 2);
    JobOptions o = options(1);
    o.info = probe_now("/drop.bin");
    o.max_retries = 1;
    server.clear_log();
    // Three drops in a row, each after some bytes: more failures than retries, yet each attempt
    // makes progress and asks only for the rest.
    server.add_faults("/drop.bin", {Fault::drop_after(100000).repeat(3)});
    Job job(server.url("/drop.bin"), dest(), o);

    run(job);

    EXPECT_EQ(sha256_file(dest()), test::content_sha256(400000, 2));
    const auto requests = server.requests_for("/drop.bin");
    // Four requests: the first asks for the whole range, then three each resume from where the
    // previous drop left off.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].range, "bytes=0-399999");
    for (std::size_t i = 1; i < requests.size(); ++i) {
        // substr(6) skips "bytes=", leaving the start offset; stoll stops reading at the dash.
        const std::int64_t from = std::stoll(requests[i].range->substr(6));
        EXPECT_GT(from, 0);
        // After i drops, at most i × 100,000 bytes can have arrived, so the start never passes
        // that, yet it is always past 0.
        EXPECT_LE(from, static_cast<std::int64_t>(i) * 100000);
    }
}

TEST_F(JobTest, LinkErrorOnAPieceEndsTheJobWithoutRetry) {
    server.add_file("/gone.bin", 300000, 8);
    JobOptions o = options(1);
    o.info = probe_now("/gone.bin");
    server.clear_log();
    server.add_faults("/gone.bin", {Fault::status_code(404)});
    Job job(server.url("/gone.bin"), dest(), o);

    // A 404 on a piece is a LinkError and ends the job after a single request.
    EXPECT_STREQ(failure<LinkError>(job).what(), "HTTP 404");
    EXPECT_EQ(server.requests_for("/gone.bin").size(), 1u);
}

TEST_F(JobTest, SingleStreamBacksOffThenGivesUp) {
    FileOptions plain;
    plain.ranges = false;
    server.add_file("/busy.bin", 1000, 1, plain);
    JobOptions o = options();
    o.info = probe_now("/busy.bin");
    server.clear_log();
    // Seven 503s outlast the default retries: the first try plus six retries, all failed.
    server.add_faults("/busy.bin", {Fault::status_code(503).repeat(7)});
    Job job(server.url("/busy.bin"), dest(), o);

    EXPECT_STREQ(failure<NetworkError>(job).what(), "HTTP 503");
    EXPECT_EQ(server.requests_for("/busy.bin").size(), 7u);  // 6 retries after the first
    // No worker is left counted as active after the failure.
    EXPECT_EQ(job.active_connections(), 0);
}

TEST_F(JobTest, NoRetriesMeansTheFirstFailureEndsTheJob) {
    FileOptions plain;
    plain.ranges = false;
    server.add_file("/busy.bin", 1000, 1, plain);
    JobOptions o = options();
    o.info = probe_now("/busy.bin");
    // With no retries, a single 500 is final.
    o.max_retries = 0;
    server.clear_log();
    server.add_faults("/busy.bin", {Fault::status_code(500)});
    Job job(server.url("/busy.bin"), dest(), o);

    EXPECT_STREQ(failure<NetworkError>(job).what(), "HTTP 500");
    EXPECT_EQ(server.requests_for("/busy.bin").size(), 1u);
}

TEST_F(JobTest, SingleStreamLinkErrorIsNotRetried) {
    FileOptions plain;
    plain.ranges = false;
    server.add_file("/x.bin", 1000, 1, plain);
    JobOptions o = options();
    o.info = probe_now("/x.bin");
    server.clear_log();
    server.add_faults("/x.bin", {Fault::status_code(410)});
    Job job(server.url("/x.bin"), dest(), o);

    // A 410 on the stream is a LinkError, with no second request.
    EXPECT_STREQ(failure<LinkError>(job).what(), "HTTP 410");
    EXPECT_EQ(server.requests_for("/x.bin").size(), 1u);
}

TEST_F(JobTest, SingleStreamRewritesFromTheStartAfterADrop) {
    FileOptions plain;
    plain.ranges = false;
    server.add_file("/one.bin", 500000, 3, plain);
    JobOptions o = options();
    o.info = probe_now("/one.bin");
    server.clear_log();
    // An unranged stream cannot resume mid-file. After the drop at 200,000 bytes, the retry asks
    // again without a range and rewrites from byte 0.
    server.add_faults("/one.bin", {Fault::drop_after(200000)});
    Job job(server.url("/one.bin"), dest(), o);

    run(job);

    EXPECT_EQ(sha256_file(dest()), test::content_sha256(500000, 3));
    // downloaded() counts the file once, not the 200,000 dropped bytes plus the rewrite.
    EXPECT_EQ(job.downloaded(), 500000);
    const auto requests = server.requests_for("/one.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(has_range(requests[0]));
    EXPECT_FALSE(has_range(requests[1]));
}

TEST_F(JobTest, EmptyFileIsFinishedWithoutTransfer) {
    server.add_file("/empty.bin", 0, 1);
    test::write_text(dest(), "old content");  // an existing destination is replaced
    Job job(server.url("/empty.bin"), dest(), options());

    EXPECT_EQ(run(job), dest());

    EXPECT_EQ(file_length(dest()), 0);
    EXPECT_FALSE(fs::exists(job.part_path()));
    EXPECT_EQ(job.size(), 0);
    // Only the probe: zero bytes leave nothing to fetch.
    EXPECT_EQ(server.requests_for("/empty.bin").size(), 1u);
}

TEST_F(JobTest, NoSizeAndNoRangesTakesTheSizeFromTheBody) {
    FileOptions plain;
    plain.ranges = false;
    server.add_file("/stream.bin", 300000, 4, plain);
    // Both the probe and the stream answer without a length, so the size is known only once the
    // body ends.
    server.add_faults("/stream.bin", {Fault::no_length().repeat(2)});
    Job job(server.url("/stream.bin"), dest(), options());

    run(job);

    EXPECT_EQ(job.size(), 300000);
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(300000, 4));
    // A stream without ranges keeps no metadata once it has finished.
    EXPECT_FALSE(fs::exists(job.meta_path()));
}

TEST_F(JobTest, ChecksumFileBesideTheLinkGivesTheExpectedDigest) {
    const std::string digest = test::content_sha256(300000, 6);
    const std::string wrong(64, 'e');
    struct Case {
        std::string name;
        std::map<std::string, std::string> published;  // path -> body
        bool fails;
        std::vector<std::string> asked;  // checksum paths requested, in order
    };
    // The asked lists show the lookup order: the .sha256 file beside the link first, then
    // SHA256SUMS, asked only when the first gives no usable digest. A SHA256SUMS line may mark the
    // name with '*', and lines for other names are skipped.
    const std::vector<Case> cases{
        {"own", {{"/own/f.iso.sha256", digest + "  f.iso\n"}}, false, {"/own/f.iso.sha256"}},
        {"bare", {{"/bare/f.iso.sha256", digest + "\n"}}, false, {"/bare/f.iso.sha256"}},
        {"sums",
         {{"/sums/SHA256SUMS", wrong + "  other.iso\n" + digest + " *f.iso\n"}},
         false,
         {"/sums/f.iso.sha256", "/sums/SHA256SUMS"}},
        {"mismatch",
         {{"/mismatch/f.iso.sha256", wrong + "  f.iso\n"}},
         true,
         {"/mismatch/f.iso.sha256"}},
        {"none", {}, false, {"/none/f.iso.sha256", "/none/SHA256SUMS"}},
        {"malformed",
         {{"/malformed/f.iso.sha256", "<html>moved</html>"},
          {"/malformed/SHA256SUMS", digest.substr(2) + "  f.iso\n"}},
         false,
         {"/malformed/f.iso.sha256", "/malformed/SHA256SUMS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "/" + c.name + "/";
        server.add_file(folder + "f.iso", 300000, 6);
        for (const auto& [path, body] : c.published) {
            server.add_text(path, body, "text/plain");
        }
        server.clear_log();
        JobOptions o = options(2);
        o.look_up_sha256 = true;
        o.headers = {{"Cookie", "session=7"}};
        // The link carries a query, yet the checksum files are still looked up by path in the
        // link's folder.
        Job job(server.url(folder + "f.iso") + "?signed=1", dest(c.name + ".iso"), o);
        if (c.fails) {
            EXPECT_STREQ(failure<IntegrityError>(job).what(), "SHA-256 does not match");
            // A mismatch leaves no destination file.
            EXPECT_FALSE(fs::exists(dest(c.name + ".iso")));
        } else {
            EXPECT_EQ(run(job), dest(c.name + ".iso"));
        }
        std::vector<std::string> asked;
        for (const RequestRecord& r : server.requests()) {
            if (r.path != folder + "f.iso") {
                asked.push_back(r.path);
                EXPECT_EQ(r.header("Cookie"), "session=7");  // the download's own headers
            }
        }
        EXPECT_EQ(asked, c.asked);
    }
}

// A digest given in the options wins: no checksum file is requested, so the wrong digest published
// beside the link is never read.
TEST_F(JobTest, ATypedDigestIsUsedWithoutLookingForAChecksumFile) {
    server.add_file("/t/f.iso", 200000, 3);
    server.add_text("/t/f.iso.sha256", std::string(64, 'e') + "\n", "text/plain");
    JobOptions o = options(1);
    o.look_up_sha256 = true;
    o.expected_sha256 = test::content_sha256(200000, 3);
    Job job(server.url("/t/f.iso"), dest(), o);
    EXPECT_EQ(run(job), dest());
    EXPECT_TRUE(server.requests_for("/t/f.iso.sha256").empty());
}

TEST_F(JobTest, DigestMismatchKeepsThePartAndARerunVerifiesWithoutTransfer) {
    server.add_file("/d.bin", 1500000, 5);
    JobOptions o = options(2);
    o.expected_sha256 = std::string(64, '0');
    // The first run downloads everything and fails verification. Part and metadata stay, and no
    // destination appears.
    Job first(server.url("/d.bin"), dest(), o);
    EXPECT_STREQ(failure<IntegrityError>(first).what(), "SHA-256 does not match");
    EXPECT_TRUE(fs::exists(first.part_path()));
    EXPECT_TRUE(fs::exists(first.meta_path()));
    EXPECT_FALSE(fs::exists(dest()));

    server.clear_log();
    Job second(server.url("/d.bin"), dest(), o);
    EXPECT_STREQ(failure<IntegrityError>(second).what(), "SHA-256 does not match");
    // The rerun finds every piece complete, sends no request, and verifies the part file again.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(second.downloaded(), 1500000);
}

TEST_F(JobTest, RenameThatKeepsFailingIsAFinalizeError) {
    server.add_file("/r.bin", 700000, 5);
    fs::create_directories(dest() + "/inside");  // a non-empty folder cannot be replaced
    Job job(server.url("/r.bin"), dest(), options(2));

    const FinalizeError e = failure<FinalizeError>(job);
    // The message opens with this fixed text, and the rest gives the system's reason.
    EXPECT_EQ(std::string(e.what()).rfind("could not rename the finished file: ", 0), 0u)
        << e.what();
    // Part and metadata survive, so the next run can finish from them.
    EXPECT_TRUE(fs::exists(job.part_path()));
    EXPECT_TRUE(fs::exists(job.meta_path()));

    // The next run finds every piece complete and goes straight to finalisation.
    fs::remove_all(dest());
    server.clear_log();
    Job again(server.url("/r.bin"), dest(), options(2));
    run(again);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(700000, 5));
}

TEST_F(JobTest, AbsurdSizeFailsBeforeAnythingIsLaidOut) {
    JobOptions o = options();
    FileInfo info;
    info.url = server.url("/huge.bin");
    info.final_url = info.url;
    info.size = std::int64_t{1} << 50;  // 1 PiB
    info.ranges = true;
    o.info = info;
    Job job(info.url, dest(), o);

    const InsufficientSpace e = failure<InsufficientSpace>(job);
    // 2^50 = 1,125,899,906,842,624 bytes. The check runs before any piece is planned or file
    // created.
    EXPECT_EQ(std::string(e.what()).rfind("need 1125899906842624 bytes, free ", 0), 0u) << e.what();
    EXPECT_TRUE(job.chunks().empty());
    EXPECT_FALSE(fs::exists(job.meta_path()));
    EXPECT_FALSE(fs::exists(job.part_path()));
    // The info was supplied, so there was no probe either.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(JobTest, FreeSpaceWatcherStopsATransferBelowHalfTheMinimum) {
    FileOptions plain;
    plain.ranges = false;
    plain.bytes_per_second = 50000;
    server.add_file("/slow.bin", 1000000, 4, plain);
    // No size is announced, so no check runs before the transfer; the watcher alone trips.
    server.add_faults("/slow.bin", {Fault::no_length().repeat(2)});
    JobOptions o = options();
    // Four times the real free space, so actual free space sits at a quarter of the minimum, below
    // half of it, from the start.
    o.min_free_bytes = free_space(dir.path().string()) * 4;
    Job job(server.url("/slow.bin"), dest(), o);

    EXPECT_STREQ(failure<InsufficientSpace>(job).what(), "free space below the configured minimum");
    // The watcher's stop leaves no worker counted as active.
    EXPECT_EQ(job.active_connections(), 0);
}

TEST_F(JobTest, CleanupPartialRemovesPartMetaAndTemporaryCopy) {
    for (const char* suffix : {".orvexpart", ".orvexmeta", ".orvexmeta.tmp"}) {
        test::write_text(dest() + suffix, "x");
    }
    test::write_text(dest(), "finished");
    // Removes the three side files and leaves the finished destination alone. The second call,
    // with nothing left to remove, does not throw.
    cleanup_partial(dest());
    cleanup_partial(dest());  // nothing left: still no failure
    EXPECT_FALSE(fs::exists(dest() + ".orvexpart"));
    EXPECT_FALSE(fs::exists(dest() + ".orvexmeta"));
    EXPECT_FALSE(fs::exists(dest() + ".orvexmeta.tmp"));
    EXPECT_TRUE(fs::exists(dest()));
}

TEST_F(JobTest, SpaceHeldByThePartFileCountsAsFree) {
    FileOptions plain;
    plain.ranges = false;
    const std::int64_t size = 300000;
    server.add_file("/sp.bin", size, 4, plain);
    JobOptions o = options();
    // Free space is faked at 150,000 bytes, half of the 300,000 size.
    o.free_space_of = [&](const std::string&) { return size / 2; };

    // A fresh start needs the whole size.
    Job fresh(server.url("/sp.bin"), dest(), o);
    EXPECT_STREQ(failure<InsufficientSpace>(fresh).what(), "need 300000 bytes, free 150000");
    // The failed check runs before the part file is created.
    EXPECT_FALSE(fs::exists(fresh.part_path()));

    // A rerun over the part file of an earlier attempt reuses its blocks.
    test::write_text(dest() + ".orvexpart", std::string(static_cast<std::size_t>(size), 'z'));
    Job rerun(server.url("/sp.bin"), dest(), o);
    EXPECT_EQ(run(rerun), dest());
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 4));
}

TEST_F(JobTest, SizeNearTheLimitFailsTheSpaceCheckWithoutOverflow) {
    JobOptions o = options();
    FileInfo info;
    info.url = server.url("/max.bin");
    info.final_url = info.url;
    // 9,223,372,036,854,775,807 − 1,000 = 9,223,372,036,854,774,807. Adding the 2^62 minimum would
    // exceed int64, yet the check must still fail and report this size.
    info.size = std::numeric_limits<std::int64_t>::max() - 1000;
    info.ranges = true;
    o.info = info;
    o.min_free_bytes = std::int64_t{1} << 62;
    Job job(info.url, dest(), o);

    const InsufficientSpace e = failure<InsufficientSpace>(job);
    EXPECT_EQ(std::string(e.what()).rfind("need 9223372036854774807 bytes, free ", 0), 0u)
        << e.what();
    // No pieces were planned.
    EXPECT_TRUE(job.chunks().empty());
}

TEST_F(JobTest, SecondRunOnTheSameDestinationFailsAtOnceAndTouchesNothing) {
    FileOptions slow;
    slow.bytes_per_second = 1048576;
    const std::int64_t size = 2 * 1048576;
    server.add_file("/two.bin", size, 8, slow);
    Job first(server.url("/two.bin"), dest(), options(2));
    bool first_done = false;
    std::exception_ptr first_failure;
    asio::co_spawn(loop, first.run(), [&](std::exception_ptr e, std::string) {
        first_done = true;
        first_failure = e;
    });
    // Runs the first job until bytes flow, so its part file is in use.
    while (first.downloaded() == 0) {
        loop.run_one();
    }

    Job second(server.url("/two.bin"), dest(), options(2));
    // The second job fails at once on the part file the first one holds.
    const DownloadError e = failure<DownloadError>(second);
    EXPECT_EQ(std::string(e.what()),
              "another download is using this file: " + dest() + ".orvexpart");
    EXPECT_EQ(e.error_string().rfind("error:", 0), 0u);
    EXPECT_FALSE(second.info());  // it did not even probe
    const auto requests = server.requests_for("/two.bin");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const RequestRecord& r) { return r.range == "bytes=0-0"; }),
              1);  // only the first run's probe

    // The first job, untouched by the second, runs on to success.
    while (!first_done) {
        loop.run_one();
    }
    EXPECT_FALSE(first_failure);
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 8));
}

TEST_F(JobTest, ChangedFileFallsBackAndTakesTheNewLength) {
    const std::int64_t old_size = 2 * 1048576;
    const std::int64_t new_size = 3 * 1048576 + 17;
    server.add_file("/chg.bin", old_size, 5);
    JobOptions o = options(2);
    o.info = probe_now("/chg.bin");
    // The job starts from the old probe's size and validator while the server now holds another
    // file.
    server.add_file("/chg.bin", new_size, 6);  // replaced on the server: new ETag, new length
    server.clear_log();
    Job job(server.url("/chg.bin"), dest(), o);

    EXPECT_EQ(run(job), dest());

    EXPECT_EQ(job.size(), new_size);
    EXPECT_EQ(sha256_file(dest()), test::content_sha256(new_size, 6));
    // The server's change makes the job fall back to a single unranged stream, whose answer
    // supplies the new length.
    EXPECT_FALSE(has_range(server.requests_for("/chg.bin").back()));
}

TEST_F(JobTest, CallersRangeHeadersNeverReachTheServer) {
    FileOptions plain;
    plain.ranges = false;
    server.add_file("/ranged.bin", 1200000, 3);
    server.add_file("/plain.bin", 300000, 4, plain);
    for (const char* path : {"/ranged.bin", "/plain.bin"}) {
        SCOPED_TRACE(path);
        JobOptions o = options(2);
        // Caller-given Range and If-Range, in any letter case, never reach the server as given.
        // Other headers such as Referer pass through.
        o.headers = {{"range", "bytes=100-"}, {"If-Range", "\"stale\""}, {"Referer", "r"}};
        Job job(server.url(path), dest(std::string(path).substr(1)), o);
        run(job);
        EXPECT_EQ(sha256_file(job.dest_path()), std::string(path) == "/plain.bin"
                                                    ? test::content_sha256(300000, 4)
                                                    : test::content_sha256(1200000, 3));
        for (const RequestRecord& r : server.requests_for(path)) {
            EXPECT_NE(r.range, "bytes=100-");
            EXPECT_NE(r.header("If-Range"), "\"stale\"");
            EXPECT_EQ(r.header("Referer"), "r");
        }
    }
    // For the unranged file: the probe plus one stream, which carries neither Range nor If-Range.
    const auto single = server.requests_for("/plain.bin");
    ASSERT_EQ(single.size(), 2u);
    EXPECT_FALSE(has_range(single[1]));
    EXPECT_FALSE(single[1].header("If-Range"));
}

TEST_F(JobTest, RedirectWithAnEmptyLocationIsTheFile) {
    FileOptions plain;
    plain.ranges = false;
    server.add_file("/moved.bin", 50000, 9, plain);
    // Both the probe and the stream get a 302 with a blank Location and the file's body.
    server.add_faults("/moved.bin",
                      {Fault::file_status(302).with_header("Location", " ").repeat(2)});
    Job job(server.url("/moved.bin"), dest(), options());

    EXPECT_EQ(run(job), dest());

    EXPECT_EQ(sha256_file(dest()), test::content_sha256(50000, 9));
    const auto requests = server.requests_for("/moved.bin");
    ASSERT_EQ(requests.size(), 2u);  // the probe and the stream, no follow-up request
    // The stream's 302 answer is taken as the file itself.
    EXPECT_EQ(requests[1].status, 302);
}

TEST_F(JobTest, WeakEtagIsNeverSentAsIfRange) {
    // A weak ETag is skipped for If-Range. Last-Modified is used when present; otherwise there is
    // no If-Range and the piece still asks for its range.
    FileOptions weak_and_date;
    weak_and_date.etag = "W/\"w1\"";
    weak_and_date.last_modified = "Tue, 01 Dec 2026 10:00:00 GMT";
    server.add_file("/wd.bin", 2000, 1, weak_and_date);
    FileOptions weak_only;
    weak_only.etag = "W/\"w2\"";
    weak_only.last_modified = "";
    server.add_file("/w.bin", 2000, 2, weak_only);

    Job with_date(server.url("/wd.bin"), dest("wd.bin"), options(1));
    run(with_date);
    Job without(server.url("/w.bin"), dest("w.bin"), options(1));
    run(without);

    const auto dated = server.requests_for("/wd.bin");
    ASSERT_EQ(dated.size(), 2u);
    EXPECT_EQ(dated[1].header("If-Range"), "Tue, 01 Dec 2026 10:00:00 GMT");
    const auto bare = server.requests_for("/w.bin");
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_FALSE(bare[1].header("If-Range"));
    EXPECT_EQ(bare[1].range, "bytes=0-1999");
}

TEST_F(JobTest, EtagWithHighBytesSurvivesAPause) {
    const std::int64_t size = 3 * 1048576;
    FileOptions slow;
    slow.bytes_per_second = 1048576;
    // An ETag holding bytes above the ASCII range, which the metadata must store and give back
    // unchanged.
    slow.etag = "\"\xe9t\xe9-\x80\xff\"";
    server.add_file("/e.bin", size, 3, slow);
    Job first(server.url("/e.bin"), dest(), options(2));
    ASSERT_TRUE(run_then_cancel(first, [&] { return first.downloaded() > 600000; }));

    // Same validator but no speed limit, so the resume is quick and still matches.
    FileOptions fast = slow;
    fast.bytes_per_second = 0;
    server.add_file("/e.bin", size, 3, fast);
    server.clear_log();
    Job second(server.url("/e.bin"), dest(), options(2));
    run(second);

    EXPECT_EQ(sha256_file(dest()), test::content_sha256(size, 3));
    const auto requests = server.requests_for("/e.bin");
    ASSERT_FALSE(requests.empty());
    for (const RequestRecord& r : requests) {
        EXPECT_NE(r.range, "bytes=0-0");  // resumed, not probed again
        // Every resumed request sends the stored ETag byte for byte.
        EXPECT_EQ(r.header("If-Range"), *slow.etag);
    }
    // Fewer bytes than the file, so the first run's progress was kept.
    EXPECT_LT(body_bytes(requests), size);
}

TEST_F(JobTest, CancelReachesTheFinalDigest) {
    // A finished ranged download of 3 GiB (sparse) waiting only for its digest.
    const std::int64_t size = std::int64_t{3} << 30;
    const std::string url = server.url("/big.bin");
    {
        UniqueFd part = open_file(dest() + ".orvexpart", O_WRONLY | O_CREAT);
        ASSERT_EQ(::ftruncate(part.get(), size), 0);
    }
    ResumeState state;
    state.url = url;
    state.final_url = url;
    state.size = size;
    // One piece whose pos equals size, one past its end, so it is complete and the job goes
    // straight to hashing.
    state.chunks = {Chunk{0, size - 1, size}};
    write_meta_file(dest() + ".orvexmeta", state);
    JobOptions o = options();
    o.expected_sha256 = std::string(64, '0');  // would fail as a mismatch if hashed to the end
    Job job(url, dest(), o);

    const std::exception_ptr outcome =
        run_then_cancel(job, [&] { return job.downloaded() == size; });

    ASSERT_TRUE(outcome);
    try {
        std::rethrow_exception(outcome);
    } catch (const std::system_error& e) {
        // Aborted rather than an IntegrityError: hashing stopped before the end.
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "ended with " << e.what();
    }
    EXPECT_EQ(file_length(job.part_path()), size);
    // The metadata is kept and nothing was requested from the server.
    EXPECT_TRUE(fs::exists(job.meta_path()));
    EXPECT_TRUE(server.requests().empty());
}

// One case per side file: suffix says where the symbolic link is planted, and run_fails says
// whether the job refuses outright.
struct PlantedLink {
    const char* suffix;
    bool run_fails;  // else the run completes without the link's help
};

class PlantedLinkTest : public JobTest, public testing::WithParamInterface<PlantedLink> {};

TEST_P(PlantedLinkTest, NeverWritesThroughTheLink) {
    server.add_file("/l.bin", 1200000, 6);
    const std::string victim = dir.file("victim.txt");
    test::write_text(victim, "precious");
    // The link points at a file outside the job's own names, which must never be written through.
    fs::create_symlink(victim, dest() + GetParam().suffix);
    Job job(server.url("/l.bin"), dest(), options(2));

    if (GetParam().run_fails) {
        try {
            run(job);
            ADD_FAILURE() << "the run followed the link";
        } catch (const std::system_error& e) {
            // The refusal message names the path as a symbolic link.
            EXPECT_NE(std::string(e.what()).find("is a symbolic link, refused"), std::string::npos)
                << e.what();
        }
    } else {
        EXPECT_EQ(run(job), dest());
        EXPECT_EQ(sha256_file(dest()), test::content_sha256(1200000, 6));
    }
    // In every case the victim file keeps its content.
    EXPECT_EQ(test::read_text(victim), "precious");
}

// A link at the part file stops the run. Links at the metadata or at its temporary copy do not
// stop it.
INSTANTIATE_TEST_SUITE_P(PartMetaAndCopy, PlantedLinkTest,
                         testing::Values(PlantedLink{".orvexpart", true},
                                         PlantedLink{".orvexmeta", false},
                                         PlantedLink{".orvexmeta.tmp", false}));

TEST_F(JobTest, LoggedLinksHideCredentialsAndQuery) {
    const std::int64_t size = 2 * 1048576;
    server.add_file("/q.bin", size, 5);
    // Credentials and a query in the link, which the logs must not show.
    const std::string url =
        "http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/q.bin?token=secret";
    JobOptions o = options(1);
    o.info = run_async(loop, probe(*client, url));
    server.add_faults("/q.bin", {Fault::ignore_range()});
    Job job(url, dest(), o);

    run(job);

    // Logged links replace the user info and the query with an ellipsis character, keeping scheme,
    // host, port and path.
    EXPECT_TRUE(has_warning(
        "server stopped honouring ranges, restarting as single stream: http://\u2026@127.0.0.1:" +
        std::to_string(server.port()) + "/q.bin?\u2026"));
    for (const LogRecord& r : logs.records()) {
        EXPECT_EQ(r.message.find("secret"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("pw@"), std::string::npos) << r.message;
    }
}

TEST_F(JobTest, PieceViewsFollowEachPieceFromWaitingThroughBackOffToDone) {
    server.add_file("/views.bin", 2'000'000, 9);
    JobOptions o = options(2);
    o.info = probe_now("/views.bin");
    o.retry_base_delay = Seconds(0.3);  // long enough for the loop below to see the back-off
    server.add_faults("/views.bin", {Fault::status_code(503).repeat(2)});
    Job job(server.url("/views.bin"), dest(), o);
    // There are no views before the run has planned its pieces.
    EXPECT_TRUE(job.piece_views().empty());

    bool done = false;
    std::exception_ptr outcome;
    asio::co_spawn(loop, job.run(), [&](std::exception_ptr e, std::string) {
        done = true;
        outcome = e;
    });
    loop.restart();
    std::set<PieceState> seen;
    int most_retries = 0;
    int most_backing_off = 0;
    // Samples the views after each 5 ms slice to catch states that last only a moment.
    while (!done) {
        loop.run_one_for(std::chrono::milliseconds(5));
        const std::vector<PieceView> views = job.piece_views();
        for (const PieceView& view : views) {
            seen.insert(view.state);
            most_retries = std::max(most_retries, view.retries);
        }
        // pieces_backing_off counts the pieces waiting out a retry delay in one snapshot.
        most_backing_off = std::max(most_backing_off, pieces_backing_off(views));
    }
    ASSERT_FALSE(outcome);

    EXPECT_EQ(seen, (std::set<PieceState>{PieceState::waiting, PieceState::active,
                                          PieceState::retrying, PieceState::done}));
    EXPECT_EQ(most_retries, 1);  // each of the two workers failed once
    // Both workers were backing off at the same moment.
    EXPECT_EQ(most_backing_off, 2);
    const std::vector<PieceView> last = job.piece_views();
    // 2,000,000 bytes with two connections plan four pieces.
    ASSERT_EQ(last.size(), 4u);
    for (const PieceView& view : last) {
        EXPECT_EQ(view.state, PieceState::done);
        EXPECT_EQ(view.pos, view.end + 1);
        // A finished piece's retry count is back to 0.
        EXPECT_EQ(view.retries, 0);
    }
    EXPECT_EQ(last.back().end, 1'999'999);
}

TEST_F(JobTest, SingleStreamHasNoPieceViews) {
    server.add_file("/plain.bin", 100'000, 4, [] {
        FileOptions f;
        f.ranges = false;
        return f;
    }());
    // The file has no ranges, so it runs as one stream and shows no piece views, even with four
    // connections asked for.
    Job job(server.url("/plain.bin"), dest(), options(4));
    run(job);
    EXPECT_TRUE(job.piece_views().empty());
}

}  // namespace
}  // namespace orvex
