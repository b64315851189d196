#include "manager/manager.hpp"

#include <algorithm>
#include <chrono>

#include "db/database.hpp"
#include "engine/job.hpp"
#include "engine/rate_limiter.hpp"
#include "log/log.hpp"
#include "manager/cookie_seal.hpp"
#include "manager/download_rows.hpp"
#include "manager/engine.hpp"
#include "manager/history_export.hpp"
#include "manager/limits.hpp"
#include "paths/paths.hpp"
#include "utils/categories.hpp"
#include "utils/file_names.hpp"
#include "utils/unique_path.hpp"
#include "video/download.hpp"

namespace orvex {
namespace {

const Logger& log() {
    static const Logger logger("orvexdm.manager");
    return logger;
}

constexpr double START_WAIT = 10.0;
constexpr double SHUTDOWN_WAIT = 15.0;
constexpr double JOIN_WAIT = 5.0;
constexpr double PROBE_WAIT = 45.0;
constexpr auto REMOVE_WAIT = std::chrono::milliseconds(40 * 50);

bool queue_before(const Item& a, const Item& b) {
    return a.queue_order != b.queue_order ? a.queue_order < b.queue_order : a.id < b.id;
}

std::filesystem::path database_path(const std::optional<std::filesystem::path>& given) {
    return given ? *given : data_dir() / "orvexdm.db";
}

}  // namespace

Manager::Manager(std::optional<std::filesystem::path> db_path, ManagerOptions options)
    : clock_(options.clock ? options.clock : system_clock()),
      db_(std::make_unique<Database>(database_path(db_path))),
      seal_(std::make_unique<CookieSeal>(options.seal_key_path.empty() ? default_seal_key_path()
                                                                       : options.seal_key_path)),
      limiter_(std::make_shared<RateLimiter>(0)),
      settings_(db_->load_settings()) {
    _load();
}

Manager::~Manager() {
    if (engine_ && engine_->started()) {
        stop();
    }
}

void Manager::_load() {
    const bool resume = setting_bool(settings(), "resume_on_start");
    std::vector<Item> rows = load_download_rows(*db_, *seal_);
    {
        std::lock_guard guard(mu_);
        for (Item& item : rows) {
            if (item.status == Status::downloading) {
                const auto to =
                    next_status(item.status, resume ? Trigger::load_resume : Trigger::load_hold);
                item.status = to->status;
            }
            const std::int64_t id = item.id;
            items_.emplace(id, std::move(item));
        }
    }
    _apply_limits();
}

// ---- events ----

void Manager::on(Listener listener) {
    std::lock_guard guard(listeners_mu_);
    listeners_.push_back(std::make_shared<const Listener>(std::move(listener)));
}

void Manager::_emit(const std::string& event, const Item& item) {
    std::vector<std::shared_ptr<const Listener>> current;
    {
        std::lock_guard guard(listeners_mu_);
        current = listeners_;
    }
    for (const auto& listener : current) {
        try {
            const Item copy = item;
            (*listener)(event, copy);
        } catch (...) {
            log().error("listener failed", std::current_exception());
        }
    }
}

// ---- saving ----

void Manager::_persist_locked(const Item& item) {
    update_download_row(*db_, *seal_, item);
}

void Manager::_persist_all() {
    {
        std::lock_guard guard(mu_);
        _sync_live_locked();
        for (const auto& [id, item] : items_) {
            _persist_locked(item);
        }
    }
    _flush_traffic();
}

// ---- registry ----

std::string Manager::target_dir(const std::string& category) const {
    std::shared_lock guard(settings_mu_);
    const std::string main = setting_text(settings_, "default_dir");
    if (!setting_bool(settings_, "use_category_dirs")) {
        return main;
    }
    auto dirs = settings_.find("dirs");
    if (dirs != settings_.end() && dirs->second.is_object()) {
        auto entry = dirs->second.find(category);
        if (entry != dirs->second.end() && entry->is_string() &&
            !entry->get_ref<const std::string&>().empty()) {
            return entry->get<std::string>();
        }
    }
    return main;
}

std::optional<Item> Manager::find_duplicate(const std::string& url) const {
    std::lock_guard guard(mu_);
    for (const auto& [id, item] : items_) {
        if (item.url != url || item.status == Status::error) {
            continue;
        }
        if (item.status == Status::completed) {
            std::error_code ec;
            if (!std::filesystem::exists(item.path, ec)) {
                continue;
            }
        }
        return item;
    }
    return std::nullopt;
}

Item Manager::add(const std::string& url, AddOptions options) {
    Item item;
    {
        std::lock_guard add_guard(add_lock_);
        if (!options.allow_duplicate && options.kind == "http") {
            if (auto found = find_duplicate(url)) {
                throw DuplicateError(found->id);
            }
        }
        const std::string name = sanitize_filename(
            options.filename && !options.filename->empty() ? *options.filename : "download");
        nlohmann::json extra =
            options.extra && options.extra->is_object() ? *options.extra : nlohmann::json::object();
        std::string category;
        if (options.kind == "http") {
            category = std::string(category_for(name));
        } else {
            auto audio = extra.find("audio_only");
            category = audio != extra.end() && audio->is_boolean() && audio->get<bool>() ? "audio"
                                                                                         : "video";
        }
        const std::string folder = options.dest_dir && !options.dest_dir->empty()
                                       ? *options.dest_dir
                                       : target_dir(category);
        if (!options.headers.empty()) {
            extra["headers"] = options.headers;
        }
        int connections = options.connections.value_or(0);
        if (connections == 0) {
            connections = static_cast<int>(std::clamp<std::int64_t>(
                setting_int(settings(), "connections", 8), INT32_MIN, INT32_MAX));
        }

        std::lock_guard guard(mu_);
        std::string path;
        if (options.kind == "http") {
            // Paths of unfinished downloads are taken; a finished file counts only on disk.
            path = unique_path(folder, name, [this](const std::string& candidate) {
                for (const auto& [id, other] : items_) {
                    if (other.status != Status::completed && other.path == candidate) {
                        return true;
                    }
                }
                return false;
            });
        }
        std::int64_t order = 1;
        for (const auto& [id, other] : items_) {
            order = std::max(order, other.queue_order + 1);
        }

        item.kind = options.kind;
        item.url = url;
        item.filename = path.empty() ? name : std::filesystem::path(path).filename().string();
        item.dest_dir = folder;
        item.path = path;
        item.size = options.size;
        item.status =
            next_status(std::nullopt, options.start ? Trigger::add_started : Trigger::add_held)
                ->status;
        item.connections = std::clamp(connections, 1, 32);
        item.category = category;
        item.added_at = clock_->now();
        item.scheduled_at = options.scheduled_at;
        item.queue_order = order;
        item.sha256 = options.sha256;
        item.extra = std::move(extra);
        item.id = insert_download_row(*db_, *seal_, item);
        items_.emplace(item.id, item);
    }
    _emit("added", item);
    return item;
}

void Manager::pause(std::int64_t id) {
    Item changed;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            return;
        }
        if (auto task = tasks_.find(id); task != tasks_.end()) {
            stopping_[id] = StopReason::pause;
            engine_->post_cancel(id, task->second);
            if (auto flag = cancel_flags_.find(id); flag != cancel_flags_.end()) {
                flag->second->set();
            }
            return;
        }
        const auto to = next_status(it->second.status, Trigger::pause_idle);
        if (!to) {
            return;
        }
        changed = it->second;
        changed.status = to->status;
        _persist_locked(changed);
        it->second = changed;
    }
    _emit("changed", changed);
}

