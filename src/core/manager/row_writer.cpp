/*
 * Batches row saves and deletes under `mu_` and writes them to the database outside the lock, one
 * writer at a time. `queue_save` keeps only the latest copy per id, and `queue_delete` drops any
 * pending save of that id. `write` swaps out the whole pending set, writes it unlocked, and loops
 * until nothing new is queued or a write fails. A failed batch is merged back, so the next write
 * retries it.
 */
#include "core/manager/row_writer.hpp"

#include <exception>
#include <utility>

#include "core/manager/download_rows.hpp"
#include "core/manager/manager_log.hpp"

namespace orvex {

RowWriter::RowWriter(Database& db, CookieSeal& seal) : db_(db), seal_(seal) {}

void RowWriter::queue_save(const Item& item) {
    std::lock_guard guard(mu_);
    pending_.saves.insert_or_assign(item.id, item);
}

void RowWriter::queue_delete(std::int64_t id) {
    std::lock_guard guard(mu_);
    pending_.saves.erase(id);
    pending_.deletes.insert(id);
}

void RowWriter::write(Busy busy) {
    std::unique_lock guard(mu_);
    if (writing_) {
        // The thread at work takes these rows too, in the order they were queued.
        if (busy == Busy::leave) {
            return;
        }
        // Waiting instead of writing alongside keeps two batches from reaching the database at
        // once, so an older copy cannot land after a newer one.
        written_.wait(guard, [this] { return !writing_; });
    }
    writing_ = true;
    std::exception_ptr failure;
    while (!pending_.empty() && !failure) {
        PendingRows batch = std::exchange(pending_, {});
        guard.unlock();
        try {
            write_download_rows(db_, seal_, batch.saves, batch.deletes);
        } catch (...) {
            failure = std::current_exception();
        }
        guard.lock();
        // What failed goes with the next write, behind nothing newer of the same item.
        for (auto& [id, item] : batch.saves) {
            // An id deleted since the batch was taken is not saved back, and `try_emplace` keeps a
            // newer queued copy over the failed one.
            if (!pending_.deletes.contains(id)) {
                pending_.saves.try_emplace(id, std::move(item));
            }
        }
        pending_.deletes.merge(batch.deletes);
    }
    writing_ = false;
    unsaved_ = failure != nullptr;
    guard.unlock();
    written_.notify_all();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void RowWriter::write_or_log(const char* what) {
    try {
        write(Busy::leave);
    } catch (...) {
        manager_log_error(what, std::current_exception());
    }
}

}  // namespace orvex
