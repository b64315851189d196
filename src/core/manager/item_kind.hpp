#pragma once
// What a download is: a file fetched over HTTP by the engine's job, or a video fetched by the
// video tools. The kind decides how a run goes and whether partial files are the engine's.
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex {

enum class ItemKind : std::uint8_t { http, video };

inline constexpr ItemKind kAllItemKinds[] = {ItemKind::http, ItemKind::video};

// The stored text: "http", "video".
std::string_view kind_name(ItemKind kind);
std::optional<ItemKind> parse_kind(std::string_view text);

}  // namespace orvex
