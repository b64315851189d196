/*
 * Maps item kinds to their stored names and back.
 */
#include "core/manager/item_kind.hpp"

#include <array>

namespace orvex {
namespace {

// Indexed by the enum's value, so the order must follow ItemKind's.
constexpr std::array<std::string_view, 2> kNames{"http", "video"};

}  // namespace

std::string_view kind_name(ItemKind kind) {
    return kNames[static_cast<std::size_t>(kind)];
}

std::optional<ItemKind> parse_kind(std::string_view text) {
    // Exact, case-sensitive match; any other text gives nullopt.
    for (ItemKind kind : kAllItemKinds) {
        if (kind_name(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace orvex
