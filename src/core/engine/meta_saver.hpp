#pragma once
// Saves one job's resume metadata so that it never runs ahead of the part file: the part file's
// bytes reach the disk (fdatasync) before the metadata that records them, and the metadata goes
// through a temporary copy that is synced before its rename. A save may run on another thread;
// each carries the ticket taken when its state was captured, and a save never replaces a newer
// state nor brings back a file that was discarded after its ticket.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/engine/resume_meta.hpp"

namespace orvex {

class MetaSaver {
  public:
    MetaSaver(std::string meta_path, std::string part_path);

    // The ticket of a state captured now; later tickets are larger.
    std::uint64_t next_ticket() { return ++tickets_; }

    // Syncs the part file, then writes `state` to the metadata file, unless a state of a later
    // ticket was written or the file was discarded since `ticket`. Throws std::system_error.
    void save(const ResumeState& state, std::uint64_t ticket);

    // Deletes the metadata file and its temporary copy, ignoring failures; saves of the tickets
    // taken so far are dropped.
    void discard();

    // Drops the saves of the tickets taken so far that have not run yet; the file stays.
    void drop_pending();

    // One background save at a time: true when the caller may start one, which then calls
    // end_background().
    bool begin_background() { return !busy_.exchange(true); }
    void end_background() { busy_.store(false); }

  private:
    std::mutex mutex_;
    const std::string meta_path_;
    const std::string part_path_;
    std::atomic<std::uint64_t> tickets_{0};
    std::uint64_t done_ = 0;  // tickets up to this one are written or dropped
    std::atomic<bool> busy_{false};
};

}  // namespace orvex
