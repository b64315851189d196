// The methods against a real Manager on a private folder, with downloads from the fixture server
// on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "core/rpc/gid.hpp"
#include "core/rpc/rpc_fault.hpp"
#include "core/rpc/service.hpp"
#include "core/rpc/status_fields.hpp"
#include "eventually.hpp"
#include "fake_system_clock.hpp"
#include "fixture_server.hpp"
#include "manager_sandbox.hpp"

namespace orvex::rpc {
namespace {

namespace fs = std::filesystem;
using test::eventually;

constexpr const char* kSecret = "s3cret";

class ServiceTest : public testing::Test {
  protected:
    void SetUp() override { open(); }
    void TearDown() override { close(); }

    void open() {
        manager = env.make();
        ServiceOptions options;
        options.secret = kSecret;
        options.download_root = env.downloads();
        options.version = "9.9.9";
        service = std::make_unique<Service>(*manager, options);
        service->on_notification([this](const std::string& text) {
            std::lock_guard guard(notes_mu);
            notes.push_back(nlohmann::json::parse(text));
        });
    }

    void close() {
        service.reset();
        if (manager) {
            manager->stop();
            manager.reset();
        }
    }

    // The answer to `method` with the token put first.
    nlohmann::json send(const std::string& method, nlohmann::json params = nlohmann::json::array(),
                        std::string token = std::string("token:") + kSecret) {
        params.insert(params.begin(), token);
        return send_raw({{"jsonrpc", "2.0"}, {"id", "t"}, {"method", method}, {"params", params}});
    }
    nlohmann::json send_raw(const nlohmann::json& request) {
        const Service::Reply reply = service->handle(request.dump());
        last_unauthorized = reply.unauthorized;
        last_shutdown = reply.shutdown;
        return nlohmann::json::parse(reply.text);
    }
    nlohmann::json result(const std::string& method,
                          nlohmann::json params = nlohmann::json::array()) {
        nlohmann::json answer = send(method, std::move(params));
        EXPECT_TRUE(answer.contains("result")) << method << ": " << answer.dump();
        return answer["result"];
    }
    std::string error(const std::string& method, nlohmann::json params = nlohmann::json::array()) {
        nlohmann::json answer = send(method, std::move(params));
        EXPECT_EQ(answer["error"]["code"], kFaultRefused) << method << ": " << answer.dump();
        return answer["error"]["message"].is_string()
                   ? answer["error"]["message"].get<std::string>()
                   : std::string();
    }

    std::string add_paused(const std::string& url,
                           nlohmann::json options = nlohmann::json::object()) {
        options["pause"] = "true";
        return result("aria2.addUri",
                      nlohmann::json::array({nlohmann::json::array({url}), options}))
            .get<std::string>();
    }

    std::vector<std::string> notes_for(const std::string& gid) {
        std::lock_guard guard(notes_mu);
        std::vector<std::string> methods;
        for (const nlohmann::json& note : notes) {
            if (note["params"][0]["gid"] == gid) {
                methods.push_back(note["method"]);
            }
        }
        return methods;
    }

    std::string status_of(const std::string& gid) {
        return result("aria2.tellStatus", {gid, {"status"}})["status"];
    }

    std::shared_ptr<test::FakeSystemClock> clock = std::make_shared<test::FakeSystemClock>();
    test::ManagerSandbox env{clock};
    test::FixtureServer server;
    std::unique_ptr<Manager> manager;
    std::unique_ptr<Service> service;
    bool last_unauthorized = false;
    bool last_shutdown = false;
    std::mutex notes_mu;
    std::vector<nlohmann::json> notes;
};

TEST_F(ServiceTest, TokensAndMalformedRequests) {
    nlohmann::json answer = send("aria2.tellActive", nlohmann::json::array(), "token:wrong");
    EXPECT_EQ(answer["error"]["code"], kFaultRefused);
    EXPECT_EQ(answer["error"]["message"], "Unauthorized");
    EXPECT_EQ(answer["id"], "t");
    EXPECT_TRUE(last_unauthorized);
    answer = send_raw({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "aria2.getVersion"}});
    EXPECT_EQ(answer["error"]["message"], "Unauthorized");
    answer = send_raw(
        {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "aria2.getVersion"}, {"params", {kSecret}}});
    EXPECT_EQ(answer["error"]["message"], "Unauthorized");

