/*
 * Case-insensitive lookup and editing of an ordered header list; merge_headers goes through
 * set_header, which keeps at most one entry per name, so a default and an override never both
 * reach a request.
 */
#include "core/engine/http_headers.hpp"

#include <algorithm>
#include <cctype>

namespace orvex {

// Sizes are compared first, so "Accept" and "Accept-Encoding" differ at once; each char is widened
// through unsigned char because std::tolower on a negative value is undefined.
bool iequals(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (iequals(n, name)) {
            return v;
        }
    }
    return std::nullopt;
}

// The first match keeps its place and later ones go: {Range=a, X=b, range=c} set with "RANGE"=d
// becomes {RANGE=d, X=b}.
void set_header(Headers& headers, std::string name, std::string value) {
    auto same = [&](const auto& h) { return iequals(h.first, name); };
    auto it = std::find_if(headers.begin(), headers.end(), same);
    if (it == headers.end()) {
        headers.emplace_back(std::move(name), std::move(value));
        return;
    }
    // `same` still reads `name`: the later entries go before it is moved into the kept one.
    headers.erase(std::remove_if(std::next(it), headers.end(), same), headers.end());
    it->first = std::move(name);
    it->second = std::move(value);
}

void remove_header(Headers& headers, std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
}

Headers merge_headers(const Headers& defaults, const Headers& overrides) {
    Headers merged = defaults;
    for (const auto& [name, value] : overrides) {
        set_header(merged, name, value);
    }
    return merged;
}

}  // namespace orvex
