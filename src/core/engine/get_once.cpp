/*
 * Runs one blocking curl transfer and collects the body in memory. BodySink and append_body cap
 * the bytes received, and CURLOPT_MAXFILESIZE_LARGE rejects an announced length over the cap; both
 * become too_large. Transport failures go through curl_failure, and a final status of 400 or above
 * becomes a status failure.
 */
#include "core/engine/get_once.hpp"

#include <algorithm>
#include <cstdint>

#include "core/engine/curl_failure.hpp"
#include "core/engine/curl_handles.hpp"
#include "core/engine/http_status.hpp"

namespace orvex {

nlohmann::json OnceResponse::json() const {
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's error becomes an HttpFailure of kind decoding that carries the parser's
        // text.
        throw HttpFailure(HttpFailureKind::decoding, std::string("invalid JSON: ") + e.what());
    }
}

namespace {

struct BodySink {
    std::string& body;
    std::size_t limit;
    bool over = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t n, void* out) {
    auto* sink = static_cast<BodySink*>(out);
    // The body never exceeds the limit, so the subtraction cannot wrap: with limit 10 and body 8,
    // a piece of 3 gives 3 > 2 and stops the transfer.
    if (size * n > sink->limit - sink->body.size()) {
        sink->over = true;
        return 0;  // curl ends the transfer with a write error
    }
    sink->body.append(data, size * n);
    return size * n;
}

HttpFailure too_large(std::size_t limit) {
    return HttpFailure(HttpFailureKind::too_large,
                       "response body larger than " + std::to_string(limit) + " bytes");
}

}  // namespace

OnceResponse get_once(const std::string& url, const OnceOptions& options) {
    detail::ensure_curl_global();
    detail::EasyHandle easy(curl_easy_init());
    if (!easy) {
        throw HttpFailure(HttpFailureKind::other, "curl_easy_init failed");
    }
    CURL* e = easy.get();
    OnceResponse response;
    // Zeroed so that when curl writes no detail, curl_failure falls back to the generic text.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // NOSIGNAL stops curl's timeouts from raising signals in a threaded program.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &append_body);
    BodySink sink{response.body, options.max_body};
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    // An announced length above the limit fails before any byte of the body.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::size_t>(options.max_body, INT64_MAX)));
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    const char* protocols = options.https_only ? "https" : "http,https";
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    if (!options.ca_file.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file.c_str());
        // CAPATH is cleared so that only the given bundle is trusted.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    detail::check_headers(options.headers);
    const detail::HeaderList headers = detail::make_header_list(options.headers);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (options.proxy) {
        detail::use_proxy(e, *options.proxy);
    }
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 15000L);
    CURLcode code = curl_easy_perform(e);
    // sink.over is checked first, because the write error curl reports for it would otherwise read
    // as a transport failure.
    if (sink.over || code == CURLE_FILESIZE_EXCEEDED) {
        throw too_large(options.max_body);
    }
    if (code != CURLE_OK) {
        long connect_code = 0;
        curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        throw detail::curl_failure(code, connect_code, error);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    // Redirects are already followed, so this is the final answer's status; a 3xx such as 304 is
    // returned, not thrown.
    if (status >= 400) {
        throw HttpFailure(HttpFailureKind::status, http_status_text(status), response.status);
    }
    return response;
}

}  // namespace orvex
