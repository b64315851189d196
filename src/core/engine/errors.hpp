#pragma once
// The transfer error family: every failure the engine recognises is one of these. Each names its
// row in the error code table; the code starts the item's error string ("code:detail").
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/utils/error_codes.hpp"

namespace orvex {

class DownloadError : public std::runtime_error {
  public:
    explicit DownloadError(const std::string& detail) : std::runtime_error(detail) {}
    virtual const ErrorCode& kind() const noexcept { return error_codes::kError; }
    const char* code() const noexcept { return kind().code; }
    // Whether trying again can succeed.
    bool retriable() const noexcept { return kind().retriable; }
    // "code:detail", the form stored in an item's error field.
    std::string error_string() const { return std::string(code()) + ":" + what(); }
};

class LinkError : public DownloadError {
  public:
    using DownloadError::DownloadError;
    const ErrorCode& kind() const noexcept override { return error_codes::kLink; }
};

// The detail of the "link" failure of a 401: the server wants a sign-in, or refused the one given.
// The window asks for credentials when it meets this error string.
inline constexpr std::string_view kSignInRefused = "link:HTTP 401";

class RangeNotSupported : public DownloadError {
  public:
    using DownloadError::DownloadError;
    const ErrorCode& kind() const noexcept override { return error_codes::kRange; }
};

class InsufficientSpace : public DownloadError {
  public:
    using DownloadError::DownloadError;
    const ErrorCode& kind() const noexcept override { return error_codes::kSpace; }
};

class IntegrityError : public DownloadError {
  public:
    using DownloadError::DownloadError;
    const ErrorCode& kind() const noexcept override { return error_codes::kIntegrity; }
};

class FinalizeError : public DownloadError {
  public:
    using DownloadError::DownloadError;
    const ErrorCode& kind() const noexcept override { return error_codes::kFinalize; }
};

class NetworkError : public DownloadError {
  public:
    using DownloadError::DownloadError;
    const ErrorCode& kind() const noexcept override { return error_codes::kNetwork; }
};

}  // namespace orvex
