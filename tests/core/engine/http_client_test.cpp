// The engine's HTTP client against the fixture server on 127.0.0.1.
#include "core/engine/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "core/engine/constants.hpp"
#include "eventually.hpp"
#include "fixture_server.hpp"
#include "run_async.hpp"
#include "sockets.hpp"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using test::closed_port;
using test::Fault;
using test::FixtureServer;
using test::run_async;
using test::SilentListener;

// Waits on a steady_timer bound to the coroutine's own executor, so the io_context keeps running
// the client's transfers during the wait; a blocking sleep here would stall the loop and every
// transfer on it.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

// Reads the whole body; checks every block's length on the way.
asio::awaitable<std::string> read_all(HttpResponse& response) {
    std::string body;
    for (;;) {
        auto block = co_await response.read_block();
        // An empty block is this loop's only normal exit; a read that fails leaves by exception
        // instead, which the stall and cut-short tests rely on through failure_of.
        if (block.empty()) {
            break;
        }
        EXPECT_LE(block.size(), BLOCK);
        body.append(block.data(), block.size());
    }
    co_return body;
}

// The failure a task ended with.
template <class Task>
HttpFailure failure_of(asio::io_context& ctx, Task task) {
    try {
        run_async(ctx, std::move(task));
    } catch (const HttpFailure& f) {
        return f;
    }
    // Reached only when the task ended without throwing; the placeholder of kind other lets the
    // caller's own checks still run and fail visibly.
    ADD_FAILURE() << "no HttpFailure";
    return HttpFailure(HttpFailureKind::other, "none");
}

// Each test gets a fresh io_context and FixtureServer; clients are made inside the test body, so
// they are destroyed before these members.
class HttpClientTest : public ::testing::Test {
  protected:
    asio::io_context ctx;
    FixtureServer server;
};

TEST_F(HttpClientTest, StreamsTheBodyInBlocksOfAtMost64KiB) {
    // 3 * 1048576 + 12345 = 3,158,073 bytes, which is not a whole number of blocks, so the last
    // block is a short one.
    const std::int64_t size = 3 * 1048576 + 12345;
    // The same (size, seed) pair passed to test::make_content rebuilds the exact bytes the server
    // sends.
    server.add_file("/big.bin", size, 7);
    auto client = make_client(ctx.get_executor());
    std::string body = run_async(ctx, [&]() -> asio::awaitable<std::string> {
        std::string url = server.url("/big.bin");
        auto response = co_await client->get(url);
        EXPECT_EQ(response->status(), 200);
        co_return co_await read_all(*response);
    }());
    EXPECT_EQ(body.size(), static_cast<std::size_t>(size));
    // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print two multi-MiB strings.
    EXPECT_TRUE(body == test::make_content(size, 7));
}

TEST_F(HttpClientTest, HeadersAreLookedUpWithoutRegardToCase) {
    test::FileOptions options;
    options.content_type = "video/mp4";
    server.add_file("/v.mp4", 500, 1, options);
    auto client = make_client(ctx.get_executor());
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/v.mp4");
        auto response = co_await client->get(url);
        EXPECT_EQ(response->header("content-type"), "video/mp4");
        EXPECT_EQ(response->header("CONTENT-LENGTH"), "500");
        // Differently cased names must find the same entry, and the second check below rules out
        // both lookups simply being empty.
        EXPECT_EQ(response->header("ETag"), response->header("etag"));
        EXPECT_TRUE(response->header("etag").has_value());
        EXPECT_EQ(response->header("X-Missing"), std::nullopt);
    }());
}

TEST_F(HttpClientTest, ErrorStatusesAreResponsesNotFailures) {
    auto client = make_client(ctx.get_executor());
    // The path was never registered, so the server answers 404, and get still returns a response
    // instead of throwing.
    int status = run_async(ctx, [&]() -> asio::awaitable<int> {
        std::string url = server.url("/nothing-here");
        auto response = co_await client->get(url);
        co_return response->status();
    }());
    EXPECT_EQ(status, 404);
}

TEST_F(HttpClientTest, FollowsRedirectsAndReportsTheFinalUrl) {
    server.add_file("/files/final.zip", 1000, 3);
    // The first hop's Location is relative and the second is an absolute URL, so both forms of
    // redirect are followed.
    server.add_redirect("/start", "/hop", 301);
    server.add_redirect("/hop", server.url("/files/final.zip"), 302);
    auto client = make_client(ctx.get_executor());
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/start");
        auto response = co_await client->get(url);
        EXPECT_EQ(response->status(), 200);
        EXPECT_EQ(response->final_url(), server.url("/files/final.zip"));
        EXPECT_EQ(response->header("Location"), std::nullopt);  // headers of the final answer
        EXPECT_EQ((co_await read_all(*response)).size(), 1000u);
    }());
}

