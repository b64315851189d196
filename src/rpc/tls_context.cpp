#include "rpc/tls_context.hpp"

#include <openssl/ssl.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace orvex::rpc {
namespace {

namespace ssl = boost::asio::ssl;

// The file's own trouble (missing, no permission) in the words of the system, before OpenSSL
// would report it in its own.
void check_readable(const std::filesystem::path& path, const std::string& what) {
    std::ifstream file(path);
    if (!file) {
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                "cannot read the " + what + " " + path.string());
    }
}

}  // namespace

std::shared_ptr<ssl::context> make_tls_context(const TlsFiles& files) {
    check_readable(files.certificate, "certificate");
    check_readable(files.private_key, "private key");
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // The key first: loaded after the certificate, a key of another certificate would be
    // reported as an unreadable key.
    boost::system::error_code error;
    context->use_private_key_file(files.private_key.string(), ssl::context::pem, error);
    if (error) {
        throw std::system_error(
            error, "the private key " + files.private_key.string() + " holds no PEM private key");
    }
    context->use_certificate_chain_file(files.certificate.string(), error);
    if (error) {
        throw std::system_error(
            error, "the certificate " + files.certificate.string() + " holds no PEM certificate");
    }
    if (SSL_CTX_check_private_key(context->native_handle()) != 1) {
        throw std::system_error(EINVAL, std::generic_category(),
                                "the private key " + files.private_key.string() +
                                    " does not belong to the certificate " +
                                    files.certificate.string());
    }
    return context;
}

}  // namespace orvex::rpc
