#pragma once
// One download as the manager and the window see it: the seventeen stored fields, the `extra`
// map and the live values of a running download.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/manager/item_kind.hpp"
#include "core/manager/status.hpp"

namespace orvex {

// An immutable JSON value shared by the copies of an item. The window copies every item twice a
// second; sharing `extra` (headers and all) keeps those copies to a few string copies each.
// A new value is set by assignment; the shared one is never changed in place.
class SharedJson {
  public:
    SharedJson() : value_(empty_object()) {}
    SharedJson(nlohmann::json value)  // NOLINT(google-explicit-constructor): a value type
        : value_(std::make_shared<const nlohmann::json>(std::move(value))) {}

    const nlohmann::json& get() const { return *value_; }
    operator const nlohmann::json&() const { return *value_; }  // NOLINT
    const nlohmann::json& operator*() const { return *value_; }
    const nlohmann::json* operator->() const { return value_.get(); }
    // The member `key` of an object; null when absent or not an object.
    const nlohmann::json& operator[](const std::string& key) const;

    friend bool operator==(const SharedJson& a, const SharedJson& b) {
        return *a.value_ == *b.value_;
    }

  private:
    static const std::shared_ptr<const nlohmann::json>& empty_object();
    std::shared_ptr<const nlohmann::json> value_;
};

struct Item {
    std::int64_t id = 0;  // 0 until the row has been inserted
    ItemKind kind = ItemKind::http;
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
    SharedJson extra;

    // Live values, never stored.
    double speed = 0.0;
    std::optional<double> eta;
    int active_conn = 0;

    // 1 when completed; downloaded / size (at most 1) when the size is known and not 0; else 0.
    double progress() const;
};

// The download's own speed limit in bytes per second, kept in `extra` under "speed_limit"; 0
// when there is none.
std::int64_t speed_limit_of(const Item& item);
// `extra` with the speed limit `rate`; 0 or less removes it.
nlohmann::json with_speed_limit(nlohmann::json extra, std::int64_t rate);

}  // namespace orvex