TEST_F(HttpClientTest, RedirectLoopIsNoTransportError) {
    // Each path redirects to the other, so only the client's redirect limit ends the chain; the
    // failure is not a transport one, so a retry would meet the same loop.
    server.add_redirect("/a", "/b");
    server.add_redirect("/b", "/a");
    auto client = make_client(ctx.get_executor());
    HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/a");
        co_await client->get(url);
    }());
    EXPECT_EQ(f.kind(), HttpFailureKind::too_many_redirects);
    EXPECT_FALSE(f.is_transport());
    EXPECT_STREQ(f.kind_name(), "TooManyRedirects");
}

TEST_F(HttpClientTest, LeavingEarlyClosesTheConnection) {
    // 256 MiB cannot finish during one block's read, so an early close shows up in the server's
    // byte count.
    const std::int64_t size = 256 * 1048576;
    server.add_file("/huge.bin", size, 5);
    auto client = make_client(ctx.get_executor());
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/huge.bin");
        auto response = co_await client->get(url);
        auto block = co_await response->read_block();
        EXPECT_FALSE(block.empty());
    }());
    // The response is destroyed when the coroutine returns after one block; the server log must
    // then record that the client left, having sent under a quarter of the file and without
    // finishing it.
    ASSERT_TRUE(server.wait_until([](const auto& log) { return log.at(0).client_left; }));
    auto record = server.requests_for("/huge.bin").at(0);
    EXPECT_LT(record.body_bytes_sent, size / 4);
    EXPECT_FALSE(record.finished);
}

TEST_F(HttpClientTest, AReaderThatPausesDoesNotMakeTheBodyPileUp) {
    const std::int64_t size = 64 * 1048576;
    test::ServerOptions small_buffers;
    // A 128 KiB send buffer on the server keeps the kernel from absorbing much of the body, so
    // bytes sent mostly reflect what the client itself accepted.
    small_buffers.send_buffer = 128 * 1024;
    FixtureServer slow_reader_server(small_buffers);
    slow_reader_server.add_file("/big.bin", size, 9);
    auto client = make_client(ctx.get_executor());
    std::int64_t sent_while_paused = 0;
    std::string body = run_async(ctx, [&]() -> asio::awaitable<std::string> {
        std::string url = slow_reader_server.url("/big.bin");
        auto response = co_await client->get(url);
        auto first = co_await response->read_block();
        std::string all(first.data(), first.size());
        co_await sleep_for(500ms);  // the loop keeps running; nobody reads
        // Sampled at the end of the pause, before reading resumes: anything beyond the client's
        // buffers would have to pile up on the client's side.
        sent_while_paused = slow_reader_server.requests().at(0).body_bytes_sent;
        all += co_await read_all(*response);
        co_return all;
    }());
    // Client buffer (512 KiB) + curl's receive buffer + both kernels' socket buffers.
    EXPECT_LT(sent_while_paused, 16 * 1048576);
    EXPECT_EQ(body.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(test::sha256_hex(body), test::content_sha256(size, 9));
}

TEST_F(HttpClientTest, AStalledBodyTimesOutAfterTheInactivityTimeout) {
    server.add_file("/stall.bin", 100000, 2);
    // The fault sends the first 1000 bytes and then stalls; the third make_client argument is the
    // inactivity timeout.
    server.add_faults("/stall.bin", {Fault::stall(1000)});
    auto client = make_client(ctx.get_executor(), "", Seconds(0.3));
    std::size_t got = 0;
    HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/stall.bin");
        auto response = co_await client->get(url);
        // The loop has no exit of its own; it ends only through the read_timeout failure, while
        // got keeps what arrived before it.
        for (;;) {
            got += (co_await response->read_block()).size();
        }
    }());
    EXPECT_EQ(got, 1000u);
    EXPECT_EQ(f.kind(), HttpFailureKind::read_timeout);
    EXPECT_TRUE(f.is_transport());
}

TEST_F(HttpClientTest, NoAnswerAfterConnectingTimesOut) {
    // The listener accepts the connection but never answers, so the timeout must also cover
    // waiting for the response head, not just the body.
    SilentListener silent;
    auto client = make_client(ctx.get_executor(), "", Seconds(0.3));
    HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
        std::string url = silent.url();
        co_await client->get(url);
    }());
    EXPECT_EQ(f.kind(), HttpFailureKind::read_timeout);
    EXPECT_TRUE(f.is_transport());
}

