#include "core/rpc/gid.hpp"

#include <bit>
#include <cstdio>

namespace orvex::rpc {
namespace {

// The finaliser of splitmix64: a bijection that spreads every input bit over the whole output.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace

std::string gid_for(std::int64_t id, double added_at) {
    const std::uint64_t value =
        mix(static_cast<std::uint64_t>(id) ^ mix(std::bit_cast<std::uint64_t>(added_at)));
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

bool is_gid(std::string_view text) {
    if (text.size() != 16) {
        return false;
    }
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

}  // namespace orvex::rpc
