#pragma once
// Request headers: name/value pairs in the order they are sent. Names compare without regard to
// letter case; set_header replaces every entry of the same name, so a list never holds two.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

using Headers = std::vector<std::pair<std::string, std::string>>;

bool iequals(std::string_view a, std::string_view b) noexcept;

// The value of the first header named `name` (any letter case), or nullopt.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

// Replaces every header named `name` (any letter case) by one entry, or appends it.
void set_header(Headers& headers, std::string name, std::string value);

// Removes every header named `name` (any letter case).
void remove_header(Headers& headers, std::string_view name);

// `overrides` merged over `defaults`: a header of the same name in `overrides` replaces the
// default, at the default's place; the others follow in their order.
Headers merge_headers(const Headers& defaults, const Headers& overrides);

}  // namespace orvex
