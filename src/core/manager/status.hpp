#pragma once
// The status of a download and every transition between statuses. The manager never assigns a
// status directly: it asks `next_status` for the outcome of a trigger, so this table is the one
// place that says which changes exist.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvex {

enum class Status : std::uint8_t { queued, downloading, paused, completed, error };

inline constexpr Status kAllStatuses[] = {Status::queued, Status::downloading, Status::paused,
                                          Status::completed, Status::error};

// The stored text: "queued", "downloading", "paused", "completed", "error".
std::string_view status_name(Status s);
std::optional<Status> parse_status(std::string_view text);

enum class Trigger : std::uint8_t {
    add_started,      // add with start true
    add_held,         // add with start false
    load_resume,      // found "downloading" at load, "resume_on_start" true
    load_hold,        // found "downloading" at load, "resume_on_start" false
    tick_start,       // the scheduler starts the item
    pause_idle,       // pause of an item without a task
    resume,           // resume
    update_url,       // a replacement link was accepted
    run_returned,     // the job or the video download returned its file
    stop_pause,       // run ended, stop reason "pause"
    stop_reschedule,  // run ended, stop reason "reschedule"
    stop_cancel,      // run ended, stop reason "cancel" (the item is removed next)
    run_cancelled,    // run ended by a cancellation without a stop reason
    run_no_space,     // the engine reported too little disk space
    run_failed,       // a download or video error
    run_crashed,      // any other failure
    remove,           // remove or cancel
};

// Where a transition leads: a status, or out of the list.
struct Destination {
    bool removed = false;
    Status status = Status::queued;
    friend bool operator==(const Destination&, const Destination&) = default;
};

struct TransitionRule {
    Trigger trigger;
    bool from_new;           // applies to an item that is being created
    std::uint8_t from_mask;  // bit (1 << status) for each status it applies to
    Destination to;
};

std::span<const TransitionRule> transition_table();

// The destination of `trigger` for an item in `from` (absent: a new item), or absent when the
// trigger changes nothing from there.
std::optional<Destination> next_status(std::optional<Status> from, Trigger trigger);

}  // namespace orvex
