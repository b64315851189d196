#pragma once
// The part file and metadata that a paused segmented run leaves beside its destination.
#include <cstdint>

#include "core/manager/item.hpp"

namespace orvex::test {

// Writes them for `item` (its path and link) as a file of `size` bytes planned over the item's
// connections: the first third of the pieces done, every seventh from the fourth done, every
// fifth from the second a third fetched, the rest not begun. The part file is sparse. False
// when the part file cannot be made.
bool write_paused_run(const Item& item, std::int64_t size);

}  // namespace orvex::test
