#pragma once
// A private folder for one test: the database, the cookie key and the downloads live in it, and
// the manager runs on a fake clock.
#include <filesystem>
#include <memory>
#include <string>

#include "core/manager/manager.hpp"
#include "eventually.hpp"
#include "fake_system_clock.hpp"
#include "temp_dir.hpp"

namespace orvex::test {

class ManagerEnv {
  public:
    ManagerEnv() { std::filesystem::create_directories(downloads()); }

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path db_path() const { return root_ / "orvexdm.db"; }
    std::filesystem::path key_path() const { return root_ / "config" / "cookie.key"; }
    std::filesystem::path downloads() const { return root_ / "downloads"; }
    FakeSystemClock& clock() { return *clock_; }
    std::shared_ptr<FakeSystemClock> clock_ptr() { return clock_; }

    ManagerOptions options() const {
        ManagerOptions o;
        o.clock = clock_;
        o.seal_key_path = key_path();
        return o;
    }

    // A manager on this folder whose downloads go straight into downloads().
    std::unique_ptr<Manager> make() {
        auto m = std::make_unique<Manager>(db_path(), options());
        if (m->setting("default_dir") != downloads().string()) {
            m->set_setting("default_dir", downloads().string());
            m->set_setting("use_category_dirs", false);
        }
        return m;
    }

  private:
    TempDir root_;
    std::shared_ptr<FakeSystemClock> clock_ = std::make_shared<FakeSystemClock>();
};

inline std::optional<Item> find_item(Manager& m, std::int64_t id) {
    for (Item& item : m.snapshot()) {
        if (item.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

}  // namespace orvex::test