TEST_F(HttpClientTest, APausedReaderNeverTimesOut) {
    const std::int64_t size = 32 * 1048576;
    server.add_file("/big.bin", size, 4);
    auto client = make_client(ctx.get_executor(), "", Seconds(0.3));
    std::string body = run_async(ctx, [&]() -> asio::awaitable<std::string> {
        std::string url = server.url("/big.bin");
        auto response = co_await client->get(url);
        auto first = co_await response->read_block();
        std::string all(first.data(), first.size());
        // The test passes only if a transfer held back by its own reader is not counted as
        // inactive.
        co_await sleep_for(1s);  // more than three time-outs without reading
        all += co_await read_all(*response);
        co_return all;
    }());
    EXPECT_EQ(test::sha256_hex(body), test::content_sha256(size, 4));
}

// A sink that keeps what it is given and follows a script for its verdicts.
struct RecordingSink {
    // Bytes kept, never more than want; pieces records the size of every offer, including bytes
    // that were refused.
    std::string body;
    std::vector<std::size_t> pieces;
    std::vector<std::chrono::steady_clock::time_point> times;
    // The SIZE_MAX default makes want - body.size() huge, so every offer is taken in full.
    std::size_t want = SIZE_MAX;  // takes no more than this many bytes in all
    double pause_after_first = 0;

    // The lambda captures this, so the RecordingSink must not move or die while the sink is in
    // use; the vector in the many-sinks test is never resized for that reason.
    BodySink sink() {
        return [this](std::span<const char> bytes) {
            // body.size() never exceeds want, so the subtraction cannot wrap. With want = 100000,
            // 98304 kept and 16384 offered, n = 1696, body reaches 100000 and want_more turns
            // false.
            const std::size_t n = std::min(bytes.size(), want - body.size());
            body.append(bytes.data(), n);
            pieces.push_back(bytes.size());
            times.push_back(std::chrono::steady_clock::now());
            // Only the first offer asks for a pause; with pause_after_first at 0 that pause is
            // zero as well.
            return SinkVerdict{
                .want_more = body.size() < want,
                .pause = pieces.size() == 1 ? Seconds(pause_after_first) : Seconds::zero()};
        };
    }
};

// Fetches `url` with no headers of its own, judged by `check`.
asio::awaitable<void> fetch_checked(HttpClient& client, std::string url, HeadCheck check) {
    // No headers of its own, so only the client's defaults go out.
    Headers headers;
    co_await client.fetch(std::move(url), std::move(headers), std::move(check));
}

// Fetches `url` into `sink`, whatever its head says.
asio::awaitable<void> fetch_into(HttpClient& client, std::string url, BodySink sink) {
    // The capture refers to this coroutine's parameter, which lives in its frame until the awaited
    // fetch returns.
    HeadCheck check = [&sink](const HttpResponse&) { return sink; };
    co_await fetch_checked(client, std::move(url), std::move(check));
}

// The head is judged before any body byte, and the sink it gives gets the body from its start.
TEST_F(HttpClientTest, FetchGivesTheBodyToTheSinkThatTheHeadCheckChose) {
    const std::int64_t size = 3 * 1048576 + 5;
    server.add_file("/big.bin", size, 4);
    auto client = make_client(ctx.get_executor());
    RecordingSink sink;
    int status = 0;
    std::string length;
    HeadCheck check = [&](const HttpResponse& head) {
        status = head.status();
        length = head.header("content-length").value_or("");
        // No piece may have arrived yet: the head must be judged before the sink is fed anything.
        EXPECT_TRUE(sink.pieces.empty());
        return sink.sink();
    };
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/big.bin");
        co_await fetch_checked(*client, url, check);
    }());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(length, std::to_string(size));
    EXPECT_EQ(test::sha256_hex(sink.body), test::content_sha256(size, 4));
    for (std::size_t piece : sink.pieces) {
        // Gathered pieces stay within 256 KiB each.
        EXPECT_LE(piece, 256u * 1024);
    }
    // curl hands over 16 KiB at a time; the sink gets them gathered.
    EXPECT_LT(sink.pieces.size(), static_cast<std::size_t>(size) / (16 * 1024));
}

