#pragma once
// The table of interface texts: one row per key with its Arabic, English and French text.
#include <span>
#include <string_view>

namespace orvex::i18n {

enum class Lang : unsigned char { ar, en, fr };

struct Text {
    std::string_view key;
    std::string_view ar;
    std::string_view en;
    // Empty while a row has no French translation; French then shows the English text.
    std::string_view fr;
};

// Every row, in table order.
std::span<const Text> texts();

// The row of `key`, or nullptr when the table has none.
const Text* find_text(std::string_view key);

// The row's text in `lang`.
std::string_view text_in(const Text& row, Lang lang);

}  // namespace orvex::i18n
