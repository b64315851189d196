#pragma once
// The host's whole life: read a request, deliver it (starting the GUI program once when nobody
// listens, then retrying), answer whether it was delivered, until the input ends. A request
// longer than the program's channel takes, or nested too deeply, is answered false unsent.
#include <chrono>
#include <optional>

#include "native_host/host_error.hpp"

namespace orvex::host {

inline constexpr int kRetriesAfterStart = 40;
inline constexpr std::chrono::milliseconds kRetryDelay{250};

// Nothing when the input ended normally; else the error that ends the host.
std::optional<HostError> run_host(int input_fd, int output_fd);

}  // namespace orvex::host
