// The one-shot blocking GET.
#include "core/engine/get_once.hpp"

#include <gtest/gtest.h>

#include "core/engine/constants.hpp"
#include "fixture_server.hpp"
#include "scoped_env.hpp"
#include "sockets.hpp"

namespace orvex {
namespace {

using test::FixtureServer;
using test::ScopedEnv;

// Returns the HttpFailure that get_once throws. If nothing is thrown, it records a test failure
// and returns a placeholder so the caller's checks can still run.
HttpFailure failure_of(const std::string& url) {
    try {
        get_once(url);
    } catch (const HttpFailure& f) {
        return f;
    }
    ADD_FAILURE() << "no failure for " << url;
    return HttpFailure(HttpFailureKind::other, "");
}

// The redirect from /feed is followed, and the body is the JSON served at /api/feed.json.
TEST(GetOnce, ReturnsStatusBodyAndJson) {
    FixtureServer server;
    server.add_text("/api/feed.json", R"({"version": "1.2.0", "sha256": "ab"})",
                    "application/json");
    server.add_redirect("/feed", "/api/feed.json");
    OnceResponse r = get_once(server.url("/feed"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"version": "1.2.0", "sha256": "ab"})");
    EXPECT_EQ(r.json().at("version"), "1.2.0");
    // None of the engine's default headers.
    auto record = server.requests_for("/api/feed.json").at(0);
    EXPECT_NE(record.header("User-Agent"), std::string(DEFAULT_UA));
    EXPECT_EQ(record.header("Accept-Encoding"), std::nullopt);
}

// Cookie and Referer reach the site itself. After a redirect to a server on another port, Cookie
// is dropped while Referer is still sent.
TEST(GetOnce, HeadersGoToTheSiteAndCookiesNotToAnotherAfterARedirect) {
    FixtureServer site;
    FixtureServer other;
    other.add_text("/SHA256SUMS", "x", "text/plain");
    site.add_text("/a.sha256", "y", "text/plain");
    site.add_redirect("/moved.sha256", other.url("/SHA256SUMS"));
    OnceOptions options;
    options.headers = {{"Cookie", "session=7"}, {"Referer", "https://site/"}};
    EXPECT_EQ(get_once(site.url("/a.sha256"), options).body, "y");
    EXPECT_EQ(site.requests_for("/a.sha256").at(0).header("Cookie"), "session=7");
    EXPECT_EQ(get_once(site.url("/moved.sha256"), options).body, "x");
    const auto record = other.requests_for("/SHA256SUMS").at(0);
    EXPECT_EQ(record.header("Cookie"), std::nullopt);
    EXPECT_EQ(record.header("Referer"), "https://site/");

    // A CR LF inside a header value must be refused as invalid_request.
    options.headers = {{"Cookie", "a\r\nX-Smuggled: 1"}};
    try {
        get_once(site.url("/a.sha256"), options);
        ADD_FAILURE() << "a header with a line break was sent";
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.kind(), HttpFailureKind::invalid_request);
    }
}

TEST(GetOnce, GoesThroughTheGivenProxyAndTheEnvironmentsOnlyWhenNoneIsGiven) {
    // Both serve the file; the body tells which one the request reached.
    FixtureServer site;
    FixtureServer proxy;
    site.add_text("/a.sha256", "direct", "text/plain");
    proxy.add_text("/a.sha256", "proxied", "text/plain");
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    // The general and exception variables are unset, so only http_proxy, set per case, can steer a
    // request.
    const ScopedEnv no_exceptions("NO_PROXY", std::nullopt);
    const ScopedEnv no_exceptions_lower("no_proxy", std::nullopt);
    const ScopedEnv no_general("ALL_PROXY", std::nullopt);
    const ScopedEnv no_general_lower("all_proxy", std::nullopt);
    struct Case {
        const char* name;
        std::optional<std::string> option;
        std::optional<std::string> environment;
        const char* reached;
    };
    // An empty proxy option means a direct connection, and nullopt defers to http_proxy. The
    // unused port 1 in the second case would fail the request if the environment's proxy were
    // used.
    const Case cases[] = {
        {"the setting's proxy", proxy_url, std::nullopt, "proxied"},
        {"the setting's proxy over the environment's", proxy_url, "http://127.0.0.1:1", "proxied"},
        {"no proxy, whatever the environment says", "", proxy_url, "direct"},
        {"nothing given: the environment's", std::nullopt, proxy_url, "proxied"},
        {"nothing given, none in the environment", std::nullopt, std::nullopt, "direct"},
    };
    for (const Case& c : cases) {
        // Set inside the loop so each case's value lasts only for that iteration.
        const ScopedEnv environment("http_proxy", c.environment);
        OnceOptions options;
        options.proxy = c.option;
        EXPECT_EQ(get_once(site.url("/a.sha256"), options).body, c.reached) << c.name;
    }
}

TEST(GetOnce, BinaryBodiesPassUntouched) {
    FixtureServer server;
    server.add_file("/thumb.jpg", 70000, 3);
    EXPECT_TRUE(get_once(server.url("/thumb.jpg")).body == test::make_content(70000, 3));
}

// A 404 comes back as a status failure with message "HTTP 404" and is not counted as a transport
// error.
TEST(GetOnce, FailsForErrorStatuses) {
    FixtureServer server;
    HttpFailure f = failure_of(server.url("/missing"));
    EXPECT_EQ(f.kind(), HttpFailureKind::status);
    EXPECT_EQ(f.status(), 404);
    EXPECT_STREQ(f.what(), "HTTP 404");
    EXPECT_FALSE(f.is_transport());
}

TEST(GetOnce, FailsForTransportErrors) {
    // closed_port gives a port with nothing listening, so the failure is a connect error and
    // counts as transport.
    HttpFailure f = failure_of("http://127.0.0.1:" + std::to_string(test::closed_port()) + "/");
    EXPECT_EQ(f.kind(), HttpFailureKind::connect);
    EXPECT_TRUE(f.is_transport());
}

// get_once returns a non-JSON body as is. Only json() fails, and it throws a decoding failure.
TEST(GetOnce, BodyThatIsNoJsonFailsOnlyWhenParsed) {
    FixtureServer server;
    server.add_text("/page", "<html></html>", "text/html");
    OnceResponse r = get_once(server.url("/page"));
    EXPECT_EQ(r.body, "<html></html>");
    try {
        r.json();
        ADD_FAILURE() << "parsed HTML as JSON";
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.kind(), HttpFailureKind::decoding);
    }
}

