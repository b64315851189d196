#include "core/manager/item_kind.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(ItemKind, EachKindHasItsStoredTextAndReadsBack) {
    const std::pair<ItemKind, std::string_view> cases[] = {
        {ItemKind::http, "http"},
        {ItemKind::video, "video"},
    };
    ASSERT_EQ(std::size(cases), std::size(kAllItemKinds));
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(kind_name(kind), text);
        EXPECT_EQ(parse_kind(text), kind) << text;
    }
    for (std::string_view unknown : {"", "HTTP", "ftp", "video "}) {
        EXPECT_EQ(parse_kind(unknown), std::nullopt) << unknown;
    }
}

}  // namespace
}  // namespace orvex
