/*
 * Keeps an in-memory copy of the stored settings behind a shared mutex and keeps one rate limiter
 * in step with the speed settings. Readers take the shared lock. `set` writes to the database
 * first and only then into the copy, with `write_mu_` serialising writers so the copy and the
 * database end alike.
 */
#include "core/manager/settings_store.hpp"

#include "core/db/database.hpp"
#include "core/engine/rate_limiter.hpp"
#include "core/manager/limits.hpp"

namespace orvex {

SettingsStore::SettingsStore(Database& db)
    : db_(db), limiter_(std::make_shared<RateLimiter>(0)), settings_(db.load_settings()) {
    apply_limits();
}

void SettingsStore::set(const Settings& values) {
    std::lock_guard writer(write_mu_);
    // Saved before the map changes: if `save_settings` throws, the map is left untouched.
    db_.save_settings(values);
    {
        std::unique_lock guard(mu_);
        for (const auto& [key, value] : values) {
            settings_[key] = value;
        }
    }
    // Called after `mu_` is released, since `apply_limits` takes `mu_` itself; other keys leave
    // the limiter as it is.
    if (values.contains("speed_limit_kbps") || values.contains("eco_mode")) {
        apply_limits();
    }
}

Settings SettingsStore::all() const {
    std::shared_lock guard(mu_);
    return settings_;
}

nlohmann::json SettingsStore::value(const std::string& key) const {
    std::shared_lock guard(mu_);
    auto it = settings_.find(key);
    return it == settings_.end() ? nlohmann::json() : it->second;
}

std::string SettingsStore::target_dir(const std::string& category) const {
    std::shared_lock guard(mu_);
    const std::string main = setting_text(settings_, "default_dir");
    if (!setting_bool(settings_, "use_category_dirs")) {
        return main;
    }
    auto dirs = settings_.find("dirs");
    if (dirs != settings_.end() && dirs->second.is_object()) {
        auto entry = dirs->second.find(category);
        // A category folder that is not a string, or is empty, falls back to "default_dir".
        if (entry != dirs->second.end() && entry->is_string() &&
            !entry->get_ref<const std::string&>().empty()) {
            return entry->get<std::string>();
        }
    }
    return main;
}

int SettingsStore::max_concurrent() const {
    std::shared_lock guard(mu_);
    return orvex::max_concurrent(settings_);
}

int SettingsStore::run_connections(int wanted) const {
    std::shared_lock guard(mu_);
    return orvex::run_connections(settings_, wanted);
}

void SettingsStore::apply_limits() {
    std::shared_lock guard(mu_);
    limiter_->set_rate(static_cast<double>(limiter_rate(settings_)));
}

}  // namespace orvex
