#pragma once
// What a probe learned about a remote file.
#include <cstdint>
#include <optional>
#include <string>

namespace orvex {

struct FileInfo {
    std::string url;                   // the link as asked for
    std::string final_url;             // the address that answered, after redirects
    std::optional<std::int64_t> size;  // absent when the server did not tell; 0 for an empty file
    bool ranges = false;               // the server honours byte ranges
    std::string filename;              // already made safe by sanitize_filename
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> content_type;
};

}  // namespace orvex
