#pragma once
// A SHA-256 published beside a link: "LINK.sha256", then "SHA256SUMS" in the link's folder, in
// the form sha256sum writes ("HASH  name", or "HASH *name" for a binary read), or a bare hash in
// a .sha256 file of its own.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/http_headers.hpp"

namespace orvex {

// Bounds each checksum file: a SHA256SUMS of a large mirror folder stays far below it.
inline constexpr std::size_t kChecksumFileMaxBody = 1024 * 1024;

struct ChecksumLink {
    std::string url;
    bool bare_allowed = false;  // a lone hash stands for the file (its own .sha256)
};

// The checksum files to try for `url`, in order, on its own scheme, host and folder (query and
// fragment left out). Empty for a link that is not http or https or has no file name.
std::vector<ChecksumLink> checksum_links(std::string_view url);

// The lower-case digest that `listing` gives for the file `name` (a line naming it as it is or
// as "./name"), or for a line with only a hash where `bare_allowed` and no line names a file.
// Absent when no well-formed line fits.
std::optional<std::string> digest_in_listing(std::string_view listing, std::string_view name,
                                             bool bare_allowed);

struct FoundDigest {
    std::string digest;  // lower-case hexadecimal
    std::string source;  // the checksum file's link
};

// Blocking: fetches the checksum files of `url` in order with `headers` (a download's cookies)
// through the download's `proxy` ("" for none), each bounded, and returns the first digest for the
// link's file name. A missing, unreadable or malformed file is no error: it is logged and the next
// is tried. Stops early when `cancelled`.
std::optional<FoundDigest> find_published_sha256(const std::string& url, const Headers& headers,
                                                 const std::string& proxy,
                                                 const std::atomic<bool>& cancelled);

}  // namespace orvex
