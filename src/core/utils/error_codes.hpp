#pragma once
// Every code that can start an item's error string ("code:detail"), once: what it means, whether
// trying again can succeed, the key of the sentence the interface shows for it, and the exit
// status orvexdm-get ends with. Codes, keys and exit statuses are stored in databases, read by
// scripts and shown on stderr: never change one, only add rows.
#include <optional>
#include <string_view>

namespace orvex {

struct ErrorCode {
    const char* code;
    // One line; orvexdm-get's --help shows it beside the exit status.
    std::string_view meaning;
    bool retriable;
    // The code's own sentence in the texts; empty when the generic sentence and the detail are
    // shown instead.
    std::string_view text_key;
    // orvexdm-get's own exit status for the code; none when it ends with the catch-all status.
    std::optional<int> exit_status;
};

namespace error_codes {

// The transfer failures of the engine.
inline constexpr ErrorCode kLink{
    .code = "link",
    .meaning = "the link is dead, forbidden or needs a login (HTTP 401/403/404/410)",
    .retriable = false,
    .text_key = "err_link",
    .exit_status = 3};
inline constexpr ErrorCode kRange{.code = "range",
                                  .meaning = "the server stopped honouring byte ranges",
                                  .retriable = true,
                                  .text_key = "",
                                  .exit_status = 4};
inline constexpr ErrorCode kSpace{.code = "space",
                                  .meaning = "not enough free disk space",
                                  .retriable = false,
                                  .text_key = "err_space",
                                  .exit_status = 5};
inline constexpr ErrorCode kIntegrity{.code = "integrity",
                                      .meaning = "size or SHA-256 check failed",
                                      .retriable = false,
                                      .text_key = "err_integrity",
                                      .exit_status = 6};
inline constexpr ErrorCode kFinalize{.code = "finalize",
                                     .meaning = "the finished file could not be moved into place",
                                     .retriable = false,
                                     .text_key = "err_finalize",
                                     .exit_status = 7};

// Also the video extractor's code for a failed connection.
inline constexpr ErrorCode kNetwork{.code = "network",
                                    .meaning = "network failure after all retries",
                                    .retriable = true,
                                    .text_key = "err_network",
                                    .exit_status = 8};

// A failure outside the other codes: a crash of the run, a file in the way.
inline constexpr ErrorCode kError{.code = "error",
                                  .meaning = "any other failure",
                                  .retriable = false,
                                  .text_key = "",
                                  .exit_status = std::nullopt};

// The failures of the video extractor.
inline constexpr ErrorCode kDrm{.code = "drm",
                                .meaning = "the video is protected by DRM",
                                .retriable = false,
                                .text_key = "err_drm",
                                .exit_status = std::nullopt};
inline constexpr ErrorCode kUnsupported{.code = "unsupported",
                                        .meaning = "the extractor does not support the link",
                                        .retriable = false,
                                        .text_key = "err_unsupported",
                                        .exit_status = std::nullopt};
inline constexpr ErrorCode kPrivate{
    .code = "private",
    .meaning = "the video is private or needs a login, a subscription or an age check",
    .retriable = false,
    .text_key = "err_private",
    .exit_status = std::nullopt};
inline constexpr ErrorCode kGeo{.code = "geo",
                                .meaning = "the video is not available in this country",
                                .retriable = false,
                                .text_key = "err_geo",
                                .exit_status = std::nullopt};
inline constexpr ErrorCode kOther{.code = "other",
                                  .meaning = "the extractor failed for another reason",
                                  .retriable = false,
                                  .text_key = "err_other",
                                  .exit_status = std::nullopt};

// Every row; the ones with an exit status in the order --help lists them.
inline constexpr const ErrorCode* kAll[] = {&kLink,        &kRange,   &kSpace, &kIntegrity,
                                            &kFinalize,    &kNetwork, &kError, &kDrm,
                                            &kUnsupported, &kPrivate, &kGeo,   &kOther};

// The row of `code`, or nullptr for a code outside the table.
constexpr const ErrorCode* find(std::string_view code) {
    for (const ErrorCode* row : kAll) {
        if (code == row->code) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace error_codes
}  // namespace orvex