    // Lists of names need no token, as with aria2.
    answer = send_raw({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "system.listMethods"}});
    EXPECT_FALSE(last_unauthorized);
    EXPECT_NE(std::find(answer["result"].begin(), answer["result"].end(), "aria2.addUri"),
              answer["result"].end());
    answer = send_raw({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "system.listNotifications"}});
    EXPECT_NE(std::find(answer["result"].begin(), answer["result"].end(), "aria2.onDownloadStop"),
              answer["result"].end());

    EXPECT_EQ(nlohmann::json::parse(service->handle("{\"method\":").text)["error"]["code"],
              kFaultParse);
    EXPECT_EQ(nlohmann::json::parse(service->handle("[]").text)["error"]["code"],
              kFaultInvalidRequest);
    EXPECT_EQ(send("aria2.noSuchThing")["error"]["message"], "No such method: aria2.noSuchThing");
    EXPECT_EQ(result("aria2.getVersion")["version"], "9.9.9");  // still serving

    // A batch answers each request in order, a bad one among them too.
    const Service::Reply batch = service->handle(
        R"([{"jsonrpc":"2.0","id":1,"method":"aria2.getGlobalStat","params":["token:s3cret"]},
            {"jsonrpc":"2.0","id":2,"method":"aria2.getGlobalStat","params":["token:nope"]},
            {"jsonrpc":"2.0","id":3}])");
    const nlohmann::json answers = nlohmann::json::parse(batch.text);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0]["result"]["numActive"], "0");
    EXPECT_EQ(answers[1]["error"]["message"], "Unauthorized");
    EXPECT_EQ(answers[2]["error"]["code"], kFaultInvalidRequest);
    EXPECT_TRUE(batch.unauthorized);

    // A GET query reaches the same methods: params is base64 of ["token:s3cret"].
    const nlohmann::json got = nlohmann::json::parse(
        service->handle_query("method=aria2.getVersion&id=g&params=WyJ0b2tlbjpzM2NyZXQiXQ==").text);
    EXPECT_EQ(got["id"], "g");
    EXPECT_EQ(got["result"]["version"], "9.9.9");
}

TEST_F(ServiceTest, AddUriTakesItsOptionsAndKeepsWritesInsideTheDownloadFolder) {
    const std::string digest(64, 'b');
    const std::string gid = add_paused("http://127.0.0.1:1/file.iso",
                                       {{"dir", "isos"},
                                        {"out", "../../escape.iso"},
                                        {"header", {"Cookie: k=v", "Referer: http://site/"}},
                                        {"split", "4"},
                                        {"max-connection-per-server", "6"},
                                        {"checksum", "sha-256=" + digest}});
    EXPECT_TRUE(is_gid(gid));
    const nlohmann::json status = result("aria2.tellStatus", {gid});
    EXPECT_EQ(status["status"], "paused");
    EXPECT_EQ(status["dir"], (fs::canonical(env.downloads()) / "isos").string());
    const nlohmann::json options = result("aria2.getOption", {gid});
    EXPECT_EQ(options["split"], "4");
    EXPECT_EQ(options["checksum"], "sha-256=" + digest);
    EXPECT_EQ(options["header"], nlohmann::json::array({"Cookie: k=v", "Referer: http://site/"}));
    // The name loses its folder parts: it cannot climb out.
    const std::string out = options["out"];
    EXPECT_EQ(out.find('/'), std::string::npos) << out;
    EXPECT_EQ(result("aria2.getFiles", {gid})[0]["path"],
              (fs::canonical(env.downloads()) / "isos" / out).string());

    // Without dir the download goes to the global dir.
    const std::string plain = add_paused("http://127.0.0.1:1/b.bin");
    EXPECT_EQ(result("aria2.tellStatus", {plain, {"dir"}})["dir"], env.downloads().string());

    struct Refused {
        nlohmann::json uris;
        nlohmann::json options;
    };
    const std::vector<Refused> refused = {
        {{"http://h/a"}, {{"dir", "/etc"}}},
        {{"http://h/a"}, {{"dir", "../.."}}},
        {{"http://h/a"}, {{"split", "0"}}},
        {{"http://h/a"}, {{"checksum", "md5=abc"}}},
        {{"http://h/a"}, {{"header", "Bad\r\nInjected: x"}}},
        {{"file:///etc/passwd"}, nlohmann::json::object()},
        {nlohmann::json::array(), nlohmann::json::object()},
        {"http://h/a", nlohmann::json::object()},
        {{"http://h/a"}, "dir=/etc"},
    };
    const std::size_t before = manager->snapshot().size();
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.uris.dump() + " " + r.options.dump());
        error("aria2.addUri", nlohmann::json::array({r.uris, r.options}));
    }
    EXPECT_EQ(manager->snapshot().size(), before);
    EXPECT_NE(error("aria2.addTorrent", {"AAAA"}).find("not supported"), std::string::npos);
}

