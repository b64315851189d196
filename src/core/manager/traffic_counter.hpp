#pragma once
// The bytes downloaded: counted as they arrive, booked to the day's row of the traffic table by
// `flush`, and read back for the statistics.
#include <atomic>
#include <cstdint>

#include "core/manager/stats.hpp"

namespace orvex {

class Clock;
class Database;

// The counters are atomics, so any thread counts without a lock. The take-and-reset of the
// pending bytes and the reads of them happen under the database's lock, so a byte is neither lost
// nor counted twice.
class TrafficCounter {
  public:
    // `db` and `clock` outlive the counter.
    TrafficCounter(Database& db, const Clock& clock);

    void count(std::int64_t n);
    // Adds the bytes not yet booked to today's row. On a database error they stay pending and
    // the error reaches the caller.
    void flush();
    // Fills the session's, today's and all-time bytes of `stats` (today's and all-time including
    // the bytes not yet booked).
    void fill(Stats& stats) const;
    // Whether the last flush failed; cleared by the next that succeeds.
    bool unsaved() const { return unsaved_; }

  private:
    Database& db_;
    const Clock& clock_;
    std::atomic<std::int64_t> session_bytes_{0};
    std::atomic<std::int64_t> pending_{0};
    std::atomic<bool> unsaved_{false};
};

}  // namespace orvex