// Many transfers reading in one pass outnumber the client's gathering blocks: the rest hand their
// bytes over as they come, in order.
TEST_F(HttpClientTest, ManySinksAtOnceEachGetTheirWholeBody) {
    constexpr int kTransfers = 32;
    const std::int64_t size = 2 * 1048576 + 99;
    for (int i = 0; i < kTransfers; ++i) {
        server.add_file("/f" + std::to_string(i), size, static_cast<std::uint32_t>(i + 1));
    }
    // The fourth argument sets connections to 32, one per transfer, so no transfer waits on the
    // pool.
    auto client = make_client(ctx.get_executor(), "", Seconds(30.0), kTransfers);
    std::vector<RecordingSink> sinks(kTransfers);
    int finished = 0;
    for (int i = 0; i < kTransfers; ++i) {
        // Detached coroutines report no errors, so finished counts only transfers that got past
        // fetch; a failed one shows up as a short count.
        asio::co_spawn(
            ctx,
            [&, i]() -> asio::awaitable<void> {
                HeadCheck check = [&](const HttpResponse&) { return sinks[i].sink(); };
                std::string url = server.url("/f" + std::to_string(i));
                co_await fetch_checked(*client, url, check);
                ++finished;
            },
            asio::detached);
    }
    // Returns once every spawned transfer has ended and the loop has no work left.
    ctx.run();
    EXPECT_EQ(finished, kTransfers);
    for (int i = 0; i < kTransfers; ++i) {
        EXPECT_EQ(test::sha256_hex(sinks[i].body),
                  test::content_sha256(size, static_cast<std::uint32_t>(i + 1)))
            << "transfer " << i;
    }
}

TEST_F(HttpClientTest, AHeadCheckThatRefusesEndsTheTransferBeforeTheBody) {
    const std::int64_t size = 64 * 1048576;
    test::ServerOptions small_buffers;
    small_buffers.send_buffer = 128 * 1024;
    FixtureServer small_server(small_buffers);
    small_server.add_file("/big.bin", size, 7);
    auto client = make_client(ctx.get_executor());
    // The exception escapes the head check before any body byte is delivered, and EXPECT_THROW
    // shows it reaches the caller unchanged.
    HeadCheck check = [&](const HttpResponse&) -> BodySink {
        throw std::domain_error("not the file we asked for");
    };
    EXPECT_THROW(run_async(ctx,
                           [&]() -> asio::awaitable<void> {
                               std::string url = small_server.url("/big.bin");
                               co_await fetch_checked(*client, url, check);
                           }()),
                 std::domain_error);
    EXPECT_TRUE(small_server.wait_until([](const auto& log) { return log.at(0).client_left; }));
    // Fewer bytes than the file shows that the refusal ended the transfer early, rather than the
    // body being drained.
    EXPECT_LT(small_server.requests().at(0).body_bytes_sent, size);
}

TEST_F(HttpClientTest, ASinkThatHasEnoughEndsTheTransfer) {
    const std::int64_t size = 64 * 1048576;
    test::ServerOptions small_buffers;
    small_buffers.send_buffer = 128 * 1024;
    FixtureServer small_server(small_buffers);
    small_server.add_file("/big.bin", size, 5);
    auto client = make_client(ctx.get_executor());
    RecordingSink sink;
    // Once 100000 bytes are kept, the sink returns want_more false; the kept body must be exactly
    // the file's first 100000 bytes.
    sink.want = 100000;
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = small_server.url("/big.bin");
        co_await fetch_into(*client, url, sink.sink());
    }());
    EXPECT_EQ(sink.body, test::make_content(size, 5).substr(0, 100000));
    EXPECT_TRUE(small_server.wait_until([](const auto& log) { return log.at(0).client_left; }));
    EXPECT_LT(small_server.requests().at(0).body_bytes_sent, size);
}

TEST_F(HttpClientTest, WhatASinkThrowsEndsTheStreamAndTheTransfer) {
    const std::int64_t size = 64 * 1048576;
    test::ServerOptions small_buffers;
    small_buffers.send_buffer = 128 * 1024;
    FixtureServer small_server(small_buffers);
    small_server.add_file("/big.bin", size, 6);
    auto client = make_client(ctx.get_executor());
    std::size_t taken = 0;
    EXPECT_THROW(run_async(ctx,
                           [&]() -> asio::awaitable<void> {
                               std::string url = small_server.url("/big.bin");
                               BodySink sink = [&](std::span<const char> bytes) {
                                   // The sink starts throwing on the first offer after more than
                                   // 300000 bytes are taken; that error must reach the caller, and
                                   // the connection must be closed.
                                   if (taken > 300000)
                                       throw std::length_error("disk full");
                                   taken += bytes.size();
                                   return SinkVerdict{};
                               };
                               co_await fetch_into(*client, url, std::move(sink));
                           }()),
                 std::length_error);
    EXPECT_TRUE(small_server.wait_until([](const auto& log) { return log.at(0).client_left; }));
}

