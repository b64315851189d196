#pragma once
// The 16-hex-digit handle clients know a download by. It is computed from what the list stores
// for the item (its id and the moment it was added), so it stays the same across restarts, and a
// new item that gets a removed item's id still gets a handle of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/manager/item.hpp"

namespace orvex::rpc {

std::string gid_for(std::int64_t id, double added_at);
inline std::string gid_for(const Item& item) {
    return gid_for(item.id, item.added_at);
}

// True for 16 hexadecimal digits.
bool is_gid(std::string_view text);

}  // namespace orvex::rpc
