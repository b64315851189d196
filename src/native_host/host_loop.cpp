#include "native_host/host_loop.hpp"

#include <chrono>
#include <thread>

#include "native_host/app_channel.hpp"
#include "native_host/app_launcher.hpp"
#include "native_host/framing.hpp"
#include "native_host/ping.hpp"

namespace orvex::host {
namespace {

bool deliver(const nlohmann::ordered_json& request) {
    if (send_to_app(request)) {
        return true;
    }
    start_app();
    for (int attempt = 0; attempt < kRetriesAfterStart; ++attempt) {
        std::this_thread::sleep_for(kRetryDelay);
        if (send_to_app(request)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<HostError> run_host(int input_fd, int output_fd) {
    for (;;) {
        ReadResult next = read_message(input_fd);
        if (std::holds_alternative<EndOfInput>(next)) {
            return std::nullopt;
        }
        if (const auto* error = std::get_if<HostError>(&next)) {
            return *error;
        }
        const auto& request = std::get<nlohmann::ordered_json>(next);
        const auto reply =
            is_ping(request) ? ping_answer() : nlohmann::ordered_json{{"ok", deliver(request)}};
        const auto written = write_message(output_fd, reply);
        if (const auto* error = std::get_if<HostError>(&written)) {
            return *error;
        }
    }
}

}  // namespace orvex::host