TEST_F(HttpClientTest, ASinkPausesTheTransferWithoutTimingOut) {
    const std::int64_t size = 4 * 1048576;
    server.add_file("/big.bin", size, 8);
    auto client = make_client(ctx.get_executor(), "", Seconds(0.3));
    RecordingSink sink;
    // A one-second pause set by the sink, against a 0.3 s inactivity timeout.
    sink.pause_after_first = 1.0;  // more than three time-outs
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/big.bin");
        co_await fetch_into(*client, url, sink.sink());
    }());
    EXPECT_EQ(test::sha256_hex(sink.body), test::content_sha256(size, 8));
    ASSERT_GE(sink.times.size(), 2u);
    // The second piece arrives no sooner than the pause allows, with 50 ms of slack for timer
    // precision.
    EXPECT_GE(sink.times[1] - sink.times[0], std::chrono::milliseconds(950));
}

TEST_F(HttpClientTest, AStreamFailsLikeTheReads) {
    server.add_file("/stall.bin", 100000, 2);
    server.add_file("/cut.bin", 200000, 1);
    server.add_faults("/stall.bin", {Fault::stall(1000)});
    server.add_faults("/cut.bin", {Fault::cut_short(70000)});
    // One client serves both paths, so the first failure must not spoil the client for the second.
    auto client = make_client(ctx.get_executor(), "", Seconds(0.3));
    for (const char* path : {"/stall.bin", "/cut.bin"}) {
        RecordingSink sink;
        HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
            std::string url = server.url(path);
            co_await fetch_into(*client, url, sink.sink());
        }());
        EXPECT_TRUE(f.is_transport()) << path << ": " << f.kind_name();
        if (std::string_view(path) == "/stall.bin") {
            EXPECT_EQ(f.kind(), HttpFailureKind::read_timeout);
            EXPECT_EQ(sink.body.size(), 1000u);
        } else {
            // Only the byte bound is checked here; the transport check above covers the kind.
            EXPECT_LE(sink.body.size(), 70000u);
        }
    }
}

TEST_F(HttpClientTest, RefusedConnectionIsATransportError) {
    auto client = make_client(ctx.get_executor());
    HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
        // Nothing answers on the port from closed_port(), so the connection is refused and the
        // failure must still carry a non-empty text.
        std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
        co_await client->get(url);
    }());
    EXPECT_EQ(f.kind(), HttpFailureKind::connect);
    EXPECT_TRUE(f.is_transport());
    EXPECT_NE(std::string(f.what()), "");
}

TEST_F(HttpClientTest, UnsupportedSchemeIsATransportError) {
    auto client = make_client(ctx.get_executor());
    HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
        std::string url = "ftp://127.0.0.1/file.bin";
        co_await client->get(url);
    }());
    EXPECT_EQ(f.kind(), HttpFailureKind::unsupported_protocol);
    EXPECT_TRUE(f.is_transport());
}

TEST_F(HttpClientTest, BodiesCutShortAreTransportErrors) {
    server.add_file("/cut.bin", 200000, 1);
    server.add_faults("/cut.bin", {Fault::cut_short(70000), Fault::drop_after(70000)});
    auto client = make_client(ctx.get_executor());
    // Two passes fetch the same path, matching the two faults registered for it; each must fail as
    // a transport error after at most 70000 bytes.
    for (int i = 0; i < 2; ++i) {
        std::size_t got = 0;
        HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
            std::string url = server.url("/cut.bin");
            auto response = co_await client->get(url);
            for (;;) {
                auto block = co_await response->read_block();
                if (block.empty()) {
                    break;
                }
                got += block.size();
            }
        }());
        EXPECT_TRUE(f.is_transport()) << f.kind_name() << ": " << f.what();
        EXPECT_LE(got, 70000u);
    }
}