void Manager::resume(std::int64_t id) {
    Item changed;
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end() || tasks_.count(id) > 0) {
            return;
        }
        const auto to = next_status(it->second.status, Trigger::resume);
        if (!to) {
            return;
        }
        changed = it->second;
        changed.status = to->status;
        changed.error.clear();
        changed.scheduled_at.reset();
        _persist_locked(changed);
        it->second = changed;
    }
    _emit("changed", changed);
}

void Manager::cancel(std::int64_t id, bool delete_files) {
    remove(id, false, delete_files);
}

void Manager::remove(std::int64_t id, bool delete_file, bool delete_partial) {
    Item item;
    {
        std::unique_lock guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            return;
        }
        if (auto task = tasks_.find(id); task != tasks_.end()) {
            stopping_[id] = StopReason::cancel;
            engine_->post_cancel(id, task->second);
            if (auto flag = cancel_flags_.find(id); flag != cancel_flags_.end()) {
                flag->second->set();
            }
            // Releases `mu_` while waiting, so the engine thread can end the run.
            task_ended_.wait_for(guard, REMOVE_WAIT, [&] { return tasks_.count(id) == 0; });
            it = items_.find(id);
            if (it == items_.end()) {
                return;
            }
        }
        item = it->second;
    }
    if (item.kind == "http" && !item.path.empty()) {
        if (delete_partial && item.status != Status::completed) {
            cleanup_partial(item.path);
        }
        if (delete_file && item.status == Status::completed) {
            std::error_code ec;
            std::filesystem::remove(item.path, ec);
        }
    }
    {
        std::lock_guard guard(mu_);
        auto it = items_.find(id);
        if (it == items_.end()) {
            return;
        }
        delete_download_row(*db_, id);
        item = it->second;
        items_.erase(it);
    }
    _emit("removed", item);
}

