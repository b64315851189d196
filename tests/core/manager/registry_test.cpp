#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "core/db/database.hpp"
#include "core/log/log_capture.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/credentials.hpp"
#include "manager_env.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ManagerEnv;
using namespace std::chrono_literals;

struct Event {
    ListenerEvent kind;
    Item item;
};

class RegistryTest : public testing::Test {
  protected:
    void SetUp() override {
        manager = env.make();
        manager->on([this](ListenerEvent kind, const Item& item) {
            events.push_back({kind, item});
        });
    }

    AddOptions named(const std::string& name, bool start = true) {
        AddOptions o;
        o.filename = name;
        o.start = start;
        return o;
    }

    // Puts an item into a status the registry cannot reach on its own (no engine running).
    void force_status(std::int64_t id, const std::string& status, const std::string& error = "") {
        manager.reset();
        {
            Database db(env.db_path());
            std::lock_guard guard(db.lock());
            db.prepare("UPDATE downloads SET status = ?, error = ? WHERE id = ?")
                .bind_all(status, error, id)
                .run();
        }
        events.clear();
        SetUp();
    }

    // Sets the stored path, as a finished video run does.
    void force_path(std::int64_t id, const std::string& path) {
        manager.reset();
        {
            Database db(env.db_path());
            std::lock_guard guard(db.lock());
            db.prepare("UPDATE downloads SET path = ? WHERE id = ?").bind_all(path, id).run();
        }
        events.clear();
        SetUp();
    }

    void touch(const fs::path& p, const std::string& content = "x") {
        std::ofstream(p, std::ios::binary) << content;
    }

    ManagerEnv env;
    std::unique_ptr<Manager> manager;
    std::vector<Event> events;
};

TEST_F(RegistryTest, AddFillsTheItemStoresItAndEmitsAdded) {
    env.clock().set_now(1'700'000'123.5);
    const Item a = manager->add("http://h/a.zip");
    EXPECT_GT(a.id, 0);
    EXPECT_EQ(a.filename, "download");
    EXPECT_EQ(a.category, "other");
    EXPECT_EQ(a.path, (env.downloads() / "download").string());
    EXPECT_EQ(a.dest_dir, env.downloads().string());
    EXPECT_EQ(a.status, Status::queued);
    EXPECT_EQ(a.queue_order, 1);
    EXPECT_EQ(a.connections, 8);
    EXPECT_DOUBLE_EQ(a.added_at, 1'700'000'123.5);
    EXPECT_TRUE(a.extra->is_object() && a.extra->empty());

    const Item b = manager->add("http://h/b", named("song.mp3", false));
    EXPECT_EQ(b.status, Status::paused);
    EXPECT_EQ(b.category, "audio");
    EXPECT_EQ(b.queue_order, 2);

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ListenerEvent::added);
    EXPECT_EQ(events[0].item.id, a.id);
    EXPECT_EQ(events[1].item.filename, "song.mp3");

    // The rows come back the same after a restart.
    manager.reset();
    Manager again(env.db_path(), env.options());
    const auto items = again.snapshot();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].url, "http://h/a.zip");
    EXPECT_EQ(items[1].status, Status::paused);
    EXPECT_EQ(items[1].path, b.path);
    EXPECT_DOUBLE_EQ(items[0].added_at, 1'700'000'123.5);
}

TEST_F(RegistryTest, ConnectionsComeFromTheSettingAndAreClamped) {
    manager->set_setting("connections", 5);
    struct Case {
        std::optional<int> given;
        int stored;
    };
    const Case cases[] = {{std::nullopt, 5}, {0, 5}, {40, 32}, {-3, 1}, {12, 12}};
    int n = 0;
    for (const Case& c : cases) {
        AddOptions o;
        o.connections = c.given;
        o.allow_duplicate = true;
        EXPECT_EQ(manager->add("http://h/" + std::to_string(n++), o).connections, c.stored);
    }
}

TEST_F(RegistryTest, TargetDirFollowsTheCategorySettings) {
    manager->set_setting("default_dir", "/main");
    manager->set_setting("use_category_dirs", true);
    manager->set_setting("dirs", {{"video", "/v"}, {"audio", ""}});
    EXPECT_EQ(manager->target_dir("video"), "/v");
    EXPECT_EQ(manager->target_dir("audio"), "/main");
    EXPECT_EQ(manager->target_dir("images"), "/main");
    manager->set_setting("use_category_dirs", false);
    EXPECT_EQ(manager->target_dir("video"), "/main");
}

