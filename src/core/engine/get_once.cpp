#include "engine/get_once.hpp"

#include "engine/curl_failure.hpp"
#include "engine/curl_handles.hpp"

namespace orvex {

nlohmann::json OnceResponse::json() const {
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        throw HttpFailure(HttpFailureKind::decoding, std::string("invalid JSON: ") + e.what());
    }
}

namespace {
std::size_t append_body(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}
}  // namespace

OnceResponse get_once(const std::string& url) {
    detail::ensure_curl_global();
    detail::EasyHandle easy(curl_easy_init());
    if (!easy)
        throw HttpFailure(HttpFailureKind::other, "curl_easy_init failed");
    CURL* e = easy.get();
    OnceResponse response;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 15000L);
    CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK) {
        long connect_code = 0;
        curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connect_code);
        throw detail::curl_failure(code, connect_code, error);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    if (status >= 400)
        throw HttpFailure(HttpFailureKind::status, "HTTP " + std::to_string(status),
                          response.status);
    return response;
}

}  // namespace orvex
