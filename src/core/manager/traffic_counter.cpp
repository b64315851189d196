/*
 * Counts downloaded bytes in atomics and books them to the day's traffic row, putting them back on
 * a failed write so none are lost.
 */
#include "core/manager/traffic_counter.hpp"

#include <mutex>

#include "core/db/database.hpp"
#include "core/manager/calendar_clock.hpp"

namespace orvex {

TrafficCounter::TrafficCounter(Database& db, const Clock& clock) : db_(db), clock_(clock) {}

void TrafficCounter::count(std::int64_t n) {
    session_bytes_.fetch_add(n, std::memory_order_relaxed);
    pending_.fetch_add(n, std::memory_order_relaxed);
}

void TrafficCounter::flush() {
    std::lock_guard guard(db_.lock());
    // Taken under the database lock, so `fill` never sees bytes both gone from pending and not yet
    // in the table.
    const std::int64_t n = pending_.exchange(0);
    if (n == 0) {
        return;
    }
    try {
        db_.add_traffic(date_key(clock_.local(clock_.now())), n);
    } catch (...) {
        // `fetch_add` rather than a store keeps the bytes other threads counted since the
        // exchange.
        pending_.fetch_add(n);
        unsaved_ = true;
        throw;
    }
    unsaved_ = false;
}

void TrafficCounter::fill(Stats& stats) const {
    stats.session_bytes = session_bytes_.load();
    std::lock_guard guard(db_.lock());
    const std::int64_t pending = pending_.load();
    stats.today_bytes = db_.day_traffic(date_key(clock_.local(clock_.now()))) + pending;
    stats.total_bytes = db_.total_traffic() + pending;
}

}  // namespace orvex
