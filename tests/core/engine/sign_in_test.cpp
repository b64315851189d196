// Signing in against the fixture server: Basic and Digest challenges, right and wrong
// credentials, netrc, and credentials that stay with the host they were given for.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <optional>
#include <string>

#include "core/engine/errors.hpp"
#include "core/engine/http_client.hpp"
#include "core/engine/job.hpp"
#include "core/engine/probe.hpp"
#include "fixture_server.hpp"
#include "run_async.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace orvex {
namespace {

using test::Fault;
using test::FixtureServer;
using test::run_async;
using test::SignInRule;
using Scheme = SignInRule::Scheme;

// The probe's size, or the error string it failed with.
struct ProbeOutcome {
    std::optional<std::int64_t> size;
    std::string error;
};

class SignInTest : public ::testing::Test {
  protected:
    ProbeOutcome probe_url(const std::string& url, const SignIn& sign_in,
                           const Headers& headers = {}) {
        ProbeOutcome outcome;
        try {
            FileInfo info = run_async(ctx, [&]() -> asio::awaitable<FileInfo> {
                std::string target = url;
                Headers copy = headers;
                SignIn who = sign_in;
                co_return co_await probe(*client, target, copy, who);
            }());
            outcome.size = info.size;
        } catch (const DownloadError& e) {
            outcome.error = e.error_string();
        }
        return outcome;
    }

    asio::io_context ctx;
    FixtureServer server;
    std::unique_ptr<HttpClient> client = make_client(ctx.get_executor(), "", Seconds(5.0));
};

struct CredentialCase {
    const char* name;
    Scheme scheme;
    SignIn sign_in;
    bool accepted;
};

class CredentialTest : public SignInTest, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(CredentialTest, TheProbeSignsInOrFailsAsALinkThatNeedsASignIn) {
    const CredentialCase& c = GetParam();
    server.add_file("/f.bin", 500, 1);
    server.require_sign_in("/f.bin",
                           SignInRule{.scheme = c.scheme, .user = "ann", .password = "s3:cr\"et"});

    const ProbeOutcome outcome = probe_url(server.url("/f.bin"), c.sign_in);

