#include "stylesheet_rules.hpp"

#include <stdexcept>
#include <vector>

namespace orvex::theme {
namespace {

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \n\t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \n\t");
    return std::string(s.substr(first, last - first + 1));
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
        parts.push_back(trim(s.substr(start, at - start)));
        start = at + 1;
    }
    parts.push_back(trim(s.substr(start)));
    return parts;
}

}  // namespace

std::string StylesheetRules::get(const std::string& selector, const std::string& property) const {
    const auto rule = by_selector.find(selector);
    if (rule == by_selector.end()) {
        return {};
    }
    const auto value = rule->second.find(property);
    return value == rule->second.end() ? std::string() : value->second;
}

std::set<std::string> StylesheetRules::selectors() const {
    std::set<std::string> names;
    for (const auto& [selector, properties] : by_selector) {
        names.insert(selector);
    }
    return names;
}

StylesheetRules parse_stylesheet(std::string_view sheet) {
    StylesheetRules rules;
    std::size_t pos = 0;
    while (!trim(sheet.substr(pos)).empty()) {
        const auto open = sheet.find('{', pos);
        const auto close = sheet.find('}', pos);
        if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
            sheet.find('{', open + 1) < close) {
            throw std::runtime_error("unbalanced rule after offset " + std::to_string(pos));
        }
        const auto selectors = split(sheet.substr(pos, open - pos), ',');
        for (const std::string& declaration :
             split(sheet.substr(open + 1, close - open - 1), ';')) {
            if (declaration.empty()) {
                continue;
            }
            const auto colon = declaration.find(':');
            if (colon == std::string::npos) {
                throw std::runtime_error("declaration without a colon: " + declaration);
            }
            for (const std::string& selector : selectors) {
                rules.by_selector[selector][trim(declaration.substr(0, colon))] =
                    trim(declaration.substr(colon + 1));
            }
        }
        pos = close + 1;
    }
    return rules;
}

}  // namespace orvex::theme
