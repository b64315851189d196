#pragma once
// A download as the interface shows it: the fields of aria2's status, every number a decimal
// string, the status one of active, waiting, paused, error, complete, removed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/piece_view.hpp"
#include "core/manager/item.hpp"

namespace orvex::rpc {

// The fixed piece size of `bitfield`: the engine's pieces have sizes of their own, so the bits
// say which of these equal slices of the file are complete.
inline constexpr std::int64_t kPieceLength = 1024 * 1024;

// "active", "waiting", "paused", "error" or "complete".
std::string_view status_text(Status status);

// aria2's exit code for an item's error ("3" for a dead link, "9" for a full disk, "32" for a
// checksum mismatch, "1" otherwise).
std::string error_code_text(const std::string& error);

// `pieces` are the running download's pieces (empty when unknown).
nlohmann::json status_fields(const Item& item, const std::vector<PieceView>& pieces);
// The same for a download that was removed from the list.
nlohmann::json removed_fields(const Item& item);

// The hex bitfield of a file of `total` bytes: a bit per kPieceLength slice, the first slice in
// the highest bit, set when the slice lies wholly in bytes that are done.
std::string bitfield(std::int64_t total, bool complete, const std::vector<PieceView>& pieces);

// `fields` reduced to `keys` (a list of names) when keys is not null.
nlohmann::json select_keys(nlohmann::json fields, const nlohmann::json& keys);

nlohmann::json file_list(const Item& item);
nlohmann::json uri_list(const Item& item);

}  // namespace orvex::rpc