void Manager::move_in_queue(std::int64_t id, int delta) {
    std::lock_guard guard(mu_);
    if (items_.count(id) == 0) {
        return;
    }
    std::vector<Item*> order;
    order.reserve(items_.size());
    for (auto& [key, item] : items_) {
        order.push_back(&item);
    }
    std::sort(order.begin(), order.end(),
              [](const Item* a, const Item* b) { return queue_before(*a, *b); });
    const auto old_place = static_cast<std::ptrdiff_t>(
        std::find_if(order.begin(), order.end(), [id](const Item* i) { return i->id == id; }) -
        order.begin());
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(order.size()) - 1;
    const std::ptrdiff_t new_place = std::clamp<std::ptrdiff_t>(old_place + delta, 0, last);
    Item* moving = order[static_cast<std::size_t>(old_place)];
    order.erase(order.begin() + old_place);
    order.insert(order.begin() + new_place, moving);
    std::int64_t number = 1;
    for (Item* item : order) {
        item->queue_order = number++;
        _persist_locked(*item);
    }
}

void Manager::pause_all() {
    std::vector<std::int64_t> ids;
    {
        std::lock_guard guard(mu_);
        for (const auto& [id, item] : items_) {
            if (item.status == Status::downloading || item.status == Status::queued) {
                ids.push_back(id);
            }
        }
    }
    for (std::int64_t id : ids) {
        pause(id);
    }
}

void Manager::resume_all() {
    std::vector<std::int64_t> ids;
    {
        std::lock_guard guard(mu_);
        for (const auto& [id, item] : items_) {
            if (item.status == Status::paused || item.status == Status::error) {
                ids.push_back(id);
            }
        }
    }
    for (std::int64_t id : ids) {
        resume(id);
    }
}

std::vector<Item> Manager::snapshot() {
    std::vector<Item> out;
    std::lock_guard guard(mu_);
    _sync_live_locked();
    std::vector<const Item*> order;
    order.reserve(items_.size());
    for (const auto& [id, item] : items_) {
        order.push_back(&item);
    }
    std::sort(order.begin(), order.end(),
              [](const Item* a, const Item* b) { return queue_before(*a, *b); });
    out.reserve(order.size());
    for (const Item* item : order) {
        out.push_back(*item);
    }
    return out;
}

// ---- settings and limits ----

void Manager::set_setting(const std::string& key, nlohmann::json value) {
    {
        std::unique_lock guard(settings_mu_);
        settings_[key] = value;
    }
    db_->save_setting(key, value);
    if (key == "speed_limit_kbps" || key == "eco_mode") {
        _apply_limits();
    }
}

