#pragma once
// A failure of the desktop layer: a short code saying which operation failed ("autostart",
// "extension_id", "manifest", "shell") and a message for the log.
#include <stdexcept>
#include <string>

namespace orvex::platform {

class PlatformError : public std::runtime_error {
  public:
    PlatformError(std::string code, const std::string& message)
        : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const noexcept { return code_; }

  private:
    std::string code_;
};

}  // namespace orvex::platform
