#pragma once
// The settings as stored in the database, and the limits derived from them: the shared rate
// limiter, the concurrency cap, the connections of a run, the folder of a category.
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/settings.hpp"

namespace orvex {

class Database;
class RateLimiter;

// `mu_` guards the map; `write_mu_` is held by `set` from its write to its change of the map, so
// that the map ends as the database does. Order: `write_mu_` -> the database's lock, then `mu_`
// once the database's lock is released. `mu_` is a leaf.
class SettingsStore {
  public:
    // Loads the settings from `db` and sets the limiter from them. `db` outlives the store.
    explicit SettingsStore(Database& db);

    // Stores all of `values` in one transaction, then takes them all; on a database error none.
    void set(const Settings& values);
    Settings all() const;
    nlohmann::json value(const std::string& key) const;  // null when absent

    // The folder for a new download of `category`: its own folder when category folders are on
    // and it has one, else the setting "default_dir".
    std::string target_dir(const std::string& category) const;
    int max_concurrent() const;
    // The connections a run of an item that asks for `wanted` uses.
    int run_connections(int wanted) const;

    // The limiter every download shares, set from "speed_limit_kbps" and "eco_mode".
    std::shared_ptr<RateLimiter> limiter() const { return limiter_; }

  private:
    void apply_limits();

    Database& db_;
    std::shared_ptr<RateLimiter> limiter_;
    mutable std::shared_mutex mu_;
    Settings settings_;
    std::mutex write_mu_;
};

}  // namespace orvex
