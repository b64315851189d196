#pragma once
// A database holding downloads in every status, as an earlier run of the program would leave
// it, for the window's tests and pictures.
#include <filesystem>
#include <string>
#include <vector>

#include "core/manager/item.hpp"

namespace orvex::test {

// One finished, one failed by an expired link, one failed otherwise, two paused (one for lack
// of disk space), and two queued for tomorrow (one of them a video), spread over the
// categories, in queue order.
std::vector<Item> sample_items(const std::filesystem::path& downloads);

// Writes `items` as rows of the database at `db_path` (created when missing); their ids are
// given by the database in order.
void store_items(const std::filesystem::path& db_path, const std::filesystem::path& key_path,
                 const std::vector<Item>& items);

}  // namespace orvex::test
