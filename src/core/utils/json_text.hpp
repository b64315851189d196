#pragma once
// One serializer for every JSON text the program writes (settings values, the resume metadata
// file, instance messages, the browser host manifest, the history export). Keys keep insertion
// order when the value is an ordered_json.
#include <string>

#include <nlohmann/json.hpp>

namespace orvex {

struct JsonStyle {
    // Write every character outside ASCII as a \u escape (surrogate pairs beyond U+FFFF).
    bool ascii_only = true;
    // 0: one line with ", " between elements and ": " after keys.
    // N > 0: N spaces per level, one element per line, "," at line ends and ": " after keys.
    int indent = 0;
};

std::string dump_json(const nlohmann::ordered_json& value, JsonStyle style = {});

}  // namespace orvex
