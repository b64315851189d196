// The probe against the fixture server: every status, size, range and file-name rule.
#include "core/engine/probe.hpp"

#include <gtest/gtest.h>

#include "core/engine/errors.hpp"
#include "core/engine/http_client.hpp"
#include "core/utils/file_names.hpp"
#include "fixture_server.hpp"
#include "run_async.hpp"
#include "sockets.hpp"

namespace orvex {
namespace {

using test::Fault;
using test::FileOptions;
using test::FixtureServer;
using test::run_async;

class ProbeTest : public ::testing::Test {
  protected:
    FileInfo probe_url(const std::string& url, const Headers& headers = {}) {
        return run_async(ctx, [&]() -> asio::awaitable<FileInfo> {
            std::string target = url;
            Headers copy = headers;
            co_return co_await probe(*client, target, copy);
        }());
    }
    FileInfo probe_path(const std::string& path) { return probe_url(server.url(path)); }

    asio::io_context ctx;
    FixtureServer server;
    std::unique_ptr<HttpClient> client = make_client(ctx.get_executor(), "", Seconds(5.0));
};

FileOptions no_ranges() {
    FileOptions o;
    o.ranges = false;
    return o;
}

TEST_F(ProbeTest, RangeHonouringServerGivesSizeAndRanges) {
    server.add_file("/f.bin", 500, 1);
    FileInfo info = probe_path("/f.bin");
    EXPECT_EQ(info.size, 500);
    EXPECT_TRUE(info.ranges);
    EXPECT_EQ(info.url, server.url("/f.bin"));
    EXPECT_EQ(info.final_url, server.url("/f.bin"));
    EXPECT_EQ(info.filename, "f.bin");
    EXPECT_EQ(server.requests().at(0).range, "bytes=0-0");
}

struct SizeCase {
    const char* name;
    std::vector<Fault> faults;
    bool ranges_on_server;
    std::optional<std::int64_t> size;
    bool ranges;
};

class ProbeSizeTest : public ProbeTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ProbeSizeTest, SizeAndRanges) {
    const SizeCase& c = GetParam();
    server.add_file("/f.bin", 500, 1, c.ranges_on_server ? FileOptions() : no_ranges());
    server.add_faults("/f.bin", c.faults);
    FileInfo info = probe_path("/f.bin");
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.ranges, c.ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeSizeTest,
    ::testing::Values(
        SizeCase{"star_total", {Fault::star_total()}, true, std::nullopt, false},
        SizeCase{"range_ignored", {}, false, 500, false},
        SizeCase{"no_content_length", {Fault::no_length()}, false, std::nullopt, false},
        SizeCase{"content_length_not_digits",
                 {Fault::no_length().with_header("Content-Length", "500abc")},
                 false,
                 std::nullopt,
                 false},
        SizeCase{"content_range_total_not_digits",
                 {Fault::content_range("bytes 0-0/5e2")},
                 true,
                 std::nullopt,
                 false},
        SizeCase{"content_range_without_slash",
                 {Fault::content_range("bytes 0-0")},
                 true,
                 std::nullopt,
                 false},
        SizeCase{"416_empty_file",
                 {Fault::status_code(416).with_header("Content-Range", "bytes */0")},
                 true,
                 0,
                 false},
        SizeCase{"416_without_content_range", {Fault::status_code(416)}, true, 0, false},
        // A known total above 0 is not an empty file: the server merely refused the range.
        SizeCase{"416_with_total",
                 {Fault::status_code(416).with_header("Content-Range", "bytes */500")},
                 true,
                 500,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeTest, EmptyFileAnswers416WithSizeZero) {
    server.add_file("/empty.txt", 0, 1);
    FileInfo info = probe_path("/empty.txt");
    EXPECT_EQ(server.requests().at(0).status, 416);
    EXPECT_EQ(info.size, 0);
    EXPECT_FALSE(info.ranges);
}

TEST_F(ProbeTest, WholeBodyAnswerIsClosedUnread) {
    const std::int64_t size = 256 * 1048576;
    server.add_file("/big.iso", size, 1, no_ranges());
    FileInfo info = probe_path("/big.iso");
    EXPECT_EQ(info.size, size);
    EXPECT_FALSE(info.ranges);
    ASSERT_TRUE(server.wait_until([](const auto& log) { return log.at(0).client_left; }));
    EXPECT_LT(server.requests().at(0).body_bytes_sent, size / 4);
}

struct StatusCase {
    int status;
    bool link;  // LinkError, else NetworkError
};

class ProbeStatusTest : public ProbeTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ProbeStatusTest, ErrorStatusesFail) {
    const StatusCase& c = GetParam();
    server.add_file("/f.bin", 500, 1);
    server.add_faults("/f.bin", {Fault::status_code(c.status)});
    const std::string expected = "HTTP " + std::to_string(c.status);
    try {
        probe_path("/f.bin");
        ADD_FAILURE() << "no failure for " << c.status;
    } catch (const LinkError& e) {
        EXPECT_TRUE(c.link);
        EXPECT_EQ(e.what(), expected);
        EXPECT_STREQ(e.code(), "link");
    } catch (const NetworkError& e) {
        EXPECT_FALSE(c.link);
        EXPECT_EQ(e.what(), expected);
        EXPECT_STREQ(e.code(), "network");
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, ProbeStatusTest,
                         ::testing::Values(StatusCase{401, true}, StatusCase{403, true},
                                           StatusCase{404, true}, StatusCase{410, true},
                                           StatusCase{400, false}, StatusCase{429, false},
                                           StatusCase{500, false}, StatusCase{503, false}),
                         [](const auto& info) { return std::to_string(info.param.status); });

TEST_F(ProbeTest, RedirectChainNamesTheFileAfterTheLastAddress) {
    server.add_file("/dl/Real%20Name.tar.gz", 1000, 1);
    server.add_redirect("/get", "/hop");
    server.add_redirect("/hop", "/dl/Real%20Name.tar.gz", 307);
    FileInfo info = probe_path("/get");
    EXPECT_EQ(info.url, server.url("/get"));
    EXPECT_EQ(info.final_url, server.url("/dl/Real%20Name.tar.gz"));
    EXPECT_EQ(info.filename, "Real Name.tar.gz");
    EXPECT_EQ(info.size, 1000);
    EXPECT_TRUE(info.ranges);
}

TEST_F(ProbeTest, ContentDispositionNamesTheFile) {
    FileOptions named;
    named.content_disposition = "attachment; filename=\"report.pdf\"";
    server.add_file("/download", 100, 1, named);
    EXPECT_EQ(probe_path("/download").filename, "report.pdf");
}

TEST_F(ProbeTest, ContentDispositionWithoutANameFallsBackToTheUrl) {
    for (std::string disposition : {"inline", "attachment; filename*=UTF-8''\"\""}) {
        FileOptions unnamed;
        unnamed.content_disposition = disposition;
        server.add_file("/files/data.csv", 100, 1, unnamed);
        EXPECT_EQ(probe_path("/files/data.csv").filename, "data.csv") << disposition;
    }
}

TEST_F(ProbeTest, TheNameIsMadeSafe) {
    FileOptions named;
    named.content_disposition = "attachment; filename=\"a:b?c*.txt\"";
    server.add_file("/x", 100, 1, named);
    EXPECT_EQ(probe_path("/x").filename, sanitize_filename(std::string("a:b?c*.txt")));
    EXPECT_EQ(probe_path("/x").filename.find_first_of(":?*"), std::string::npos);
}

TEST_F(ProbeTest, KeepsValidatorsAndContentTypeAsReceived) {
    FileOptions typed;
    typed.etag = "\"abc-123\"";
    typed.last_modified = "Tue, 01 Dec 2026 10:00:00 GMT";
    typed.content_type = "application/zip";
    server.add_file("/a.zip", 100, 1, typed);
    FileInfo info = probe_path("/a.zip");
    EXPECT_EQ(info.etag, "\"abc-123\"");
    EXPECT_EQ(info.last_modified, "Tue, 01 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(info.content_type, "application/zip");

    FileOptions bare;
    bare.etag = "";
    bare.last_modified = "";
    server.add_file("/b.zip", 100, 1, bare);
    FileInfo plain = probe_path("/b.zip");
    EXPECT_EQ(plain.etag, std::nullopt);
    EXPECT_EQ(plain.last_modified, std::nullopt);
}

TEST_F(ProbeTest, SendsCallerHeadersButItsOwnRange) {
    server.add_file("/f.bin", 500, 1);
    Headers headers{{"range", "bytes=100-"},
                    {"If-Range", "\"stale\""},
                    {"Referer", "https://site.test/page"},
                    {"Cookie", "sid=42"}};
    const FileInfo info = probe_url(server.url("/f.bin"), headers);
    EXPECT_TRUE(info.ranges);  // a stale If-Range of the caller would have made it a 200
    auto record = server.requests().at(0);
    EXPECT_EQ(record.range, "bytes=0-0");
    EXPECT_FALSE(record.header("If-Range"));
    EXPECT_EQ(record.header("Referer"), "https://site.test/page");
    EXPECT_EQ(record.header("Cookie"), "sid=42");
    int ranges = 0;
    for (const auto& [name, value] : record.headers) {
        ranges += iequals(name, "Range");
    }
    EXPECT_EQ(ranges, 1);
}

TEST_F(ProbeTest, ClientFailuresBecomeNetworkErrorsWithTheirText) {
    std::vector<std::string> urls = {
        "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/x",
        "ftp://127.0.0.1/x",
    };
    server.add_redirect("/loop", "/loop");
    urls.push_back(server.url("/loop"));
    for (const auto& url : urls) {
        try {
            probe_url(url);
            ADD_FAILURE() << "no failure for " << url;
        } catch (const NetworkError& e) {
            EXPECT_NE(std::string(e.what()), "") << url;
            EXPECT_TRUE(e.retriable());
        }
    }
}

TEST_F(ProbeTest, RedirectToAnotherSchemeFailsClearly) {
    for (const char* target : {"gopher://127.0.0.1:1/_x", "dict://127.0.0.1:1/d:x",
                               "file:///etc/passwd", "telnet://127.0.0.1:1"}) {
        server.add_redirect("/r", target);
        try {
            probe_path("/r");
            ADD_FAILURE() << "followed " << target;
        } catch (const NetworkError& e) {
            EXPECT_NE(std::string(e.what()).find("not supported"), std::string::npos) << e.what();
        }
        EXPECT_EQ(server.requests_for("/r").size(), 1u) << target;
        server.clear_log();
    }
}

TEST_F(ProbeTest, ATimeOutIsANetworkError) {
    test::SilentListener silent;
    client = make_client(ctx.get_executor(), "", Seconds(0.3));
    try {
        probe_url(silent.url());
        ADD_FAILURE() << "no failure";
    } catch (const NetworkError& e) {
        EXPECT_NE(std::string(e.what()).find("no data"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace orvex
