#pragma once
// The transfer error family: every failure the engine recognises is one of these. `code` starts
// the item's error string ("code:detail"); `retriable` says whether trying again can succeed.
#include <stdexcept>
#include <string>

namespace orvex {

class DownloadError : public std::runtime_error {
  public:
    explicit DownloadError(const std::string& detail) : std::runtime_error(detail) {}
    virtual const char* code() const noexcept { return "error"; }
    virtual bool retriable() const noexcept { return false; }
    // "code:detail", the form stored in an item's error field.
    std::string error_string() const { return std::string(code()) + ":" + what(); }
};

#define ORVEX_DOWNLOAD_ERROR(Name, code_text, is_retriable)               \
    class Name : public DownloadError {                                   \
      public:                                                             \
        using DownloadError::DownloadError;                               \
        const char* code() const noexcept override { return code_text; }  \
        bool retriable() const noexcept override { return is_retriable; } \
    };

ORVEX_DOWNLOAD_ERROR(LinkError, "link", false)
ORVEX_DOWNLOAD_ERROR(RangeNotSupported, "range", true)
ORVEX_DOWNLOAD_ERROR(InsufficientSpace, "space", false)
ORVEX_DOWNLOAD_ERROR(IntegrityError, "integrity", false)
ORVEX_DOWNLOAD_ERROR(FinalizeError, "finalize", false)
ORVEX_DOWNLOAD_ERROR(NetworkError, "network", true)

#undef ORVEX_DOWNLOAD_ERROR

}  // namespace orvex