TEST_F(HttpClientTest, ProxyFailuresAreTransportErrors) {
    server.add_file("/f.bin", 100, 1);
    const std::string port = std::to_string(closed_port());
    // Both a SOCKS5 and an HTTP proxy point at the closed port; the empty request log afterwards
    // shows the client never went around a failed proxy to reach the server directly.
    for (std::string proxy : {"socks5://127.0.0.1:" + port, "http://127.0.0.1:" + port}) {
        auto client = make_client(ctx.get_executor(), proxy);
        HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
            std::string url = server.url("/f.bin");
            co_await client->get(url);
        }());
        EXPECT_TRUE(f.is_transport()) << proxy << ": " << f.kind_name();
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, SendsDefaultHeadersThatRequestHeadersReplace) {
    server.add_file("/f.bin", 100, 1);
    auto client = make_client(ctx.get_executor());
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/f.bin");
        co_await client->get(url);
        // The lowercase name must replace the default User-Agent, while Referer is added and the
        // Accept default stays.
        Headers mine{{"user-agent", "MyBrowser/2"}, {"Referer", "http://example.test/"}};
        co_await client->get(url, mine);
    }());
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("User-Agent"), std::string(DEFAULT_UA));
    EXPECT_EQ(log[0].header("Accept"), "*/*");
    EXPECT_EQ(log[0].header("Accept-Encoding"), "identity");
    EXPECT_EQ(log[1].header("User-Agent"), "MyBrowser/2");
    EXPECT_EQ(log[1].header("Referer"), "http://example.test/");
    EXPECT_EQ(log[1].header("Accept"), "*/*");
    int user_agents = 0;
    // Names are compared case-insensitively, so a default that was kept next to the replacement
    // would make this count 2.
    for (const auto& [name, value] : log[1].headers) {
        user_agents += iequals(name, "User-Agent");
    }
    EXPECT_EQ(user_agents, 1);
}

TEST_F(HttpClientTest, RefusesHeadersWithLineBreaks) {
    server.add_file("/f.bin", 100, 1);
    auto client = make_client(ctx.get_executor());
    HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/f.bin");
        // A value containing CR LF could add a header line of its own; the client must refuse the
        // request before anything is sent.
        Headers evil{{"Cookie", "session=1\r\nX-Injected: yes"}};
        co_await client->get(url, evil);
    }());
    EXPECT_EQ(f.kind(), HttpFailureKind::invalid_request);
    EXPECT_FALSE(f.is_transport());
    // The failure text must not repeat the header value.
    EXPECT_EQ(std::string(f.what()).find("session"), std::string::npos);  // no cookie in texts
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, ReusesKeptAliveConnections) {
    server.add_file("/f.bin", 1000, 1);
    auto client = make_client(ctx.get_executor());
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/f.bin");
        // Each response is read to the end before the next get, which is what lets the same
        // connection be reused for all three.
        for (int i = 0; i < 3; ++i) {
            auto response = co_await client->get(url);
            co_await read_all(*response);
        }
    }());
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connections_accepted(), 1);
}

struct PoolCase {
    int connections;
    // Cases: 2 connections give max(4, 16) = 16, and 9 connections give max(18, 16) = 18.
    int open_limit;  // the larger of 2 x connections and 16
};

class PoolLimitTest : public HttpClientTest, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(PoolLimitTest, WaitsForAPooledConnectionAtMostTheTimeout) {
    const PoolCase c = GetParam();
    server.add_file("/held.bin", 64 * 1048576, 1);
    server.add_file("/f.bin", 100, 1);
    auto client = make_client(ctx.get_executor(), "", Seconds(0.3), c.connections);
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string held_url = server.url("/held.bin");
        std::string url = server.url("/f.bin");
        std::vector<std::unique_ptr<HttpResponse>> held;
        // Each held 64 MiB response stays unread and keeps its connection busy, filling the open
        // limit.
        for (int i = 0; i < c.open_limit; ++i) {
            held.push_back(co_await client->get(held_url));
        }
        try {
            // With 0.3 s as the timeout, this get waits that long for a free connection and then
            // fails with pool_timeout.
            co_await client->get(url);
            ADD_FAILURE() << "a transfer beyond the limit got a connection";
        } catch (const HttpFailure& f) {
            EXPECT_EQ(f.kind(), HttpFailureKind::pool_timeout);
            EXPECT_TRUE(f.is_transport());
        }
        // Dropping one response frees its connection, so the next get must succeed.
        held.pop_back();  // frees one connection
        auto response = co_await client->get(url);
        EXPECT_EQ(response->status(), 200);
    }());
    EXPECT_EQ(server.requests_for("/held.bin").size(), static_cast<std::size_t>(c.open_limit));
    EXPECT_EQ(server.requests_for("/f.bin").size(), 1u);
}

// The name generator gives the cases the names connections_2 and connections_9.
INSTANTIATE_TEST_SUITE_P(Sizes, PoolLimitTest, ::testing::Values(PoolCase{2, 16}, PoolCase{9, 18}),
                         [](const auto& info) {
                             return "connections_" + std::to_string(info.param.connections);
                         });

