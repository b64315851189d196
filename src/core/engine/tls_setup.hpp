#pragma once
// How the engine's HTTP client sets up libcurl's OpenSSL contexts: certificate authorities
// trusted besides the system's, and reading ahead so that one receive call takes many TLS
// records instead of two calls per record (a 5-byte header, then the body).
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace orvex::detail {

// Certificates read once from a PEM file, added to the trust of every TLS connection.
class ExtraCertificates {
  public:
    // Fails with HttpFailure "TLSError" when the file cannot be read or holds no certificate.
    explicit ExtraCertificates(const std::string& pem_path);
    ~ExtraCertificates();
    ExtraCertificates(const ExtraCertificates&) = delete;
    ExtraCertificates& operator=(const ExtraCertificates&) = delete;

    // Adds the certificates to `ssl_ctx`'s store, beside what curl loaded there; false on failure.
    bool add_to(void* ssl_ctx) const;

  private:
    struct Certificates;
    std::unique_ptr<Certificates> certificates_;
};

// True when libcurl speaks TLS through OpenSSL, whose contexts the functions below expect.
bool curl_uses_openssl();

// curl's built-in certificate folder (Debian's: /etc/ssl/certs); empty when it has none.
std::string default_ca_folder();

// What set_up_tls_context does to each context (its CURLOPT_SSL_CTX_DATA).
struct TlsSetup {
    const ExtraCertificates* extra_certificates = nullptr;  // null: none
    // A folder of certificates named by their hashes, looked up beside the bundle only for an
    // issuer the bundle lacks. Given to curl as CURLOPT_CAPATH, it would make curl parse the whole
    // bundle again for every connection (some 25 ms of CPU each) instead of once per client.
    std::string ca_folder;
    // Only where every TLS connection is one whose bytes curl reports (CURLINFO_TLS_SSL_PTR): a
    // TLS connection to a proxy is not, and bytes read ahead there would wait unseen.
    bool read_ahead = false;
};

// curl's CURLOPT_SSL_CTX_FUNCTION, with a TlsSetup as its data.
CURLcode set_up_tls_context(CURL* easy, void* ssl_ctx, void* setup);

// True when the transfer's TLS connection holds received bytes that are not handed over yet:
// read ahead of the socket, they wake no wait on it.
bool tls_bytes_waiting(CURL* easy);

}  // namespace orvex::detail
