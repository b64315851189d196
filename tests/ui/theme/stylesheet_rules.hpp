#pragma once
// Reads a Qt stylesheet back into its rules, so tests can ask what a selector gets.
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace orvex::theme {

struct StylesheetRules {
    // Selector -> property -> value; a later rule wins where both set a property.
    std::map<std::string, std::map<std::string, std::string>> by_selector;

    // The value `selector` gets for `property`, empty when no rule sets it.
    std::string get(const std::string& selector, const std::string& property) const;
    std::set<std::string> selectors() const;
};

StylesheetRules parse_stylesheet(std::string_view sheet);

}  // namespace orvex::theme