// Both an announced length of 70000 and a body sent without a length must fail once over 69999
// bytes, with the same message. A limit of exactly 70000 passes, so the limit is inclusive.
TEST(GetOnce, BodyAboveTheLimitFailsCleanly) {
    FixtureServer server;
    server.add_file("/big.jpg", 70000, 3);
    server.add_file("/unannounced.jpg", 70000, 3);
    server.add_faults("/unannounced.jpg", {test::Fault::no_length()});
    OnceOptions small;
    small.max_body = 69999;
    for (const char* path : {"/big.jpg", "/unannounced.jpg"}) {
        try {
            get_once(server.url(path), small);
            ADD_FAILURE() << "no failure for " << path;
        } catch (const HttpFailure& f) {
            EXPECT_EQ(f.kind(), HttpFailureKind::too_large) << path;
            EXPECT_STREQ(f.what(), "response body larger than 69999 bytes");
            EXPECT_FALSE(f.is_transport());
        }
    }
    OnceOptions exact;
    exact.max_body = 70000;
    EXPECT_EQ(get_once(server.url("/big.jpg"), exact).body.size(), 70000u);
    EXPECT_GE(OnceOptions().max_body, std::size_t{4} << 20);  // thumbnails fit by default
}

TEST(GetOnce, RedirectToAnotherSchemeIsRefused) {
    FixtureServer server;
    // Each iteration points /r at the next target. Every non-HTTP scheme must be refused with
    // unsupported_protocol and a message containing "not supported".
    for (const char* target :
         {"gopher://127.0.0.1:1/_x", "dict://127.0.0.1:1/d:x", "file:///etc/passwd",
          "ftp://127.0.0.1:1/x", "telnet://127.0.0.1:1"}) {
        server.add_redirect("/r", target);
        const HttpFailure f = failure_of(server.url("/r"));
        EXPECT_EQ(f.kind(), HttpFailureKind::unsupported_protocol) << target;
        EXPECT_NE(std::string(f.what()).find("not supported"), std::string::npos) << f.what();
    }
    // A file: URL given directly is refused in the same way, with no redirect involved.
    EXPECT_EQ(failure_of("file:///etc/passwd").kind(), HttpFailureKind::unsupported_protocol);
}

}  // namespace
}  // namespace orvex