TEST_F(ServiceTest, RunsPausesAndCompletesWithNotifications) {
    const std::int64_t size = 3 * kPieceLength + 77;
    test::FileOptions slow;
    slow.bytes_per_second = 400'000;
    server.add_file("/slow.bin", size, 11, slow);
    server.add_file("/fast.bin", size, 12);
    manager->start();

    const std::string gid = result(
        "aria2.addUri", nlohmann::json::array({nlohmann::json::array({server.url("/slow.bin")}),
                                               {{"header", "X-Probe: yes"}, {"split", "2"}}}));
    ASSERT_TRUE(eventually([&] { return status_of(gid) == "active"; }));
    ASSERT_TRUE(eventually([&] { return !server.requests_for("/slow.bin").empty(); }));
    EXPECT_EQ(server.requests_for("/slow.bin").front().header("X-Probe"), "yes");
    const nlohmann::json active = result(
        "aria2.tellActive", nlohmann::json::array({nlohmann::json::array({"gid", "status"})}));
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0], (nlohmann::json{{"gid", gid}, {"status", "active"}}));

    EXPECT_EQ(result("aria2.pause", {gid}), gid);
    ASSERT_TRUE(eventually([&] { return status_of(gid) == "paused"; }));
    EXPECT_NE(error("aria2.pause", {gid}).find("cannot be paused"), std::string::npos);
    EXPECT_EQ(result("aria2.unpause", {gid}), gid);
    EXPECT_NE(error("aria2.unpause", {gid}).find("cannot be unpaused"), std::string::npos);
    EXPECT_EQ(result("aria2.remove", {gid}), gid);
    ASSERT_TRUE(eventually([&] { return status_of(gid) == "removed"; }));
    EXPECT_EQ(result("aria2.tellStopped", {0, 10, {"gid", "status"}}),
              nlohmann::json::array({{{"gid", gid}, {"status", "removed"}}}));

    // The new item may get the removed one's id; the moment it is added keeps its gid apart.
    clock->advance(std::chrono::seconds(1));
    const std::string fast = result(
        "aria2.addUri", nlohmann::json::array({nlohmann::json::array({server.url("/fast.bin")})}));
    ASSERT_NE(fast, gid);
    ASSERT_TRUE(eventually([&] { return status_of(fast) == "complete"; }));
    const nlohmann::json done = result("aria2.tellStatus", {fast});
    EXPECT_EQ(done["completedLength"], std::to_string(size));
    EXPECT_EQ(done["numPieces"], "4");
    EXPECT_EQ(done["bitfield"], "f0");
    EXPECT_EQ(test::content_sha256(size, 12),
              test::sha256_hex(test::read_text(done["files"][0]["path"].get<std::string>())));

    EXPECT_TRUE(eventually([&] {
        return notes_for(fast) ==
               std::vector<std::string>{"aria2.onDownloadStart", "aria2.onDownloadComplete"};
    }));
    const std::vector<std::string> slow_notes = notes_for(gid);
    EXPECT_EQ(slow_notes.front(), "aria2.onDownloadStart");
    EXPECT_NE(std::find(slow_notes.begin(), slow_notes.end(), "aria2.onDownloadPause"),
              slow_notes.end());
    EXPECT_EQ(slow_notes.back(), "aria2.onDownloadStop");

    // Results leave the list; the finished file stays on disk.
    const nlohmann::json stopped = result("aria2.tellStopped", {0, 10, {"gid"}});
    EXPECT_EQ(stopped.size(), 2u);
    EXPECT_EQ(result("aria2.removeDownloadResult", {fast}), "OK");
    EXPECT_TRUE(fs::exists(done["files"][0]["path"].get<std::string>()));
    EXPECT_TRUE(manager->snapshot().empty());
    EXPECT_EQ(result("aria2.getGlobalStat")["numStopped"], "1");
    EXPECT_EQ(result("aria2.purgeDownloadResult"), "OK");
    EXPECT_EQ(result("aria2.tellStopped", {0, 10}), nlohmann::json::array());
    EXPECT_NE(error("aria2.tellStatus", {gid}).find("is not found"), std::string::npos);
}