TEST_F(HttpClientTest, KeepsAtMostConnectionsIdleConnectionsAlive) {
    server.add_file("/f.bin", 4 * 1048576,
                    1);  // too large to finish unread: each holds its connection
    // With connections set to 1, three unread parallel responses still open three connections,
    // since the open limit is 16.
    auto client = make_client(ctx.get_executor(), "", Seconds(5.0), /*connections=*/1);
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/f.bin");
        std::vector<std::unique_ptr<HttpResponse>> parallel;
        for (int i = 0; i < 3; ++i) {
            parallel.push_back(co_await client->get(url));
        }
        for (auto& response : parallel) {
            co_await read_all(*response);
        }
    }());
    EXPECT_EQ(server.connections_accepted(), 3);
    // The server sees the surplus connections close shortly after the transfers end.
    EXPECT_TRUE(test::eventually([&] { return server.connections_open() <= 1; }, 5s));
    EXPECT_EQ(server.connections_open(), 1);
}

TEST_F(HttpClientTest, APooledWaiterGetsTheNextFreeConnection) {
    server.add_file("/held.bin", 64 * 1048576, 1);
    server.add_file("/f.bin", 1000, 1);
    // One connection gives an open limit of 16, which the 16 held responses fill; the 5 s timeout
    // keeps the waiter from failing during the 50 ms wait.
    auto client = make_client(ctx.get_executor(), "", Seconds(5.0), 1);
    int done = 0;
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string held_url = server.url("/held.bin");
        std::string url = server.url("/f.bin");
        std::vector<std::unique_ptr<HttpResponse>> held;
        for (int i = 0; i < 16; ++i) {
            held.push_back(co_await client->get(held_url));
        }
        auto ex = co_await asio::this_coro::executor;
        asio::co_spawn(
            ex,
            [&]() -> asio::awaitable<void> {
                try {
                    auto r = co_await client->get(url);
                    done = r->status();
                } catch (const HttpFailure&) {
                    done = -1;
                }
            },
            asio::detached);
        co_await sleep_for(50ms);
        // The waiter is still queued after 50 ms, so it has not been handed a connection.
        EXPECT_EQ(done, 0);
        held.pop_back();     // closes that transfer and frees its connection
        EXPECT_EQ(done, 0);  // granted, but the waiter has not run yet
        // Yields to the loop until the waiter has finished; done ends as the status, or -1 on
        // failure.
        while (done == 0) {
            co_await sleep_for(10ms);
        }
    }());
    EXPECT_EQ(done, 200);
}

// Runs `task` with a cancellation slot and cancels it (terminal) once `reached` returns. `reached`
// runs on a thread of its own and blocks until the task is where the test wants it cancelled
// (false when that moment never came); the cancellation is then posted to the loop, so it lands
// while the task waits there.
std::exception_ptr run_and_cancel(asio::io_context& ctx, asio::awaitable<void> task,
                                  const std::function<bool()>& reached) {
    asio::cancellation_signal signal;
    std::exception_ptr outcome;
    bool finished = false;
    bool cancelled = false;
    // The completion handler stores the task's outcome; with the slot bound, the signal's terminal
    // cancellation reaches whatever the task is awaiting.
    asio::co_spawn(ctx, std::move(task),
                   asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                       outcome = e;
                       finished = true;
                   }));
    // Keeps the loop waiting for the cancellation even once the task has ended.
    auto work = asio::make_work_guard(ctx);
    std::thread watcher([&] {
        const bool arrived = reached();
        // Posting makes emit run on the loop thread, since a cancellation signal is not
        // thread-safe; arrived is copied because the watcher's local goes away.
        asio::post(ctx, [&, arrived] {
            EXPECT_TRUE(arrived) << "the moment to cancel never came";
            signal.emit(asio::cancellation_type::terminal);
            cancelled = true;
            // Releasing the guard here, after the emit, lets the loop run dry once the task has
            // also finished.
            work.reset();
        });
    });
    // The context may already be stopped by an earlier run_async, and run_one does nothing until
    // it is restarted.
    ctx.restart();
    // Both conditions are needed: the task may end before the cancellation lands, and the posted
    // handler refers to this frame's locals.
    while (!finished || !cancelled) {
        ctx.run_one();
    }
    // The posted handler has already run at this point, so the watcher thread only needs to be
    // joined.
    watcher.join();
    return outcome;
}

