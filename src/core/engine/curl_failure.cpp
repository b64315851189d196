/*
 * Turns libcurl's result codes into HttpFailure kinds and messages, and holds what each curl
 * transfer needs: the process-wide global init, the check of request headers, their conversion to
 * curl's list, and the proxy setting. failure_kind classifies a code, and curl_failure pairs that
 * kind with curl's text. Callers run check_headers before make_header_list, so a refused header
 * never reaches curl.
 */
#include "core/engine/curl_failure.hpp"

#include <mutex>
#include <string>

#include "core/engine/curl_handles.hpp"

namespace orvex::detail {

HttpFailureKind failure_kind(CURLcode code, long proxy_connect_code) noexcept {
    using K = HttpFailureKind;
    // The CONNECT answer comes before the curl code: for example, CURLE_RECV_ERROR with a CONNECT
    // code of 407 yields proxy rather than read.
    if (proxy_connect_code >= 300) {
        return K::proxy;
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_INTERFACE_FAILED:
            return K::connect;
        case CURLE_OPERATION_TIMEDOUT:
            return K::timeout;
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
            return K::read;
        case CURLE_SEND_ERROR:
            return K::write;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_QUIC_CONNECT_ERROR:
            return K::protocol;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return K::proxy;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CLIENTCERT:
            return K::tls;
        // Also what curl says to a reply that is no HTTP at all (an HTTP/0.9 answer).
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_NOT_BUILT_IN:
            return K::unsupported_protocol;
        case CURLE_TOO_MANY_REDIRECTS:
            return K::too_many_redirects;
        case CURLE_BAD_CONTENT_ENCODING:
            return K::decoding;
        case CURLE_URL_MALFORMAT:
            return K::invalid_request;
        // Any code not listed above becomes other.
        default:
            return K::other;
    }
}

HttpFailure curl_failure(CURLcode code, long proxy_connect_code, const char* error_buffer) {
    // A null or empty buffer falls back to curl's generic text, so a transfer that failed before
    // curl wrote any detail still gets a message.
    std::string text = error_buffer && *error_buffer ? error_buffer : curl_easy_strerror(code);
    return HttpFailure(failure_kind(code, proxy_connect_code), text);
}

void ensure_curl_global() {
    static std::once_flag once;
    // call_once stops concurrent first callers from running curl_global_init twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void check_headers(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        // The explicit count of 5 covers ':', CR, LF, space and tab; NUL is looked for separately.
        bool bad_name = name.empty() || name.find_first_of(":\r\n \t", 0, 5) != std::string::npos ||
                        name.find('\0') != std::string::npos;
        bool bad_value = value.find_first_of("\r\n", 0, 2) != std::string::npos ||
                         value.find('\0') != std::string::npos;
        if (bad_name || bad_value) {
            // A bad name shows as "(name)" instead of being echoed, since the name itself may hold
            // CR or LF.
            throw HttpFailure(HttpFailureKind::invalid_request,
                              "refused header with a line break or bad name: " +
                                  (bad_name ? std::string("(name)") : name));
        }
    }
}

HeaderList make_header_list(const Headers& headers) {
    HeaderList list;
    for (const auto& [name, value] : headers) {
        // "Name;" is curl's way to send a header with an empty value ("Name:" would drop it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // On failure curl_slist_append returns null and leaves the old list intact and still owned
        // by `list`, so the throw frees it.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) {
            throw std::bad_alloc();
        }
        // `grown` is the same list with one more node, or the new head when the list was empty;
        // releasing first stops reset from freeing nodes it still points to.
        list.release();
        list.reset(grown);
    }
    return list;
}

void use_proxy(CURL* easy, const std::string& proxy) {
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty()) {
        // An empty no-proxy list overrides the environment's NO_PROXY, so every host goes through
        // the given proxy.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    }
}

}  // namespace orvex::detail
