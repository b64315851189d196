#include "core/engine/tls_setup.hpp"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string_view>

#include "core/engine/curl_handles.hpp"
#include "core/engine/http_failure.hpp"

namespace orvex::detail {

namespace {

// OpenSSL's read buffer when reading ahead: what one receive call may take from the socket. Four
// records: larger buffers saved no CPU here and cost their size per connection.
constexpr std::size_t kTlsReadBuffer = 64 * 1024;

struct X509Free {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
struct FileClose {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

struct ExtraCertificates::Certificates {
    std::vector<std::unique_ptr<X509, X509Free>> list;
};

ExtraCertificates::ExtraCertificates(const std::string& pem_path)
    : certificates_(std::make_unique<Certificates>()) {
    std::unique_ptr<std::FILE, FileClose> file(std::fopen(pem_path.c_str(), "re"));
    if (!file) {
        throw HttpFailure(HttpFailureKind::tls, "cannot read the CA certificate file " + pem_path);
    }
    while (X509* cert = PEM_read_X509(file.get(), nullptr, nullptr, nullptr)) {
        certificates_->list.emplace_back(cert);
    }
    if (certificates_->list.empty()) {
        throw HttpFailure(HttpFailureKind::tls, "no PEM certificate in " + pem_path);
    }
}

ExtraCertificates::~ExtraCertificates() = default;

bool ExtraCertificates::add_to(void* ssl_ctx) const {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (store == nullptr) {
        return false;
    }
    for (const auto& cert : certificates_->list) {
        // A store that curl shares between connections has them already: that counts as added.
        if (X509_STORE_add_cert(store, cert.get()) != 1) {
            return false;
        }
    }
    return true;
}

bool curl_uses_openssl() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           std::string_view(info->ssl_version).starts_with("OpenSSL/");
}

std::string default_ca_folder() {
    // Built into libcurl: asked once per process.
    static const std::string kFolder = [] {
        const EasyHandle easy(curl_easy_init());
        char* built_in = nullptr;
        if (easy && curl_easy_getinfo(easy.get(), CURLINFO_CAPATH, &built_in) == CURLE_OK &&
            built_in != nullptr) {
            return std::string(built_in);
        }
        return std::string();
    }();
    return kFolder;
}

CURLcode set_up_tls_context(CURL*, void* ssl_ctx, void* setup) {
    const auto& wanted = *static_cast<const TlsSetup*>(setup);
    if (!wanted.ca_folder.empty()) {
        // curl shares the store between a client's connections: the lookup and the folder are
        // added once, later calls find them there.
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
        X509_LOOKUP* lookup =
            store != nullptr ? X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()) : nullptr;
        if (lookup == nullptr ||
            X509_LOOKUP_add_dir(lookup, wanted.ca_folder.c_str(), X509_FILETYPE_PEM) != 1) {
            return CURLE_SSL_CACERT_BADFILE;
        }
    }
    if (wanted.read_ahead) {
        auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
        SSL_CTX_set_read_ahead(ctx, 1);
        SSL_CTX_set_default_read_buffer_len(ctx, kTlsReadBuffer);
    }
    if (wanted.extra_certificates != nullptr && !wanted.extra_certificates->add_to(ssl_ctx)) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

bool tls_bytes_waiting(CURL* easy) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
        info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
        return false;
    }
    return SSL_has_pending(static_cast<SSL*>(info->internals)) == 1;
}

}  // namespace orvex::detail
