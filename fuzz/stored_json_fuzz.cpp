// The JSON the program stores in its database: settings values and a download's `extra`. Any
// stored text loads without an exception (a setting that is no JSON is skipped, an `extra` that is
// no object loads empty), and whatever loaded is stored and loaded back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/db/database.hpp"
#include "core/manager/cookie_seal.hpp"
#include "core/manager/download_rows.hpp"
#include "fuzz_check.hpp"

namespace {

struct Store {
    std::filesystem::path folder;
    std::unique_ptr<orvex::Database> db;
    std::unique_ptr<orvex::CookieSeal> seal;
    std::int64_t row = 0;

    Store() {
        std::string pattern = (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        pattern += "/orvex-fuzz-db-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        db = std::make_unique<orvex::Database>(folder / "downloads.db");
        seal = std::make_unique<orvex::CookieSeal>(folder / "cookie.key");
        orvex::Item item;
        item.url = "http://127.0.0.1/file";
        item.extra = nlohmann::json{{"headers", {{"Cookie", "a=1"}}}};
        row = orvex::insert_download_row(*db, *seal, item);
    }
    ~Store() {
        db.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Store& store() {
    static Store instance;
    return instance;
}

void check_setting(const std::string& text) {
    orvex::Database& db = *store().db;
    {
        std::lock_guard guard(db.lock());
        db.prepare("DELETE FROM settings").run();
        db.prepare("INSERT INTO settings (key, value) VALUES ('fuzz', ?)").bind_all(text).run();
    }
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    orvex::Settings settings = db.load_settings();
    if (parsed.is_discarded()) {
        FUZZ_CHECK(settings.count("fuzz") == 0);
        return;
    }
    FUZZ_CHECK(settings.at("fuzz") == parsed);
    db.save_setting("fuzz", parsed);
    FUZZ_CHECK(db.load_settings().at("fuzz") == parsed);
}

void check_extra(const std::string& text) {
    Store& s = store();
    {
        std::lock_guard guard(s.db->lock());
        s.db->prepare("UPDATE downloads SET extra = ? WHERE id = ?").bind_all(text, s.row).run();
    }
    std::vector<orvex::Item> items = orvex::load_download_rows(*s.db, *s.seal);
    FUZZ_CHECK(items.size() == 1);
    const nlohmann::json loaded = items[0].extra.get();
    FUZZ_CHECK(loaded.is_object());
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) {
        FUZZ_CHECK(loaded.empty());
    }
    FUZZ_CHECK(orvex::update_download_row(*s.db, *s.seal, items[0]));
    items = orvex::load_download_rows(*s.db, *s.seal);
    FUZZ_CHECK(items.size() == 1 && items[0].extra.get() == loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(orvex::fuzz::bytes_of(data, size));
    check_setting(text);
    check_extra(text);
    return 0;
}