// True only for an asio::system_error carrying operation_aborted; any other exception counts as
// false.
bool is_cancellation(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const asio::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

TEST_F(HttpClientTest, CancellingATaskWaitingForTheHeadStopsAtOnce) {
    SilentListener silent;
    auto client = make_client(ctx.get_executor(), "", Seconds(30.0));
    auto outcome = run_and_cancel(
        ctx,
        [&]() -> asio::awaitable<void> {
            std::string url = silent.url();
            co_await client->get(url);
        }(),
        [&] { return silent.wait_for_connection(10s); });
    EXPECT_TRUE(is_cancellation(outcome));
    // The client is usable afterwards: the cancelled transfer gave its slot back.
    server.add_file("/f.bin", 10, 1);
    int status = run_async(ctx, [&]() -> asio::awaitable<int> {
        std::string url = server.url("/f.bin");
        co_return (co_await client->get(url))->status();
    }());
    EXPECT_EQ(status, 200);
}

TEST_F(HttpClientTest, CancellingATaskWaitingForABlockRemovesTheTransfer) {
    server.add_file("/stall.bin", 100000, 2);
    // The stall fault sends 10 bytes and then stops, so the first read returns and the second
    // waits indefinitely under a 30 s timeout.
    server.add_faults("/stall.bin", {Fault::stall(10)});
    auto client = make_client(ctx.get_executor(), "", Seconds(30.0));
    std::binary_semaphore first_block(0);
    auto outcome = run_and_cancel(
        ctx,
        [&]() -> asio::awaitable<void> {
            std::string url = server.url("/stall.bin");
            auto response = co_await client->get(url);
            co_await response->read_block();
            // Released only after the first block arrives, so the cancellation hits the second
            // read_block.
            first_block.release();
            for (;;) {
                co_await response->read_block();
            }
        }(),
        [&] { return first_block.try_acquire_for(10s); });
    EXPECT_TRUE(is_cancellation(outcome));
    // Cancelling must also remove the transfer itself, which the server sees as the client
    // leaving.
    EXPECT_TRUE(server.wait_until([](const auto& log) { return log.at(0).client_left; }));
}

TEST_F(HttpClientTest, CancellingAPoolWaiterLeavesTheQueue) {
    server.add_file("/held.bin", 64 * 1048576, 1);
    server.add_file("/f.bin", 1000, 1);
    // One connection gives an open limit of 16, so the 16 unread responses leave the next get
    // queued.
    auto client = make_client(ctx.get_executor(), "", Seconds(30.0), 1);
    std::vector<std::unique_ptr<HttpResponse>> held;
    run_async(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/held.bin");
        for (int i = 0; i < 16; ++i) {
            held.push_back(co_await client->get(url));
        }
    }());
    std::binary_semaphore asking(0);
    auto outcome = run_and_cancel(
        ctx,
        [&]() -> asio::awaitable<void> {
            std::string url = server.url("/f.bin");
            // `get` joins the queue for a connection before the loop runs anything else, so
            // the cancellation finds it there.
            asking.release();
            co_await client->get(url);
        }(),
        [&] { return asking.try_acquire_for(10s); });
    EXPECT_TRUE(is_cancellation(outcome));
    // Frees one connection after the cancelled waiter is gone; the new get below must get it, so
    // the cancelled waiter cannot still be holding a place in the queue.
    held.pop_back();
    int status = run_async(ctx, [&]() -> asio::awaitable<int> {
        std::string url = server.url("/f.bin");
        co_return (co_await client->get(url))->status();
    }());
    EXPECT_EQ(status, 200);
}

TEST_F(HttpClientTest, ClosingFailsTransfersInFlight) {
    server.add_file("/stall.bin", 100000, 2);
    server.add_faults("/stall.bin", {Fault::stall(10)});
    auto client = make_client(ctx.get_executor(), "", Seconds(30.0));
    HttpFailure f = failure_of(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/stall.bin");
        auto response = co_await client->get(url);
        co_await response->read_block();
        // close() runs between two reads; the read still in flight must then fail with closed.
        client->close();
        co_await response->read_block();
    }());
    EXPECT_EQ(f.kind(), HttpFailureKind::closed);
    // After close() the client refuses new transfers with the same kind.
    HttpFailure again = failure_of(ctx, [&]() -> asio::awaitable<void> {
        std::string url = server.url("/stall.bin");
        co_await client->get(url);
    }());
    EXPECT_EQ(again.kind(), HttpFailureKind::closed);
}

}  // namespace
}  // namespace orvex