Settings Manager::settings() const {
    std::shared_lock guard(settings_mu_);
    return settings_;
}

nlohmann::json Manager::setting(const std::string& key) const {
    std::shared_lock guard(settings_mu_);
    auto it = settings_.find(key);
    return it == settings_.end() ? nlohmann::json() : it->second;
}

void Manager::_apply_limits() {
    std::shared_lock guard(settings_mu_);
    limiter_->set_rate(static_cast<double>(orvex::limiter_rate(settings_)));
}

std::int64_t Manager::limiter_rate() const {
    return limiter_->rate();
}

int Manager::eff_max_concurrent() const {
    std::shared_lock guard(settings_mu_);
    return max_concurrent(settings_);
}

int Manager::eff_connections(const Item& item) const {
    std::shared_lock guard(settings_mu_);
    return run_connections(settings_, item.connections);
}

// ---- live values and traffic ----

void Manager::_sync_live() {
    std::lock_guard guard(mu_);
    _sync_live_locked();
}

void Manager::_sync_live_locked() {
    for (const auto& [id, job] : jobs_) {
        auto it = items_.find(id);
        if (it == items_.end()) {
            continue;
        }
        Item& item = it->second;
        item.downloaded = job->downloaded();
        item.speed = job->speed();
        item.eta = job->eta();
        item.active_conn = job->active_connections();
        const auto size = job->size();
        if (size && (!item.size || *item.size == 0)) {
            item.size = size;
        }
    }
}

void Manager::_count_bytes(std::int64_t n) {
    session_bytes_.fetch_add(n, std::memory_order_relaxed);
    flush_pending_.fetch_add(n, std::memory_order_relaxed);
}

void Manager::_flush_traffic() {
    std::lock_guard guard(db_->lock());
    const std::int64_t n = flush_pending_.exchange(0);
    if (n == 0) {
        return;
    }
    try {
        db_->add_traffic(date_key(clock_->local(clock_->now())), n);
    } catch (...) {
        flush_pending_.fetch_add(n);
        throw;
    }
}

// ---- statistics and history ----

Stats Manager::stats() {
    Stats out;
    {
        std::lock_guard guard(mu_);
        _sync_live_locked();
        for (const auto& [id, item] : items_) {
            count_item(item, out);
        }
    }
    out.session_bytes = session_bytes_.load();
    {
        std::lock_guard guard(db_->lock());
        const std::int64_t pending = flush_pending_.load();
        out.today_bytes = db_->day_traffic(date_key(clock_->local(clock_->now()))) + pending;
        out.total_bytes = db_->total_traffic() + pending;
    }
    out.free_space = free_space_for(setting_text(settings(), "default_dir"));
    return out;
}

std::int64_t Manager::export_history(const std::filesystem::path& path, const std::string& format) {
    std::vector<Item> rows;
    {
        std::lock_guard guard(mu_);
        rows.reserve(items_.size());
        for (const auto& [id, item] : items_) {
            rows.push_back(item);
        }
    }
    return write_history(path, rows, format, *clock_);
}

// ---- engine ----

void Manager::start() {
    if (!engine_) {
        engine_ = std::make_unique<Engine>(*this);
    }
    engine_->start(START_WAIT);
}

void Manager::stop() {
    if (!engine_ || !engine_->started()) {
        return;
    }
    engine_->shutdown(SHUTDOWN_WAIT);
    try {
        _persist_all();
    } catch (...) {
        log().error("saving at shutdown failed", std::current_exception());
    }
    if (!engine_->join(JOIN_WAIT)) {
        // The thread is still running engine code: leave its state alive with it.
        static_cast<void>(engine_.release());
    }
}

FileInfo Manager::probe(const std::string& url, const std::map<std::string, std::string>& headers) {
    if (!engine_ || !engine_->started()) {
        throw std::logic_error("probe before the engine was started");
    }
    Headers list(headers.begin(), headers.end());
    return engine_->probe(url, std::move(list), PROBE_WAIT);
}

}  // namespace orvex
