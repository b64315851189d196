#pragma once
// The server's TLS settings, loaded from PEM files; a program loads them before anything else,
// so that a bad file stops it at its start with the reason.
#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <memory>

namespace orvex::rpc {

// PEM files: the certificate (its chain after it) and its private key.
struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path private_key;
};

// A server context holding `files`' certificate chain and private key, TLS 1.2 or later. Throws
// std::system_error, whose text names the file and what is wrong with it, when a file cannot be
// read, holds no usable PEM, or the key does not belong to the certificate.
std::shared_ptr<boost::asio::ssl::context> make_tls_context(const TlsFiles& files);

}  // namespace orvex::rpc
