#pragma once
// Row operations of the "downloads" table. Each call is one unit of work under the database's
// lock; cookie values are sealed on the way in and opened on the way out.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/manager/item.hpp"

namespace orvex {

class Database;
class CookieSeal;

// Every row in ascending id order. `extra` that is no JSON object loads as an empty map; a stored
// status text that is none of the five loads as "paused" so that nothing starts on a guess.
std::vector<Item> load_download_rows(Database& db, CookieSeal& seal);

// Inserts the item (its id is ignored) and returns the new row id.
std::int64_t insert_download_row(Database& db, CookieSeal& seal, const Item& item);

// Overwrites the stored fields of the item's row; false when the row is gone.
bool update_download_row(Database& db, CookieSeal& seal, const Item& item);

// Deletes the row if there is one.
void delete_download_row(Database& db, std::int64_t id);

// Deletes the rows of `deletes` and overwrites the rows of `saves` (rows that are gone stay
// gone), all in one transaction. When that fails, each row is tried in its own transaction so
// that one bad row holds back no other; what still fails is left in `saves` and `deletes`, and the
// first error is thrown. What was written is taken out of both.
void write_download_rows(Database& db, CookieSeal& seal, std::map<std::int64_t, Item>& saves,
                         std::set<std::int64_t>& deletes);

// The `extra` text as stored: JSON with non-ASCII characters as they are and cookies sealed.
std::string stored_extra_text(CookieSeal& seal, const nlohmann::json& extra);

}  // namespace orvex
