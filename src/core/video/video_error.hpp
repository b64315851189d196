#pragma once
// The failures of a video read or download. `VideoError` carries the code of one of the
// extractor's rows of the error code table (kDrm, kUnsupported, kPrivate, kGeo, kNetwork, kOther);
// its text is its message, or its code when the message is empty. `Cancelled` ends a download
// whose cancel flag was set.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/utils/error_codes.hpp"

namespace orvex {

class VideoError : public std::runtime_error {
  public:
    VideoError(std::string code, std::string message);
    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    // "code:text", the form stored in an item's error field.
    std::string error_string() const { return code_ + ":" + what(); }

  private:
    std::string code_;
    std::string message_;
};

class Cancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Picks the code for a failure text of the media extractor; the message is kept as received.
VideoError classify_error(std::string_view message);

}  // namespace orvex