TEST_F(RegistryTest, DuplicateLinksAreRefusedUnlessFailedOrGoneFromDisk) {
    const Item first = manager->add("http://h/file.bin", named("file.bin"));
    try {
        manager->add("http://h/file.bin");
        FAIL() << "no DuplicateError";
    } catch (const DuplicateError& e) {
        EXPECT_EQ(e.existing_id, first.id);
        EXPECT_STREQ(e.what(), "duplicate");
    }
    EXPECT_EQ(manager->snapshot().size(), 1u);
    // Letter case matters; video downloads and allow_duplicate skip the test.
    EXPECT_NO_THROW(manager->add("http://h/FILE.bin"));
    AddOptions video;
    video.kind = ItemKind::video;
    EXPECT_NO_THROW(manager->add("http://h/file.bin", video));
    AddOptions again;
    again.allow_duplicate = true;
    EXPECT_NO_THROW(manager->add("http://h/file.bin", again));

    EXPECT_EQ(manager->find_duplicate("http://h/file.bin")->id, first.id);
    manager->pause(first.id);
    EXPECT_EQ(manager->find_duplicate("http://h/file.bin")->id, first.id);
}

TEST_F(RegistryTest, DuplicateTestByStatus) {
    const Item item = manager->add("http://h/x", named("x.bin"));
    const std::int64_t id = item.id;
    force_status(id, "error", "link:HTTP 404");
    EXPECT_FALSE(manager->find_duplicate("http://h/x").has_value());

    force_status(id, "completed");
    EXPECT_FALSE(manager->find_duplicate("http://h/x").has_value());  // no file on disk
    touch(item.path);
    EXPECT_EQ(manager->find_duplicate("http://h/x")->id, id);
    EXPECT_THROW(manager->add("http://h/x"), DuplicateError);
}

TEST_F(RegistryTest, PathsOfUnfinishedDownloadsAndFilesOnDiskAreNotReused) {
    const Item a = manager->add("http://h/1", named("report.pdf"));
    const Item b = manager->add("http://h/2", named("report.pdf"));
    EXPECT_EQ(a.path, (env.downloads() / "report.pdf").string());
    EXPECT_EQ(b.path, (env.downloads() / "report (1).pdf").string());
    EXPECT_EQ(b.filename, "report (1).pdf");
    EXPECT_EQ(b.category, "documents");

    touch(env.downloads() / "photo.png");
    EXPECT_EQ(manager->add("http://h/3", named("photo.png")).filename, "photo (1).png");

    // A part file on disk reserves its name too.
    touch(env.downloads() / "movie.mkv.orvexpart");
    EXPECT_EQ(manager->add("http://h/4", named("movie.mkv")).filename, "movie (1).mkv");

    // A completed item's path counts only while its file exists.
    force_status(a.id, "completed");
    EXPECT_EQ(manager->add("http://h/5", named("report.pdf")).filename, "report.pdf");
}

TEST_F(RegistryTest, EachFieldIsStoredInItsOwnColumn) {
    AddOptions o = named("table.bin", false);
    o.size = 4096;
    o.scheduled_at = 5000.5;
    o.sha256 = std::string(64, 'a');
    o.connections = 3;
    o.headers = {{"Referer", "http://r/"}};
    const Item added = manager->add("http://h/table", o);
    manager.reset();

    Database db(env.db_path());
    std::lock_guard guard(db.lock());
    Statement st = db.prepare(
        "SELECT kind, url, filename, dest_dir, path, size, downloaded, status, error, "
        "connections, category, added_at, completed_at, scheduled_at, queue_order, sha256, extra "
        "FROM downloads WHERE id = ?");
    st.bind(1, added.id);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column_text(0), "http");
    EXPECT_EQ(st.column_text(1), "http://h/table");
    EXPECT_EQ(st.column_text(2), "table.bin");
    EXPECT_EQ(st.column_text(3), env.downloads().string());
    EXPECT_EQ(st.column_text(4), (env.downloads() / "table.bin").string());
    EXPECT_EQ(st.column_optional_int64(5), 4096);
    EXPECT_EQ(st.column_int64(6), 0);
    EXPECT_EQ(st.column_text(7), "paused");
    EXPECT_EQ(st.column_text(8), "");
    EXPECT_EQ(st.column_int64(9), 3);
    EXPECT_EQ(st.column_text(10), added.category);
    EXPECT_EQ(st.column_double(11), added.added_at);
    EXPECT_TRUE(st.column_is_null(12));
    EXPECT_EQ(st.column_optional_double(13), 5000.5);
    EXPECT_EQ(st.column_int64(14), added.queue_order);
    EXPECT_EQ(st.column_text(15), std::string(64, 'a'));
    EXPECT_EQ(st.column_text(16), R"({"headers": {"Referer": "http://r/"}})");
    EXPECT_FALSE(st.step());
}

