// The update check against a local HTTPS feed whose certificate is trusted through the CA option.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/updater/updater.hpp"
#include "core/engine/http_failure.hpp"
#include "core/program/identity.hpp"
#include "fixture_server.hpp"
#include "temp_dir.hpp"
#include "tls_front.hpp"

namespace orvex::updater {
namespace {

const std::string kDigest(64, 'a');

class UpdateCheck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        server_ = new test::FixtureServer;
        front_ = new test::TlsFront(folder_->path(), server_->port());
    }
    static void TearDownTestSuite() {
        delete front_;
        delete server_;
        delete folder_;
    }

    // Serves `body` as the feed at a fresh path and returns its HTTPS address.
    std::string feed(const std::string& body) {
        const std::string path = "/api/feed" + std::to_string(++feeds_) + ".json";
        server_->add_text(path, body, "application/json");
        return front_->url(path);
    }

    static std::string ca() { return front_->ca_file(); }

    static test::TempDir* folder_;
    static test::FixtureServer* server_;
    static test::TlsFront* front_;
    static int feeds_;
};

test::TempDir* UpdateCheck::folder_ = nullptr;
test::FixtureServer* UpdateCheck::server_ = nullptr;
test::TlsFront* UpdateCheck::front_ = nullptr;
int UpdateCheck::feeds_ = 0;

std::string feed_json(const std::string& version, const std::string& url,
                      const std::string& sha256) {
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "sha256": ")" + sha256 +
           R"(", "notes": "ignored"})";
}

TEST_F(UpdateCheck, NewerVersionWithSafeInstallerIsReturned) {
    const std::string upper(64, 'F');
    const auto info = check(feed(feed_json("v1.0.2", "https://h/pkg.deb", upper)), ca());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, "v1.0.2");
    EXPECT_EQ(info->url, "https://h/pkg.deb");
    EXPECT_EQ(info->sha256, upper);
}

TEST_F(UpdateCheck, SameOrOlderVersionIsAbsentWhateverTheInstaller) {
    // The older ones are written out; the test stays true while this version is 1.0.1 or later.
    const std::string same(program::kVersion);
    for (const std::string& version :
         {same, std::string("1.0.0"), std::string("1.0.2-beta"), std::string("0.9.99")}) {
        EXPECT_EQ(check(feed(feed_json(version, "http://h/x.deb", "short")), ca()), std::nullopt)
            << version;
    }
    EXPECT_EQ(check(feed(R"({"version": ")" + same + R"("})"), ca()), std::nullopt);
}

TEST_F(UpdateCheck, NewerVersionWithoutSafeInstallerFails) {
    const std::string cases[] = {
        feed_json("1.0.2", "http://h/x.deb", kDigest),
        feed_json("1.0.2", "HTTPS://h/x.deb", kDigest),
        feed_json("1.0.2", "https://h/x.deb", std::string(63, 'a')),
        feed_json("1.0.2", "https://h/x.deb", std::string(65, 'a')),
        R"({"version": "1.10", "url": "https://h/x.deb"})",
        R"({"version": "1.10", "sha256": ")" + kDigest + R"("})",
        R"({"version": "1.10", "url": 5, "sha256": ")" + kDigest + R"("})",
    };
    for (const std::string& body : cases) {
        try {
            check(feed(body), ca());
            ADD_FAILURE() << "accepted " << body;
        } catch (const UpdateError& e) {
            EXPECT_STREQ(e.what(), "update info is missing a https url or sha256") << body;
        }
    }
}

TEST_F(UpdateCheck, FeedWithoutVersionFails) {
    for (const char* body :
         {R"({"url": "https://h/x.deb"})", R"(["1.0.2"])", R"({"version": 2})"}) {
        EXPECT_THROW(check(feed(body), ca()), UpdateError) << body;
    }
}

TEST_F(UpdateCheck, BadAnswersFailWithTheirKind) {
    try {
        check(feed("<html>not json</html>"), ca());
        ADD_FAILURE() << "a page was taken for a feed";
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.kind(), HttpFailureKind::decoding);
    }
    try {
        check(front_->url("/api/missing.json"), ca());
        ADD_FAILURE() << "a 404 was taken for a feed";
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.kind(), HttpFailureKind::status);
        EXPECT_EQ(f.status(), 404);
    }
}

TEST_F(UpdateCheck, CertificateIsVerified) {
    const std::string url = feed(feed_json("1.0.2", "https://h/x.deb", kDigest));
    try {
        check(url);  // the system's CAs do not know the test CA
        ADD_FAILURE() << "an unknown certificate was trusted";
    } catch (const HttpFailure& f) {
        EXPECT_EQ(f.kind(), HttpFailureKind::tls);
    }
}

TEST_F(UpdateCheck, OnlyHttpsAtEveryHop) {
    const std::string body = feed_json("1.0.2", "https://h/x.deb", kDigest);
    server_->add_text("/secure.json", body, "application/json");
    server_->add_redirect("/moved.json", front_->url("/secure.json"));
    server_->add_text("/plain.json", body, "application/json");
    server_->add_redirect("/to-plain.json", server_->url("/plain.json"));

    // A redirect to https is followed.
    EXPECT_TRUE(check(front_->url("/moved.json"), ca()).has_value());
    for (const std::string& url : {server_->url("/plain.json"), front_->url("/to-plain.json")}) {
        try {
            check(url, ca());
            ADD_FAILURE() << "followed plain http: " << url;
        } catch (const HttpFailure& f) {
            EXPECT_EQ(f.kind(), HttpFailureKind::unsupported_protocol) << url;
        }
    }
    EXPECT_TRUE(server_->requests_for("/plain.json").empty());
}

}  // namespace
}  // namespace orvex::updater
