#pragma once
// The interface's texts in Arabic (the default), English and French, the process-wide current
// language, and the sentence shown for an item's error string.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::i18n {

// A value for the placeholder {name} of a text; counts are written in decimal digits.
struct Named {
    Named(std::string_view name, std::string_view value) : name(name), value(value) {}
    template <std::integral T>
    Named(std::string_view name, T count) : name(name), value(std::to_string(count)) {}

    std::string name;
    std::string value;
};

// Makes `code` the current language when it is exactly "ar", "en" or "fr"; any other value
// (another code, another letter case, empty) makes it "ar". Called on the GUI thread only.
void set_lang(std::string_view code);

// The current language code: "ar" until set_lang is first called. Safe from any thread.
std::string_view lang();

// The text of `key` in the current language, each {name} with a given value replaced by it
// (other braces stay as they are). A key without a row comes back as the text itself.
std::string tr(std::string_view key, const std::vector<Named>& values = {});

// The sentence for an item's error string "code:detail": the code's own sentence when the error
// code table gives it one, else the generic one followed by ": " and the detail (first 200
// characters). Empty for an empty error string.
std::string error_text(std::string_view error);

}  // namespace orvex::i18n
