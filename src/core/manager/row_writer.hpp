#pragma once
// The write-behind queue of the downloads' rows: changes queue the rows to write while the list is
// locked, and the thread that made them writes them once it has let go of the list, all pending
// rows in one transaction.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "core/manager/item.hpp"

namespace orvex {

class CookieSeal;
class Database;

// `mu_` guards the pending rows and `writing_`; it is released while SQLite works, and is taken
// inside the registry's lock, never the other way round. One writer at a time takes the rows in
// order; a writer that finds another at work leaves its rows to it or waits for it. Rows that fail
// to be written stay pending and go with the next write.
class RowWriter {
  public:
    // `db` and `seal` outlive the writer.
    RowWriter(Database& db, CookieSeal& seal);

    // Queues the item's row to be saved (a row that is gone by then stays gone).
    void queue_save(const Item& item);
    void queue_delete(std::int64_t id);

    enum class Busy {
        wait,   // wait for the thread at work, then write what is left
        leave,  // leave the rows to the thread at work
    };
    // Writes the pending rows in one transaction. Throws the database's error; the rows then
    // stay pending.
    void write(Busy busy = Busy::wait);
    // Writes the pending rows unless another thread is at it; a failure is logged with `what`.
    void write_or_log(const char* what);
    // Whether the last write failed; cleared by the next that succeeds.
    bool unsaved() const { return unsaved_; }

  private:
    // Rows waiting to be written: the latest copy of each changed item, and deleted ids.
    struct PendingRows {
        std::map<std::int64_t, Item> saves;
        std::set<std::int64_t> deletes;
        bool empty() const { return saves.empty() && deletes.empty(); }
    };

    Database& db_;
    CookieSeal& seal_;
    std::mutex mu_;
    PendingRows pending_;
    bool writing_ = false;  // a thread is writing rows taken from `pending_`
    std::condition_variable written_;
    std::atomic<bool> unsaved_{false};
};

}  // namespace orvex