TEST_F(RegistryTest, KindIsStoredAsItsTextAndAnUnknownOneLoadsAsHttp) {
    AddOptions video;
    video.kind = ItemKind::video;
    video.filename = "Clip";
    const Item h = manager->add("http://h/kind", named("kind.bin"));
    const Item v = manager->add("https://v/watch?kind", video);
    const Item odd = manager->add("http://h/odd", named("odd.bin"));
    manager.reset();
    {
        Database db(env.db_path());
        std::lock_guard guard(db.lock());
        db.prepare("UPDATE downloads SET kind = 'ftp' WHERE id = ?").bind_all(odd.id).run();
        Statement st = db.prepare("SELECT id, kind FROM downloads ORDER BY id");
        std::vector<std::pair<std::int64_t, std::string>> rows;
        while (st.step()) {
            rows.emplace_back(st.column_int64(0), st.column_text(1));
        }
        const std::vector<std::pair<std::int64_t, std::string>> expected = {
            {h.id, "http"}, {v.id, "video"}, {odd.id, "ftp"}};
        EXPECT_EQ(rows, expected);
    }
    SetUp();
    const std::vector<Item> items = manager->snapshot();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, ItemKind::http);
    EXPECT_EQ(items[1].kind, ItemKind::video);
    EXPECT_EQ(items[2].kind, ItemKind::http);
}

TEST_F(RegistryTest, VideoItemsHaveNoPathAndAVideoOrAudioCategory) {
    AddOptions o;
    o.kind = ItemKind::video;
    o.filename = "My Clip";
    o.connections = 1;
    o.extra = nlohmann::json{{"height", 720}, {"container", "webm"}};
    const Item v = manager->add("https://v/watch?1", o);
    EXPECT_EQ(v.path, "");
    EXPECT_EQ(v.filename, "My Clip");
    EXPECT_EQ(v.category, "video");
    EXPECT_EQ(v.extra["height"], 720);
    o.extra = nlohmann::json{{"audio_only", true}};
    EXPECT_EQ(manager->add("https://v/watch?2", o).category, "audio");
}

TEST_F(RegistryTest, PauseAndResumeFollowTheStateMachine) {
    const Item item = manager->add("http://h/p", named("p.bin"));
    events.clear();

    manager->pause(item.id);
    EXPECT_EQ(test::find_item(*manager, item.id)->status, Status::paused);
    manager->pause(item.id);  // already paused: nothing
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ListenerEvent::changed);
    EXPECT_EQ(events[0].item.status, Status::paused);

    force_status(item.id, "error", "network:HTTP 500");
    manager->pause(item.id);
    auto now = test::find_item(*manager, item.id);
    EXPECT_EQ(now->status, Status::paused);
    EXPECT_EQ(now->error, "network:HTTP 500");

    manager->resume(item.id);
    now = test::find_item(*manager, item.id);
    EXPECT_EQ(now->status, Status::queued);
    EXPECT_EQ(now->error, "");

    force_status(item.id, "completed");
    manager->pause(item.id);
    manager->resume(item.id);
    EXPECT_EQ(test::find_item(*manager, item.id)->status, Status::completed);
    EXPECT_TRUE(events.empty());

    manager->pause(987654);  // unknown ids are ignored
    manager->resume(987654);
}

TEST_F(RegistryTest, ResumeClearsTheStartTime) {
    AddOptions o = named("later.bin", false);
    o.scheduled_at = env.clock().now() + 3600;
    const Item item = manager->add("http://h/later", o);
    EXPECT_TRUE(item.scheduled_at.has_value());
    manager->resume(item.id);
    EXPECT_FALSE(test::find_item(*manager, item.id)->scheduled_at.has_value());
    manager.reset();
    Manager again(env.db_path(), env.options());
    EXPECT_FALSE(again.snapshot()[0].scheduled_at.has_value());
}

TEST_F(RegistryTest, PauseAllAndResumeAll) {
    const Item a = manager->add("http://h/a", named("a"));
    const Item b = manager->add("http://h/b", named("b", false));
    const Item c = manager->add("http://h/c", named("c"));
    force_status(c.id, "error", "link:HTTP 410");
    manager->pause_all();
    for (const Item& i : manager->snapshot()) {
        EXPECT_EQ(i.status, i.id == c.id ? Status::error : Status::paused) << i.id;
    }
    manager->resume_all();
    for (const Item& i : manager->snapshot()) {
        EXPECT_EQ(i.status, Status::queued) << i.id;
    }
    static_cast<void>(a);
    static_cast<void>(b);
}