TEST_F(ServiceTest, WaitingListPagesKeysAndPositions) {
    std::vector<std::string> gids;
    for (int i = 0; i < 5; ++i) {
        gids.push_back(add_paused("http://127.0.0.1:1/f" + std::to_string(i)));
    }
    auto waiting = [&](nlohmann::json params) {
        std::vector<std::string> out;
        for (const nlohmann::json& entry : result("aria2.tellWaiting", std::move(params))) {
            out.push_back(entry["gid"]);
        }
        return out;
    };
    EXPECT_EQ(waiting({1, 2, {"gid"}}), (std::vector<std::string>{gids[1], gids[2]}));
    EXPECT_EQ(waiting({3, 100}), (std::vector<std::string>{gids[3], gids[4]}));
    EXPECT_EQ(waiting({10, 2}), std::vector<std::string>{});
    EXPECT_EQ(waiting({-1, 2}), (std::vector<std::string>{gids[4], gids[3]}));
    const nlohmann::json only_keys = result("aria2.tellWaiting", {0, 1, {"status", "totalLength"}});
    EXPECT_EQ(only_keys, nlohmann::json::array({{{"status", "paused"}, {"totalLength", "0"}}}));
    error("aria2.tellWaiting", {"0", 2});

    EXPECT_EQ(result("aria2.changePosition", {gids[4], 0, "POS_SET"}), 0);
    EXPECT_EQ(result("aria2.changePosition", {gids[0], -1, "POS_CUR"}), 0);
    EXPECT_EQ(result("aria2.changePosition", {gids[1], 0, "POS_END"}), 4);
    EXPECT_EQ(waiting({0, 10}),
              (std::vector<std::string>{gids[0], gids[4], gids[2], gids[3], gids[1]}));
    error("aria2.changePosition", {gids[1], 0, "POS_ELSEWHERE"});

    // The list and its handles survive a restart.
    close();
    open();
    EXPECT_EQ(waiting({0, 10}),
              (std::vector<std::string>{gids[0], gids[4], gids[2], gids[3], gids[1]}));
    EXPECT_EQ(result("aria2.pauseAll"), "OK");
    EXPECT_EQ(result("aria2.unpauseAll"), "OK");
    EXPECT_EQ(result("aria2.tellStatus", {gids[2], {"status"}})["status"], "waiting");
}

TEST_F(ServiceTest, GlobalAndPerDownloadOptions) {
    EXPECT_EQ(result("aria2.changeGlobalOption", {{{"max-overall-download-limit", "500K"},
                                                   {"max-concurrent-downloads", "7"},
                                                   {"dir", "sorted"},
                                                   {"no-such-option", "x"}}}),
              "OK");
    EXPECT_EQ(manager->setting("speed_limit_kbps"), 500);
    EXPECT_EQ(manager->limiter_rate(), 500 * 1024);
    EXPECT_EQ(manager->setting("max_concurrent"), 7);
    const nlohmann::json global = result("aria2.getGlobalOption");
    EXPECT_EQ(global["max-overall-download-limit"], std::to_string(500 * 1024));
    EXPECT_EQ(global["max-concurrent-downloads"], "7");
    EXPECT_EQ(global["dir"], (fs::canonical(env.downloads()) / "sorted").string());

    for (const nlohmann::json& bad :
         {nlohmann::json{{"max-concurrent-downloads", "0"}},
          nlohmann::json{{"max-overall-download-limit", "fast"}}, nlohmann::json{{"dir", "/"}}}) {
        SCOPED_TRACE(bad.dump());
        error("aria2.changeGlobalOption", {bad});
    }
    EXPECT_EQ(manager->setting("max_concurrent"), 7);

    const std::string gid = add_paused("http://127.0.0.1:1/c");
    EXPECT_EQ(result("aria2.changeOption", {gid, {{"max-connection-per-server", "3"}}}), "OK");
    EXPECT_EQ(result("aria2.getOption", {gid})["max-connection-per-server"], "3");
    error("aria2.changeOption", {gid, {{"split", "99"}}});
    error("aria2.getOption", {"0000000000000000"});
    error("aria2.getOption", {"not-a-gid"});
}

