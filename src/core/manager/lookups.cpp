/*
 * Thin wrappers that forward each look-up to the video or engine library, so callers need none of
 * those headers.
 */
#include "core/manager/lookups.hpp"

#include "core/engine/get_once.hpp"
#include "core/engine/http_client.hpp"
#include "core/video/fetch_info.hpp"
#include "core/video/ffmpeg_locator.hpp"

namespace orvex::lookups {

VideoInfo video_page(std::string_view url, const std::string& proxy) {
    return fetch_info(url, proxy);
}

std::string small_file(const std::string& url, std::size_t max_bytes, const std::string& proxy) {
    OnceOptions options;
    // The byte cap makes get_once fail instead of returning a longer body.
    options.max_body = max_bytes;
    options.proxy = proxy;
    return get_once(url, options).body;
}

bool ffmpeg_found() {
    // Only whether a path was found matters; the path itself is dropped.
    return ffmpeg_path().has_value();
}

void check_ca_file(const std::string& pem_path) {
    check_extra_ca_file(pem_path);
}

}  // namespace orvex::lookups