TEST_F(RegistryTest, MoveInQueueRenumbersEverything) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(manager->add("http://h/" + std::to_string(i), named("f")).id);
    }
    auto order = [&] {
        std::vector<std::int64_t> out;
        for (const Item& i : manager->snapshot()) {
            out.push_back(i.id);
        }
        return out;
    };
    manager->move_in_queue(ids[0], -1);
    EXPECT_EQ(order(), ids);
    manager->move_in_queue(ids[1], +10);
    EXPECT_EQ(order(), (std::vector<std::int64_t>{ids[0], ids[2], ids[3], ids[1]}));
    manager->move_in_queue(ids[3], -1);
    EXPECT_EQ(order(), (std::vector<std::int64_t>{ids[0], ids[3], ids[2], ids[1]}));
    std::int64_t expected = 1;
    for (const Item& i : manager->snapshot()) {
        EXPECT_EQ(i.queue_order, expected++);
    }
    events.clear();
    manager->move_in_queue(12345, 1);
    EXPECT_TRUE(events.empty());
    // Stored as well.
    manager.reset();
    Manager again(env.db_path(), env.options());
    std::vector<std::int64_t> stored;
    for (const Item& i : again.snapshot()) {
        stored.push_back(i.id);
    }
    EXPECT_EQ(stored, (std::vector<std::int64_t>{ids[0], ids[3], ids[2], ids[1]}));
}

TEST_F(RegistryTest, NewItemsQueueBehindTheLargestOrder) {
    const Item a = manager->add("http://h/a", named("a"));
    manager->add("http://h/b", named("b"));
    manager->move_in_queue(a.id, +1);  // orders become 1 and 2 again
    EXPECT_EQ(manager->add("http://h/c", named("c")).queue_order, 3);
}

TEST_F(RegistryTest, RemoveDeletesPartialDataRowAndEmitsRemoved) {
    const Item item = manager->add("http://h/r", named("r.iso"));
    touch(item.path + ".orvexpart");
    touch(item.path + ".orvexmeta");
    touch(item.path + ".orvexmeta.tmp");
    events.clear();
    manager->remove(item.id);
    EXPECT_FALSE(fs::exists(item.path + ".orvexpart"));
    EXPECT_FALSE(fs::exists(item.path + ".orvexmeta"));
    EXPECT_FALSE(fs::exists(item.path + ".orvexmeta.tmp"));
    EXPECT_TRUE(manager->snapshot().empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ListenerEvent::removed);
    EXPECT_EQ(events[0].item.id, item.id);
    manager.reset();
    EXPECT_TRUE(Manager(env.db_path(), env.options()).snapshot().empty());
}

TEST_F(RegistryTest, RemoveKeepsFinishedFilesUnlessAsked) {
    const Item a = manager->add("http://h/a", named("a.txt"));
    const Item b = manager->add("http://h/b", named("b.txt"));
    touch(a.path);
    touch(b.path);
    force_status(a.id, "completed");
    force_status(b.id, "completed");
    manager->remove(a.id);
    EXPECT_TRUE(fs::exists(a.path));
    manager->remove(b.id, /*delete_file=*/true);
    EXPECT_FALSE(fs::exists(b.path));

    // cancel keeps partial data when told to.
    const Item c = manager->add("http://h/c", named("c.bin"));
    touch(c.path + ".orvexpart");
    manager->cancel(c.id, /*delete_files=*/false);
    EXPECT_TRUE(fs::exists(c.path + ".orvexpart"));
    EXPECT_TRUE(manager->snapshot().empty());
    manager->remove(4242);  // unknown id: nothing
}

TEST_F(RegistryTest, DeletingWithTheFileSparesAPathAnotherItemHolds) {
    // The finished file of `old` was deleted by hand; `newer` then took the same path.
    const Item old = manager->add("http://h/old", named("same.iso"));
    force_status(old.id, "completed");
    const Item newer = manager->add("http://h/newer", named("same.iso"));
    ASSERT_EQ(newer.path, old.path);
    touch(newer.path);
    touch(newer.path + ".orvexpart");
    manager->remove(old.id, /*delete_file=*/true);
    EXPECT_TRUE(fs::exists(newer.path));
    EXPECT_TRUE(fs::exists(newer.path + ".orvexpart"));

    // An unfinished item's partial data is its own, whoever else names the path.
    const Item finished = manager->add("http://h/finished", named("twice.bin"));
    force_status(finished.id, "completed");
    const Item again = manager->add("http://h/again", named("twice.bin"));
    ASSERT_EQ(again.path, finished.path);
    touch(again.path + ".orvexpart");
    touch(finished.path);
    manager->remove(again.id);
    EXPECT_FALSE(fs::exists(again.path + ".orvexpart"));
    EXPECT_TRUE(fs::exists(finished.path));
    // With nobody else holding it, the file goes.
    manager->remove(finished.id, /*delete_file=*/true);
    EXPECT_FALSE(fs::exists(finished.path));
}

