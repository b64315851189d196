// The fixture server itself: ranges, validators and the scripted faults that other tests rely on.
#include "fixture_server.hpp"

#include <gtest/gtest.h>

#include "core/engine/http_client.hpp"
#include "run_async.hpp"

namespace orvex {
namespace {

using test::Fault;
using test::FixtureServer;

// What fetch keeps of one response: the status, the two headers the tests inspect, and the whole
// body.
struct Answer {
    int status = 0;
    std::optional<std::string> content_range;
    std::optional<std::string> etag;
    std::string body;
};

// Each test gets a fresh io_context, server and client. ctx is declared before client because
// client is built from ctx's executor, and members are destroyed in reverse order, so client goes
// first.
class FixtureServerTest : public ::testing::Test {
  protected:
    // Runs one GET to completion on ctx and returns its answer. headers is copied because
    // client->get takes a mutable reference.
    Answer fetch(const std::string& path, const Headers& headers = {}) {
        return test::run_async(ctx, [&]() -> asio::awaitable<Answer> {
            std::string url = server.url(path);
            Headers copy = headers;
            auto response = co_await client->get(url, copy);
            Answer a;
            a.status = response->status();
            a.content_range = response->header("Content-Range");
            a.etag = response->header("ETag");
            // An empty block marks the end of the body.
            for (;;) {
                auto block = co_await response->read_block();
                if (block.empty()) {
                    break;
                }
                a.body.append(block.data(), block.size());
            }
            co_return a;
        }());
    }

    asio::io_context ctx;
    FixtureServer server;
    std::unique_ptr<HttpClient> client = make_client(ctx.get_executor(), "", Seconds(5.0));
};

TEST_F(FixtureServerTest, ServesRangesOfDeterministicContent) {
    server.add_file("/f.bin", 1000, 7);
    const std::string content = test::make_content(1000, 7);
    Answer whole = fetch("/f.bin");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);

    Answer middle = fetch("/f.bin", {{"Range", "bytes=10-19"}});
    EXPECT_EQ(middle.status, 206);
    EXPECT_EQ(middle.content_range, "bytes 10-19/1000");
    EXPECT_EQ(middle.body, content.substr(10, 10));

    // A suffix range asks for the last 10 bytes, so the server answers 990-999 of 1000.
    Answer tail = fetch("/f.bin", {{"Range", "bytes=-10"}});
    EXPECT_EQ(tail.content_range, "bytes 990-999/1000");
    EXPECT_EQ(tail.body, content.substr(990));

    // A start at the file's size is unsatisfiable: 416, with the total size given after the
    // asterisk.
    Answer beyond = fetch("/f.bin", {{"Range", "bytes=1000-"}});
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.content_range, "bytes */1000");
    // The seed changes the content, so content served under one seed cannot pass for another.
    EXPECT_NE(test::make_content(1000, 8), content);
}

// The matching ETag and a date both keep the range (206). A different entity tag makes the server
// send the whole file with 200.
TEST_F(FixtureServerTest, IfRangeKeepsTheRangeOnlyForTheCurrentValidator) {
    server.add_file("/f.bin", 1000, 7);
    const std::string etag = *fetch("/f.bin").etag;
    EXPECT_EQ(fetch("/f.bin", {{"Range", "bytes=0-9"}, {"If-Range", etag}}).status, 206);
    EXPECT_EQ(
        fetch("/f.bin", {{"Range", "bytes=0-9"}, {"If-Range", "Wed, 21 Oct 2015 07:28:00 GMT"}})
            .status,
        206);
    EXPECT_EQ(fetch("/f.bin", {{"Range", "bytes=0-9"}, {"If-Range", "\"other\""}}).status, 200);
}

TEST_F(FixtureServerTest, ChangedContentComesWithANewETag) {
    server.add_file("/f.bin", 1000, 7);
    const std::string old_etag = *fetch("/f.bin").etag;
    // change_content(9) makes later responses serve seed-9 content under a new ETag. The old
    // validator then no longer matches, and the full new body comes back with 200.
    server.add_faults("/f.bin", {Fault::change_content(9)});
    Answer changed = fetch("/f.bin", {{"Range", "bytes=0-9"}, {"If-Range", old_etag}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_NE(changed.etag, old_etag);
    EXPECT_EQ(changed.body, test::make_content(1000, 9));
}

TEST_F(FixtureServerTest, FaultsAreConsumedInOrderThenTheFileIsServedAgain) {
    server.add_file("/f.bin", 1000, 7);
    // Faults are used one request each in list order; repeat(2) covers two requests. ignore_range
    // answers 200 with all 1000 bytes, and slow still delivers the right 100 bytes. The fifth
    // request finds no fault left.
    server.add_faults(
        "/f.bin", {Fault::status_code(503).repeat(2), Fault::ignore_range(), Fault::slow(20000)});
    const Headers range{{"Range", "bytes=0-99"}};
    EXPECT_EQ(fetch("/f.bin", range).status, 503);
    EXPECT_EQ(fetch("/f.bin", range).status, 503);
    Answer ignored = fetch("/f.bin", range);
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.body.size(), 1000u);
    Answer slow = fetch("/f.bin", range);
    EXPECT_EQ(slow.status, 206);
    EXPECT_EQ(slow.body, test::make_content(1000, 7).substr(0, 100));
    EXPECT_EQ(fetch("/f.bin", range).status, 206);

    // The server notes the end of a response just after its last byte went out.
    EXPECT_TRUE(server.wait_until([](const auto& log) { return log.at(4).finished; }));
    auto log = server.requests_for("/f.bin");
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2].range, "bytes=0-99");
    EXPECT_EQ(log[2].body_bytes_sent, 1000);
}

// The first three requests share one kept-alive connection. drop_after(10) cuts it after 10 body
// bytes, which the client reports as HttpFailure, and the next request has to open a new
// connection.
TEST_F(FixtureServerTest, KeepsConnectionsAliveUntilAFaultDropsOne) {
    server.add_file("/f.bin", 1000, 7);
    fetch("/f.bin");
    fetch("/f.bin");
    server.add_faults("/f.bin", {Fault::drop_after(10)});
    EXPECT_THROW(fetch("/f.bin"), HttpFailure);
    fetch("/f.bin");
    auto log = server.requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].connection_id, log[1].connection_id);
    EXPECT_EQ(log[1].connection_id, log[2].connection_id);
    EXPECT_EQ(log[2].body_bytes_sent, 10);
    EXPECT_NE(log[3].connection_id, log[2].connection_id);
}

TEST_F(FixtureServerTest, AnswersAsAForwardProxyForTheClientsProxySetting) {
    server.add_file("/f.bin", 1000, 7);
    // The client is given the fixture server's URL as its proxy setting.
    auto proxied = make_client(ctx.get_executor(), server.url(""), Seconds(5.0));
    std::string body = test::run_async(ctx, [&]() -> asio::awaitable<std::string> {
        std::string url = "http://files.example.invalid/f.bin";
        auto response = co_await proxied->get(url);
        EXPECT_EQ(response->status(), 200);
        std::string all;
        for (auto b = co_await response->read_block(); !b.empty();
             b = co_await response->read_block()) {
            all.append(b.data(), b.size());
        }
        co_return all;
    }());
    EXPECT_EQ(body, test::make_content(1000, 7));
    // The full URL arrives as the request target, showing the request went to the proxy and not to
    // the named host.
    EXPECT_EQ(server.requests().at(0).target, "http://files.example.invalid/f.bin");
}

}  // namespace
}  // namespace orvex
