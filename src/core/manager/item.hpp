#pragma once
// One download as the manager and the window see it: the seventeen stored fields, the `extra`
// map and the live values of a running download.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "manager/status.hpp"

namespace orvex {

struct Item {
    std::int64_t id = 0;  // 0 until the row has been inserted
    std::string kind = "http";
    std::string url;
    std::string filename;
    std::string dest_dir;
    std::string path;
    std::optional<std::int64_t> size;
    std::int64_t downloaded = 0;
    Status status = Status::queued;
    std::string error;  // "code:detail" or empty
    int connections = 8;
    std::string category = "other";
    double added_at = 0.0;
    std::optional<double> completed_at;
    std::optional<double> scheduled_at;
    std::int64_t queue_order = 0;
    std::string sha256;
    // "headers", "height", "container", "audio_only", and whatever else a stored row held.
    nlohmann::json extra = nlohmann::json::object();

    // Live values, never stored.
    double speed = 0.0;
    std::optional<double> eta;
    int active_conn = 0;

    // 1 when completed; downloaded / size (at most 1) when the size is known and not 0; else 0.
    double progress() const;
};

}  // namespace orvex