TEST_F(RegistryTest, DeletingAFinishedVideoWithItsFileDeletesTheRecordedFile) {
    AddOptions o = named("clip");
    o.kind = ItemKind::video;
    const fs::path recorded = env.downloads() / "clip [x1].mp4";
    touch(recorded);
    for (const bool delete_file : {false, true}) {
        const Item video = manager->add("http://h/v", o);
        force_status(video.id, "completed");
        force_path(video.id, recorded.string());
        manager->remove(video.id, delete_file);
        EXPECT_EQ(fs::exists(recorded), !delete_file);
        EXPECT_TRUE(manager->snapshot().empty());
    }
}

TEST_F(RegistryTest, RemovingSeveralItemsRemovesEachOnceAndIgnoresUnknownIds) {
    const Item a = manager->add("http://h/a", named("a.bin"));
    const Item b = manager->add("http://h/b", named("b.bin", false));
    const Item c = manager->add("http://h/c", named("c.bin"));
    touch(a.path + ".orvexpart");
    touch(b.path + ".orvexpart");
    events.clear();
    manager->remove(std::vector<std::int64_t>{a.id, 4242, b.id, a.id});
    EXPECT_FALSE(fs::exists(a.path + ".orvexpart"));
    EXPECT_FALSE(fs::exists(b.path + ".orvexpart"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].item.id, a.id);
    EXPECT_EQ(events[1].item.id, b.id);
    ASSERT_EQ(manager->snapshot().size(), 1u);
    manager.reset();
    Manager reopened(env.db_path(), env.options());
    const auto left = reopened.snapshot();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, c.id);
}

TEST_F(RegistryTest, ARowThatFailsToSaveIsRetriedAndHoldsBackNoOther) {
    // A cookie stored in clear by an older version, and a cookie key that exists but cannot be
    // read: sealing that item's cookie fails until the key can be made.
    const Item with_cookie = manager->add("http://h/c", named("c.bin"));
    const Item plain = manager->add("http://h/p", named("p.bin"));
    manager.reset();
    {
        Database db(env.db_path());
        std::lock_guard guard(db.lock());
        db.prepare("UPDATE downloads SET extra = ? WHERE id = ?")
            .bind_all(R"({"headers": {"Cookie": "sid=1"}})", with_cookie.id)
            .run();
    }
    fs::create_directories(env.key_path());  // a folder where the key file should be
    SetUp();

    EXPECT_THROW(manager->pause(with_cookie.id), std::system_error);
    EXPECT_EQ(test::find_item(*manager, with_cookie.id)->status, Status::paused);
    // The other item's change is stored although the first row still fails with it.
    EXPECT_THROW(manager->pause(plain.id), std::system_error);
    {
        Manager reader(env.db_path(), env.options());
        EXPECT_EQ(test::find_item(reader, plain.id)->status, Status::paused);
        EXPECT_EQ(test::find_item(reader, with_cookie.id)->status, Status::queued);
    }

    // Once the key can be made, the next save stores the row that failed.
    fs::remove(env.key_path());
    manager->resume(plain.id);
    manager.reset();
    Manager reopened(env.db_path(), env.options());
    const Item stored = *test::find_item(reopened, with_cookie.id);
    EXPECT_EQ(stored.status, Status::paused);
    EXPECT_EQ(stored.extra["headers"]["Cookie"], "sid=1");
    EXPECT_EQ(test::find_item(reopened, plain.id)->status, Status::queued);
}

TEST_F(RegistryTest, ManySameNamedAddsGetConsecutiveNumbers) {
    for (int i = 0; i < 300; ++i) {
        const Item item = manager->add("http://h/" + std::to_string(i), named("same.zip"));
        const std::string expected = i == 0 ? "same.zip" : "same (" + std::to_string(i) + ").zip";
        ASSERT_EQ(item.filename, expected);
    }
}

TEST_F(RegistryTest, ItemsFoundDownloadingAtLoadAreQueuedOrPaused) {
    const Item a = manager->add("http://h/a", named("a"));
    force_status(a.id, "downloading");
    EXPECT_EQ(manager->snapshot()[0].status, Status::queued);
    EXPECT_TRUE(events.empty());

    manager->set_setting("resume_on_start", false);
    force_status(a.id, "downloading");
    EXPECT_EQ(manager->snapshot()[0].status, Status::paused);
}

