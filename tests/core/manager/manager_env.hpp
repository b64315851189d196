#pragma once
// A private folder for one test: the database, the cookie key and the downloads live in it, and
// the manager runs on a fake clock.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/manager/manager.hpp"
#include "fake_system_clock.hpp"

namespace orvex::test {

class ManagerEnv {
  public:
    ManagerEnv() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("orvex_mgr_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" +
                 info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(downloads());
        clock_ = std::make_shared<FakeSystemClock>();
    }
    ~ManagerEnv() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path& root() const { return root_; }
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
    std::filesystem::path root_;
    std::shared_ptr<FakeSystemClock> clock_;
};

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls `pred` every 10 ms until it holds or `seconds` pass; returns whether it held.
template <class Pred>
bool eventually(Pred pred, double seconds = 20.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

inline std::optional<Item> find_item(Manager& m, std::int64_t id) {
    for (Item& item : m.snapshot()) {
        if (item.id == id) {
            return item;
        }
    }
    return std::nullopt;
}

}  // namespace orvex::test
