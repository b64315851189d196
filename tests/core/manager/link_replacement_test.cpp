// update_url against real HTTP servers on 127.0.0.1: what reaches the new link's server, and
// what the rewrite of the resume metadata does with files planted beside the download.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine/resume_meta.hpp"
#include "fixture_server.hpp"
#include "manager_env.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::find_item;
using test::FixtureServer;
using test::ManagerEnv;

constexpr std::int64_t kSize = 1'500'000;

class LinkReplacementTest : public testing::Test {
  protected:
    void SetUp() override {
        manager = env.make();
        manager->start();
    }
    void TearDown() override { manager->stop(); }

    // A paused item of `url` with the site headers of the page it came from.
    Item add_paused(const std::string& url, const std::string& name) {
        AddOptions o;
        o.filename = name;
        o.start = false;
        o.connections = 2;
        o.headers = {
            {"Cookie", "sid=old-site"}, {"Referer", "http://old-site/page"}, {"X-Kept", "1"}};
        return manager->add(url, o);
    }

    // A part file and a metadata file for `item`, a third of the file in place.
    void write_partial(const Item& item) {
        test::write_text(item.path + ".orvexpart", std::string(kSize, '\0'));
        ResumeState state;
        state.url = item.url;
        state.final_url = item.url;
        state.size = kSize;
        state.chunks = {Chunk{0, kSize - 1, 0}};
        write_meta_file(item.path + ".orvexmeta", state);
    }

    bool completes(std::int64_t id) {
        return eventually([&] { return find_item(*manager, id)->status == Status::completed; },
                          std::chrono::seconds(30));
    }

    ManagerEnv env;
    FixtureServer server;
    std::unique_ptr<Manager> manager;
};

TEST_F(LinkReplacementTest, AnotherSiteGetsNoCookieOrRefererUnlessAskedTo) {
    FixtureServer other;
    struct Case {
        std::string name;
        std::string new_link;
        bool keep;
        bool site_headers_sent;
    };
    const std::string localhost = "http://localhost:" + std::to_string(server.port());
    const Case cases[] = {
        {"same-site.bin", server.url("/same-site.bin"), false, true},
        {"other-port.bin", other.url("/other-port.bin"), false, false},
        {"other-host.bin", localhost + "/other-host.bin", false, false},
        {"kept.bin", other.url("/kept.bin"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.add_file("/" + c.name, kSize, 3);
        other.add_file("/" + c.name, kSize, 3);
        const Item item = add_paused(server.url("/old-" + c.name), c.name);

        manager->update_url(item.id, c.new_link, c.keep);
        ASSERT_TRUE(completes(item.id));

        std::vector<test::RequestRecord> requests = server.requests_for("/" + c.name);
        for (const auto& r : other.requests_for("/" + c.name)) {
            requests.push_back(r);
        }
        ASSERT_GE(requests.size(), 2u);  // the probe and the download
        for (const auto& r : requests) {
            EXPECT_EQ(r.header("Cookie").has_value(), c.site_headers_sent) << r.target;
            EXPECT_EQ(r.header("Referer").has_value(), c.site_headers_sent) << r.target;
            EXPECT_EQ(r.header("X-Kept"), "1") << r.target;
        }
        const nlohmann::json stored = find_item(*manager, item.id)->extra["headers"];
        EXPECT_EQ(stored.contains("Cookie"), c.site_headers_sent);
        EXPECT_EQ(stored.contains("Referer"), c.site_headers_sent);
        EXPECT_EQ(stored.value("X-Kept", ""), "1");
    }
}

class PlantedLinkTest : public LinkReplacementTest,
                        public testing::WithParamInterface<const char*> {};

TEST_P(PlantedLinkTest, IsNotWrittenThrough) {
    server.add_file("/old.bin", kSize, 4);
    server.add_file("/new.bin", kSize, 4);
    Item item = add_paused(server.url("/old.bin"), "planted.bin");
    write_partial(item);
    const std::string planted = item.path + GetParam();
    const fs::path victim = env.root() / "victim.json";
    test::write_text(victim, "{\"url\": \"mine\"}");
    fs::remove(planted);
    fs::create_symlink(victim, planted);

    manager->update_url(item.id, server.url("/new.bin"));

    EXPECT_EQ(test::read_text(victim), "{\"url\": \"mine\"}");
    ASSERT_TRUE(completes(item.id));
    EXPECT_EQ(test::sha256_hex(test::read_text(item.path)), test::content_sha256(kSize, 4));
    EXPECT_EQ(test::read_text(victim), "{\"url\": \"mine\"}");
}

INSTANTIATE_TEST_SUITE_P(AtTheMetadataAndItsCopy, PlantedLinkTest,
                         testing::Values(".orvexmeta", ".orvexmeta.tmp"));

TEST_F(LinkReplacementTest, ValidatorsThatAreNotUtf8KeepTheirBytes) {
    const std::string etag = "\"\xff\xfe-v2\"";
    test::FileOptions o;
    o.etag = etag;
    o.bytes_per_second = 100'000;  // the next run must not finish before the file is read
    server.add_file("/old.bin", kSize, 5);
    server.add_file("/new.bin", kSize, 5, o);
    const Item item = add_paused(server.url("/old.bin"), "etag.bin");
    write_partial(item);

    manager->update_url(item.id, server.url("/new.bin"));

    const std::optional<ResumeState> state =
        read_meta_file(item.path + ".orvexmeta", server.url("/new.bin"), item.path + ".orvexpart");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->etag, etag);
    EXPECT_EQ(state->chunks.size(), 1u);
}

}  // namespace
}  // namespace orvex