TEST_F(RegistryTest, CookiesNeverReachTheDatabaseFileInClear) {
    const std::string secret = "sessionid=TopSecretCookieValue42";
    AddOptions o = named("c.bin");
    o.headers = {{"Cookie", secret}, {"Referer", "http://ref.example/page"}};
    const Item item = manager->add("http://h/c", o);
    EXPECT_EQ(item.extra["headers"]["Cookie"], secret);
    manager->move_in_queue(item.id, 0);  // one more save
    manager.reset();

    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = env.db_path().string() + suffix;
        if (fs::exists(file)) {
            const std::string bytes = test::read_text(file);
            EXPECT_EQ(bytes.find("TopSecretCookieValue42"), std::string::npos) << file;
        }
    }
    Manager again(env.db_path(), env.options());
    const Item loaded = again.snapshot().at(0);
    EXPECT_EQ(loaded.extra["headers"]["Cookie"], secret);
    EXPECT_EQ(loaded.extra["headers"]["Referer"], "http://ref.example/page");
}

TEST_F(RegistryTest, CredentialsAreStoredSealedAndLoadBack) {
    AddOptions o = named("c.bin");
    o.extra = with_credentials(nlohmann::json::object(), "ann-user-name", "Pa55-TopSecret");
    const Item item = manager->add("http://h/c", o);
    const Item other = manager->add("http://h/d", named("d.bin"));
    manager->set_credentials(other.id, "bob-user-name", "Another-Secret");
    manager.reset();

    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = env.db_path().string() + suffix;
        if (fs::exists(file)) {
            const std::string bytes = test::read_text(file);
            for (const char* secret :
                 {"ann-user-name", "Pa55-TopSecret", "bob-user-name", "Another-Secret"}) {
                EXPECT_EQ(bytes.find(secret), std::string::npos) << file << ": " << secret;
            }
        }
    }
    manager = env.make();
    const SignIn ann = download_sign_in(test::find_item(*manager, item.id)->extra.get(), {});
    EXPECT_EQ(ann.user, "ann-user-name");
    EXPECT_EQ(ann.password, "Pa55-TopSecret");
    EXPECT_FALSE(ann.netrc);
    EXPECT_EQ(credentials_user(test::find_item(*manager, other.id)->extra.get()), "bob-user-name");

    manager->set_credentials(other.id, "", "");
    EXPECT_FALSE(test::find_item(*manager, other.id)->extra->contains(kCredentialsKey));
}

TEST_F(RegistryTest, PlainStoredCookiesStillLoadAndUnreadableOnesAreDropped) {
    const Item a = manager->add("http://h/a", named("a"));
    const Item b = manager->add("http://h/b", named("b"));
    const Item c = manager->add("http://h/c", named("c"));
    manager.reset();
    {
        Database db(env.db_path());
        std::lock_guard guard(db.lock());
        auto set_extra = [&](std::int64_t id, const std::string& text) {
            db.prepare("UPDATE downloads SET extra = ? WHERE id = ?").bind_all(text, id).run();
        };
        set_extra(a.id, R"({"headers": {"cookie": "plain=1", "User-Agent": "UA"}, "x": [1]})");
        set_extra(b.id, std::string(R"({"headers": {"Cookie": ")") + std::string(kSealPrefix) +
                            R"(AAAAbogus", "Referer": "r"}})");
        set_extra(c.id, "{not json");
    }
    Manager again(env.db_path(), env.options());
    auto items = again.snapshot();
    EXPECT_EQ(items[0].extra["headers"]["cookie"], "plain=1");
    EXPECT_EQ(items[0].extra["x"], nlohmann::json::array({1}));
    EXPECT_FALSE(items[1].extra["headers"].contains("Cookie"));
    EXPECT_EQ(items[1].extra["headers"]["Referer"], "r");
    EXPECT_TRUE(items[2].extra->is_object() && items[2].extra->empty());
}

TEST_F(RegistryTest, ListenersRunInOrderAndAFailingOneIsLogged) {
    LogCapture capture;
    std::vector<std::string> calls;
    Manager& m = *manager;
    m.on([&](ListenerEvent, const Item&) { calls.push_back("second"); });
    m.on([&](ListenerEvent, const Item&) {
        calls.push_back("third");
        throw std::runtime_error("listener broke");
    });
    m.on([&](ListenerEvent, const Item& item) {
        calls.push_back("fourth");
        const_cast<Item&>(item).filename = "changed by a listener";
    });
    m.on([&](ListenerEvent, const Item& item) {
        EXPECT_EQ(item.filename, "n.bin");  // each listener gets its own copy
    });
    const Item item = m.add("http://h/n", named("n.bin"));
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "third", "fourth"}));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(test::find_item(m, item.id)->filename, "n.bin");
    bool logged = false;
    for (const LogRecord& r : capture.records()) {
        if (r.message == "listener failed" && r.level == LogLevel::error &&
            r.logger == "orvexdm.manager") {
            logged = r.error != nullptr;
        }
    }
    EXPECT_TRUE(logged);
}