TEST_F(ServiceTest, PerDownloadLimitAndConnectionsMapOntoTheItem) {
    const std::string gid = add_paused("http://127.0.0.1:1/d", {{"max-download-limit", "300K"}});
    const auto item_of = [&] {
        const std::vector<Item> items = manager->snapshot();
        return items.back();
    };
    EXPECT_EQ(speed_limit_of(item_of()), 300 * 1024);
    EXPECT_EQ(result("aria2.getOption", {gid})["max-download-limit"], std::to_string(300 * 1024));

    // aria2's units: bytes, K and M; split and max-connection-per-server both set the
    // connections, the smaller winning; 0 lifts the limit.
    struct Change {
        nlohmann::json options;
        std::int64_t limit;
        int connections;
    };
    const std::vector<Change> changes = {
        {{{"max-download-limit", "2M"}}, 2 * 1048576, 8},
        {{{"max-download-limit", 123456}, {"split", "5"}}, 123456, 5},
        {{{"max-connection-per-server", "12"}, {"split", "16"}}, 123456, 12},
        {{{"max-download-limit", "0"}}, 0, 12},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.options.dump());
        EXPECT_EQ(result("aria2.changeOption", {gid, c.options}), "OK");
        EXPECT_EQ(speed_limit_of(item_of()), c.limit);
        EXPECT_EQ(item_of().connections, c.connections);
        const nlohmann::json options = result("aria2.getOption", {gid});
        EXPECT_EQ(options["max-download-limit"], std::to_string(c.limit));
        EXPECT_EQ(options["split"], std::to_string(c.connections));
    }
    EXPECT_FALSE(item_of().extra->contains("speed_limit"));

    for (const nlohmann::json& bad : {nlohmann::json{{"max-download-limit", "fast"}},
                                      nlohmann::json{{"max-download-limit", "-1"}},
                                      nlohmann::json{{"max-download-limit", "2000000M"}}}) {
        SCOPED_TRACE(bad.dump());
        error("aria2.changeOption", {gid, bad});
        error("aria2.addUri", nlohmann::json::array({{"http://127.0.0.1:1/e"}, bad}));
    }
    EXPECT_EQ(speed_limit_of(item_of()), 0);
    EXPECT_EQ(manager->snapshot().size(), 1u);
}

TEST_F(ServiceTest, MulticallSessionAndShutdown) {
    const std::string gid = add_paused("http://127.0.0.1:1/m");
    const nlohmann::json answer =
        send_raw({{"jsonrpc", "2.0"},
                  {"id", 9},
                  {"method", "system.multicall"},
                  {"params",
                   {{{{"methodName", "aria2.tellStatus"},
                      {"params", {std::string("token:") + kSecret, gid, {"status"}}}},
                     {{"methodName", "aria2.getVersion"}, {"params", {"token:bad"}}},
                     {{"methodName", "system.multicall"}, {"params", nlohmann::json::array()}},
                     {{"methodName", "aria2.getUris"},
                      {"params", {std::string("token:") + kSecret, gid}}}}}}});
    const nlohmann::json& results = answer["result"];
    ASSERT_EQ(results.size(), 4u) << answer.dump();
    EXPECT_EQ(results[0], nlohmann::json::array({{{"status", "paused"}}}));
    EXPECT_EQ(results[1]["message"], "Unauthorized");
    EXPECT_EQ(results[2]["code"], kFaultRefused);
    EXPECT_EQ(results[3][0][0]["uri"], "http://127.0.0.1:1/m");
    EXPECT_TRUE(last_unauthorized);

    const std::string session = result("aria2.getSessionInfo")["sessionId"];
    EXPECT_EQ(session.size(), 40u);
    EXPECT_EQ(result("aria2.saveSession"), "OK");
    EXPECT_FALSE(last_shutdown);
    for (const char* method : {"aria2.shutdown", "aria2.forceShutdown"}) {
        EXPECT_EQ(result(method), "OK");
        EXPECT_TRUE(last_shutdown) << method;
        result("aria2.getVersion");
        EXPECT_FALSE(last_shutdown);
    }
}

TEST_F(ServiceTest, DownloadsAddedElsewhereAreSeenAndNotified) {
    AddOptions paused;
    paused.start = false;
    const Item item = manager->add("http://127.0.0.1:1/window", paused);
    const std::string gid = gid_for(item);
    EXPECT_EQ(status_of(gid), "paused");
    manager->remove(item.id);
    EXPECT_EQ(status_of(gid), "removed");
    EXPECT_EQ(notes_for(gid), std::vector<std::string>{"aria2.onDownloadStop"});
    EXPECT_EQ(result("aria2.removeDownloadResult", {gid}), "OK");
    error("aria2.removeDownloadResult", {gid});
}

}  // namespace
}  // namespace orvex::rpc
