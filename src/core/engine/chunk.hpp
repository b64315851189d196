#pragma once
// The pieces of a segmented download and their layout.
#include <cstdint>
#include <optional>
#include <vector>

namespace orvex {

struct Chunk {
    std::int64_t start = 0;
    std::int64_t end = 0;  // last byte, inclusive
    std::int64_t pos = 0;  // next byte to fetch, from start to end + 1

    std::int64_t remaining() const { return end - pos + 1; }
    bool operator==(const Chunk&) const = default;
};

// Lays out the pieces for a file: about four per connection (each between 512 KiB and 32 MiB)
// for a ranged file of at least MIN_SPLIT_SIZE bytes over several connections, else one piece
// for any known non-zero size, else none.
std::vector<Chunk> plan_chunks(std::optional<std::int64_t> size, bool ranges, int connections);

}  // namespace orvex