TEST_F(RegistryTest, LinksInTheManagersRecordsAreRedacted) {
    // A failure whose text, and the failure it was caused by, carry links with secrets.
    manager->on([](ListenerEvent, const Item& item) {
        try {
            throw std::runtime_error("no answer from " + item.url);
        } catch (...) {
            std::throw_with_nested(std::invalid_argument("while handling 'https://u:pw@h/b'"));
        }
    });
    LogCapture capture;
    manager->add("https://h/f.iso?token=secret1", named("f.iso"));

    std::string logged;
    for (const LogRecord& r : capture.records()) {
        if (r.logger == "orvexdm.manager") {
            logged += format_record(r);
        }
    }
    EXPECT_NE(logged.find("listener failed"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("secret1"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("pw@"), std::string::npos) << logged;
    // What is left says where and what, with the types of the original errors.
    EXPECT_NE(logged.find("invalid_argument>: while handling 'https://\u2026@h/b'"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("std::runtime_error: no answer from https://h/f.iso?\u2026"),
              std::string::npos)
        << logged;
}

TEST_F(RegistryTest, SettingsAreStoredAndLimitsFollowThem) {
    EXPECT_EQ(manager->limiter_rate(), 0);
    manager->set_setting("speed_limit_kbps", 100);
    EXPECT_EQ(manager->limiter_rate(), 100 * 1024);
    manager->set_setting("eco_mode", true);
    EXPECT_EQ(manager->limiter_rate(), 100 * 1024);
    EXPECT_EQ(manager->eff_max_concurrent(), 1);
    Item eight;
    eight.connections = 8;
    EXPECT_EQ(manager->eff_connections(eight), 2);
    manager->set_setting("speed_limit_kbps", 0);
    EXPECT_EQ(manager->limiter_rate(), 2048 * 1024);
    manager->set_setting("some_future_key", "kept");
    manager.reset();
    Manager again(env.db_path(), env.options());
    EXPECT_EQ(again.limiter_rate(), 2048 * 1024);  // applied at load
    EXPECT_EQ(again.setting("some_future_key"), "kept");
    EXPECT_EQ(again.setting("eco_mode"), true);
}

// A batch of settings is stored whole or not at all, and the map changes only once it is stored.
TEST_F(RegistryTest, AFailedSettingsWriteChangesNeitherTheMapNorTheFile) {
    const auto stored_keys = [this] {
        Database db(env.db_path());
        std::lock_guard guard(db.lock());
        std::map<std::string, std::string> rows;
        auto statement = db.prepare("SELECT key, value FROM settings");
        while (statement.step()) {
            rows[statement.column_text(0)] = statement.column_text(1);
        }
        return rows;
    };
    const auto before = stored_keys();
    {
        // Writing "proxy" fails as on a full disk; "connections" sorts before it and is written
        // first in the same transaction.
        Database db(env.db_path());
        std::lock_guard guard(db.lock());
        for (const char* when : {"INSERT", "UPDATE"}) {
            db.prepare(std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when +
                       " ON settings WHEN NEW.key = 'proxy' BEGIN SELECT RAISE(ABORT, 'database "
                       "or disk is full'); END")
                .run();
        }
    }
    const Settings batch = {{"connections", 12},
                            {"proxy", "http://127.0.0.1:1"},
                            {"speed_limit_kbps", 50},
                            {"theme", "light"}};
    EXPECT_THROW(manager->set_settings(batch), DatabaseError);
    EXPECT_THROW(manager->set_setting("proxy", "http://127.0.0.1:2"), DatabaseError);
    EXPECT_EQ(manager->setting("connections"), 8);
    EXPECT_EQ(manager->setting("proxy"), "");
    EXPECT_EQ(manager->setting("theme"), "dark");
    EXPECT_EQ(manager->limiter_rate(), 0);
    EXPECT_EQ(stored_keys(), before);

    {
        Database db(env.db_path());
        std::lock_guard guard(db.lock());
        db.prepare("DROP TRIGGER refuse_INSERT").run();
        db.prepare("DROP TRIGGER refuse_UPDATE").run();
    }
    manager->set_settings(batch);
    EXPECT_EQ(manager->setting("connections"), 12);
    EXPECT_EQ(manager->setting("theme"), "light");
    EXPECT_EQ(manager->limiter_rate(), 50 * 1024);
    manager.reset();
    Manager again(env.db_path(), env.options());
    for (const auto& [key, value] : batch) {
        EXPECT_EQ(again.setting(key), value) << key;
    }
}

TEST_F(RegistryTest, StatsCountItemsAndPendingTraffic) {
    Stats empty = manager->stats();
    EXPECT_EQ(empty.speed, 0.0);
    EXPECT_EQ(empty.active, 0);
    EXPECT_EQ(empty.queued, 0);
    EXPECT_EQ(empty.session_bytes, 0);
    EXPECT_EQ(empty.today_bytes, 0);
    EXPECT_EQ(empty.total_bytes, 0);
    EXPECT_GT(empty.free_space, 0);

    manager->add("http://h/q1", named("q1"));
    manager->add("http://h/q2", named("q2"));
    manager->add("http://h/p", named("p", false));

    manager->count_bytes(1000);
    manager->count_bytes(234);
    Stats s = manager->stats();
    EXPECT_EQ(s.queued, 2);
    EXPECT_EQ(s.session_bytes, 1234);
    EXPECT_EQ(s.today_bytes, 1234);  // not booked yet, counted anyway
    EXPECT_EQ(s.total_bytes, 1234);

    manager->flush_traffic();
    s = manager->stats();
    EXPECT_EQ(s.today_bytes, 1234);
    EXPECT_EQ(s.total_bytes, 1234);

    // The next day books on its own row; the total covers both.
    env.clock().advance(24h);
    manager->count_bytes(10);
    manager->flush_traffic();
    s = manager->stats();
    EXPECT_EQ(s.today_bytes, 10);
    EXPECT_EQ(s.total_bytes, 1244);

    manager.reset();
    Manager again(env.db_path(), env.options());
    EXPECT_EQ(again.stats().total_bytes, 1244);
    EXPECT_EQ(again.stats().session_bytes, 0);
}

TEST_F(RegistryTest, FreeSpaceOfAMissingFolderIsThatOfItsNearestParent) {
    manager->set_setting("default_dir", (env.downloads() / "not" / "yet" / "there").string());
    const std::int64_t free = manager->stats().free_space;
    const auto parent = static_cast<std::int64_t>(fs::space(env.downloads()).available);
    EXPECT_GT(free, 0);
    // Both figures are taken moments apart on one busy volume.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(parent), 64.0 * 1024 * 1024);
}

TEST_F(RegistryTest, ExportWritesEveryItemInIdOrder) {
    manager->add("http://h/1?q=\"x\"", named("ملف, مهم.pdf"));
    const Item second = manager->add("http://h/2", named("b"));
    manager->move_in_queue(second.id, -1);
    const fs::path out = env.root() / "history.json";
    EXPECT_EQ(manager->export_history(out, "json"), 2);
    const std::string text = test::read_text(out);
    EXPECT_LT(text.find("\"id\": 1"), text.find("\"id\": 2"));
    EXPECT_NE(text.find("\"name\": \"ملف, مهم.pdf\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"url\": \"http://h/1?q=\\\"x\\\"\""), std::string::npos) << text;
    EXPECT_EQ(manager->export_history(env.root() / "history.csv"), 2);
    const std::string csv = test::read_text(env.root() / "history.csv");
    EXPECT_NE(csv.find("1,\"ملف, مهم.pdf\",\"http://h/1?q=\"\"x\"\"\",queued,0,"),
              std::string::npos)
        << csv;
}

TEST_F(RegistryTest, SetExtraChangesOneKeyKeepsTheOthersAndIsStored) {
    AddOptions options = named("a.iso");
    options.headers = {{"Referer", "http://h/"}};
    options.extra = nlohmann::json{{"checksum_lookup", true}};
    const Item item = manager->add("http://h/a.iso", options);
    events.clear();

    manager->set_extra(item.id, "open_when_done", true);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ListenerEvent::changed);
    EXPECT_EQ(events[0].item.extra["open_when_done"], true);

    manager.reset();
    SetUp();
    Item stored = test::find_item(*manager, item.id).value();
    EXPECT_EQ(stored.extra["open_when_done"], true);
    EXPECT_EQ(stored.extra["checksum_lookup"], true);
    EXPECT_EQ(stored.extra["headers"]["Referer"], "http://h/");

    manager->set_extra(item.id, "open_when_done", nullptr);
    stored = test::find_item(*manager, item.id).value();
    EXPECT_FALSE(stored.extra->contains("open_when_done"));
    manager->set_extra(item.id + 100, "open_when_done", true);  // no such item: nothing happens
}

}  // namespace
}  // namespace orvex