    if (c.accepted) {
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.size, 500);
        EXPECT_EQ(server.requests_for("/f.bin").back().status, 206);
    } else {
        EXPECT_EQ(outcome.error, kSignInRefused);
        EXPECT_EQ(server.requests_for("/f.bin").back().status, 401);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, CredentialTest,
    ::testing::Values(CredentialCase{"BasicRight", Scheme::basic,
                                     SignIn{.user = "ann", .password = "s3:cr\"et"}, true},
                      CredentialCase{"BasicWrongPassword", Scheme::basic,
                                     SignIn{.user = "ann", .password = "guess"}, false},
                      CredentialCase{"BasicNone", Scheme::basic, SignIn{}, false},
                      CredentialCase{"DigestRight", Scheme::digest,
                                     SignIn{.user = "ann", .password = "s3:cr\"et"}, true},
                      CredentialCase{"DigestWrongUser", Scheme::digest,
                                     SignIn{.user = "bob", .password = "s3:cr\"et"}, false},
                      CredentialCase{"DigestNone", Scheme::digest, SignIn{}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, DigestIsAnsweredWithTheHashNotThePassword) {
    server.add_file("/f.bin", 500, 1);
    server.require_sign_in(
        "/f.bin", SignInRule{.scheme = Scheme::digest, .user = "ann", .password = "pw-9x"});

    ASSERT_EQ(probe_url(server.url("/f.bin"), SignIn{.user = "ann", .password = "pw-9x"}).size,
              500);

    // First unsigned (curl learns the scheme from the challenge), then the Digest answer.
    const auto requests = server.requests_for("/f.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("Authorization"));
    const std::string answer = requests[1].header("Authorization").value_or("");
    EXPECT_EQ(answer.rfind("Digest ", 0), 0u) << answer;
    EXPECT_EQ(answer.find("pw-9x"), std::string::npos);
}

TEST_F(SignInTest, ARangedDownloadSignsInOnEveryConnection) {
    test::TempDir dir;
    constexpr std::int64_t kSize = 5'000'000;
    server.add_file("/big.bin", kSize, 3);
    server.require_sign_in("/big.bin",
                           SignInRule{.scheme = Scheme::digest, .user = "ann", .password = "pw"});
    JobOptions options;
    options.client = client.get();
    options.connections = 4;
    options.sign_in = SignIn{.user = "ann", .password = "pw"};
    options.expected_sha256 = test::content_sha256(kSize, 3);
    Job job(server.url("/big.bin"), dir.file("big.bin"), options);

    EXPECT_EQ(run_async(ctx, job.run()), dir.file("big.bin"));

    int pieces = 0;
    for (const auto& r : server.requests_for("/big.bin")) {
        pieces += r.status == 206 && r.range != "bytes=0-0";
    }
    EXPECT_GT(pieces, 1);
}

TEST_F(SignInTest, ADownloadRefusedItsSignInFailsAsALinkThatNeedsASignIn) {
    test::TempDir dir;
    server.add_file("/f.bin", 500, 1);
    server.require_sign_in("/f.bin",
                           SignInRule{.scheme = Scheme::basic, .user = "ann", .password = "pw"});
    JobOptions options;
    options.client = client.get();
    options.sign_in = SignIn{.user = "ann", .password = "nope"};
    Job job(server.url("/f.bin"), dir.file("f.bin"), options);

    try {
        run_async(ctx, job.run());
        FAIL() << "the download ran without a valid sign-in";
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.error_string(), kSignInRefused);
    }
}

// A redirect leads to `target` (a path of the second server) from the first server's "/start".
struct RedirectCase {
    const char* name;
    bool same_port;    // the target is on the first server
    const char* host;  // how the target's host is written
    bool credentials_follow;
};

class RedirectSignInTest : public SignInTest, public ::testing::WithParamInterface<RedirectCase> {
  protected:
    FixtureServer other;
};

TEST_P(RedirectSignInTest, CredentialsGoOnlyToTheHostAndPortTheyWereGivenFor) {
    const RedirectCase& c = GetParam();
    FixtureServer& target_server = c.same_port ? server : other;
    const std::string target =
        std::string("http://") + c.host + ":" + std::to_string(target_server.port()) + "/f.bin";
    server.add_redirect("/start", target);
    target_server.add_file("/f.bin", 500, 1);
    target_server.require_sign_in(
        "/f.bin", SignInRule{.scheme = Scheme::basic, .user = "ann", .password = "pw"});

    const ProbeOutcome outcome =
        probe_url(server.url("/start"), SignIn{.user = "ann", .password = "pw"});

    bool any_authorization = false;
    for (const auto& r : target_server.requests_for("/f.bin")) {
        any_authorization = any_authorization || r.header("Authorization").has_value();
    }
    EXPECT_EQ(any_authorization, c.credentials_follow);
    EXPECT_EQ(outcome.error, c.credentials_follow ? "" : std::string(kSignInRefused));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RedirectSignInTest,
    ::testing::Values(RedirectCase{"SameHostAndPort", true, "127.0.0.1", true},
                      RedirectCase{"SamePortOtherHostName", true, "localhost", false},
                      RedirectCase{"SameHostOtherPort", false, "127.0.0.1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInTest, AUsersOwnAuthorizationHeaderStaysWithTheFirstHostAndPort) {
    FixtureServer other;
    server.add_redirect("/start", other.url("/f.bin"));
    other.add_file("/f.bin", 500, 1);

    const ProbeOutcome outcome =
        probe_url(server.url("/start"), SignIn{}, Headers{{"Authorization", "Bearer t0ken"}});

    EXPECT_EQ(outcome.size, 500);
    EXPECT_EQ(server.requests_for("/start").at(0).header("Authorization"), "Bearer t0ken");
    EXPECT_FALSE(other.requests_for("/f.bin").at(0).header("Authorization"));
}

TEST_F(SignInTest, NetrcGivesTheCredentialsOfTheHostWhenTurnedOn) {
    test::TempDir home;
    server.add_file("/f.bin", 500, 1);
    server.require_sign_in("/f.bin",
                           SignInRule{.scheme = Scheme::digest, .user = "ann", .password = "pw"});
    const std::string entry = "machine 127.0.0.1 login ann password pw\n";
    test::write_text(home / ".netrc", entry);
    test::write_text(home / "other-netrc", entry);
    test::ScopedEnv env("HOME", home.path().string());

    EXPECT_EQ(probe_url(server.url("/f.bin"), SignIn{}).error, kSignInRefused) << "netrc is off";
    EXPECT_EQ(probe_url(server.url("/f.bin"), SignIn{.netrc = true}).size, 500);
    EXPECT_EQ(probe_url(server.url("/f.bin"),
                        SignIn{.netrc = true, .netrc_file = home.file("other-netrc")})
                  .size,
              500);
    // The download's own credentials come before the file's.
    EXPECT_EQ(
        probe_url(server.url("/f.bin"), SignIn{.user = "ann", .password = "no", .netrc = true})
            .error,
        kSignInRefused);
    test::write_text(home / ".netrc", "machine example.org login ann password pw\n");
    EXPECT_EQ(probe_url(server.url("/f.bin"), SignIn{.netrc = true}).error, kSignInRefused)
        << "an entry for another host";
}

}  // namespace
}  // namespace orvex
